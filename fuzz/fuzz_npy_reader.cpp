// Fuzz target: the .npy reader of the runner, on arbitrary file contents.
//
// The bytes become a file (an anonymous in-memory file, opened by its
// /proc/self/fd path, as the reader takes a path). The reader must either
// refuse it with an NpyError or return an array whose buffers match its
// shape and kind; any other exception, a crash or an out-of-bounds access is
// a fault. An accepted array must also come back unchanged through the
// writer and the reader again.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "npy_file.h"

namespace {

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "fuzz_npy_reader: %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}

void check(bool condition, const std::string& what) {
    if (!condition) fail(what);
}

// An anonymous file holding the bytes, reachable by a path.
class MemoryFile {
public:
    MemoryFile(const uint8_t* data, size_t size) {
        fd_ = ::memfd_create("fuzz-npy", MFD_CLOEXEC);
        if (fd_ < 0) fail("memfd_create failed");
        size_t done = 0;
        while (done < size) {
            const ssize_t n = ::write(fd_, data + done, size - done);
            if (n <= 0) fail("writing the memory file failed");
            done += static_cast<size_t>(n);
        }
        path_ = "/proc/self/fd/" + std::to_string(fd_);
    }
    ~MemoryFile() { ::close(fd_); }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;
    const std::string& path() const { return path_; }

private:
    int fd_ = -1;
    std::string path_;
};

// Where written files go: memory-backed, so that the writer's fsync is cheap.
std::string scratchPath() {
    static const std::string path = [] {
        const char* base = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        return std::string(base) + "/fuzz-npy-" + std::to_string(::getpid()) + ".npy";
    }();
    return path;
}

bool same(const npy::NpyArray& a, const npy::NpyArray& b) {
    return a.kind == b.kind && a.complex == b.complex && a.shape == b.shape && a.real == b.real &&
           a.imag == b.imag;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    npy::NpyArray array;
    {
        MemoryFile file(data, size);
        try {
            array = npy::readNpy(file.path());
        } catch (const npy::NpyError& error) {
            check(std::string(error.what()).find(file.path()) != std::string::npos,
                  std::string("refusal does not name the file: ") + error.what());
            return 0;
        }
    }

    const uint64_t count = npy::elementCount(array.shape, "shape");
    const size_t part = npy::elementSize(array.kind);
    check(part != 0, "accepted array of unknown kind");
    check(array.real.size() / part == count && array.real.size() % part == 0,
          "real data does not match the shape");
    check(array.complex ? array.imag.size() == array.real.size() : array.imag.empty(),
          "imaginary data does not match the real data");
    const std::vector<uint64_t> dims = npy::hostDimensions(array.shape);
    check(dims.size() >= 2, "host dimensions of fewer than two lengths");

    const std::string scratch = scratchPath();
    try {
        npy::writeNpy(scratch, array);
        const npy::NpyArray again = npy::readNpy(scratch);
        check(same(array, again), "array changed through the writer and the reader");
    } catch (const npy::NpyError& error) {
        ::unlink(scratch.c_str());
        fail(std::string("accepted array does not round-trip: ") + error.what());
    }
    ::unlink(scratch.c_str());
    return 0;
}
