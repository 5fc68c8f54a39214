// What the file-reader fuzz targets share: failing loudly, handing the
// fuzzer's bytes to a reader that takes a path, and a memory-backed place for
// the files they write back.
#ifndef RESIZEDIM_FUZZ_FILE_FUZZING_H
#define RESIZEDIM_FUZZ_FILE_FUZZING_H

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace file_fuzzing {

// Reports a fault found by target `name` and aborts, so libFuzzer keeps the input.
[[noreturn]] inline void fail(const char* name, const std::string& what) {
    std::fprintf(stderr, "%s: %s\n", name, what.c_str());
    std::fflush(stderr);
    std::abort();
}

// An anonymous in-memory file holding the bytes, reachable by a path.
class MemoryFile {
public:
    MemoryFile(const char* name, const uint8_t* data, size_t size) {
        fd_ = ::memfd_create(name, MFD_CLOEXEC);
        if (fd_ < 0) fail(name, "memfd_create failed");
        size_t done = 0;
        while (done < size) {
            const ssize_t n = ::write(fd_, data + done, size - done);
            if (n <= 0) fail(name, "writing the memory file failed");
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

// A file name for what a target writes: memory-backed, so that writing
// (and the writer's fsync) is cheap. One per process and stem.
inline std::string scratchPath(const std::string& stem, const std::string& extension) {
    const char* base = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    return std::string(base) + "/" + stem + "-" + std::to_string(::getpid()) + extension;
}

}  // namespace file_fuzzing

#endif
