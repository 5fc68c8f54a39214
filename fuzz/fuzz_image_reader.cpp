// Fuzz target: the PNG and JPEG reader of the command line tool, on arbitrary
// file contents.
//
// The bytes become a file (an anonymous in-memory file, opened by its
// /proc/self/fd path, as the reader takes a path). The reader must either
// refuse it with an ImageError naming the file or return an image whose
// dimensions, channels, bit depth and buffer agree; any other exception, a
// crash, an out-of-bounds access or a huge allocation is a fault. An accepted
// image must also come back unchanged through the PNG writer and the reader.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "file_fuzzing.h"
#include "image_io.h"

namespace {

constexpr const char* kTarget = "fuzz_image_reader";

[[noreturn]] void fail(const std::string& what) { file_fuzzing::fail(kTarget, what); }

void check(bool condition, const std::string& what) {
    if (!condition) fail(what);
}

const std::string& scratchPath() {
    static const std::string path = file_fuzzing::scratchPath("fuzz-image", ".png");
    return path;
}

bool same(const imageio::Image& a, const imageio::Image& b) {
    return a.width == b.width && a.height == b.height && a.channels == b.channels &&
           a.bitDepth == b.bitDepth && a.data8 == b.data8 && a.data16 == b.data16;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    imageio::Image image;
    {
        file_fuzzing::MemoryFile file(kTarget, data, size);
        try {
            image = imageio::readImage(file.path());
        } catch (const imageio::ImageError& error) {
            check(std::string(error.what()).find(file.path()) != std::string::npos,
                  std::string("refusal does not name the file: ") + error.what());
            return 0;
        }
    }

    check(image.width > 0 && image.height > 0, "accepted image without pixels");
    check(image.channels >= 1 && image.channels <= 4,
          "accepted image with " + std::to_string(image.channels) + " channels");
    check(image.bitDepth == 8 || image.bitDepth == 16,
          "accepted image of bit depth " + std::to_string(image.bitDepth));
    const uint64_t samples = uint64_t{image.width} * image.height * image.channels;
    check(samples <= imageio::kMaxSamples, "accepted image above the size limit");
    const bool eight = image.bitDepth == 8;
    check((eight ? image.data8.size() : image.data16.size()) == samples &&
              (eight ? image.data16.empty() : image.data8.empty()),
          "buffer does not match " + std::to_string(image.width) + " x " +
              std::to_string(image.height) + " x " + std::to_string(image.channels));

    const std::string scratch = scratchPath();
    try {
        imageio::writeImage(scratch, image);
        const imageio::Image again = imageio::readImage(scratch);
        check(same(image, again), "image changed through the PNG writer and the reader");
    } catch (const imageio::ImageError& error) {
        ::unlink(scratch.c_str());
        fail(std::string("accepted image does not round-trip: ") + error.what());
    }
    ::unlink(scratch.c_str());
    return 0;
}
