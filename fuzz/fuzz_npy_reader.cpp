// Fuzz target: the .npy reader of the runner, on arbitrary file contents.
//
// The bytes become a file (an anonymous in-memory file, opened by its
// /proc/self/fd path, as the reader takes a path). The reader must either
// refuse it with an NpyError or return an array whose buffers match its
// shape and kind; any other exception, a crash or an out-of-bounds access is
// a fault. An accepted array must also come back unchanged through the
// writer and the reader again.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "file_fuzzing.h"
#include "npy_file.h"

namespace {

constexpr const char* kTarget = "fuzz_npy_reader";

[[noreturn]] void fail(const std::string& what) { file_fuzzing::fail(kTarget, what); }

void check(bool condition, const std::string& what) {
    if (!condition) fail(what);
}

const std::string& scratchPath() {
    static const std::string path = file_fuzzing::scratchPath("fuzz-npy", ".npy");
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
        file_fuzzing::MemoryFile file(kTarget, data, size);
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
