// Image file reading and writing (PNG through libpng, JPEG through
// libjpeg).
#ifndef RESIZEDIM_TOOLS_IMAGE_IO_H
#define RESIZEDIM_TOOLS_IMAGE_IO_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace imageio {

// Raised for any file that cannot be read or written; the message names the
// file.
class ImageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class Format { Png, Jpeg };

// Largest width * height * channels accepted, checked before any pixel
// buffer is allocated.
constexpr uint64_t kMaxSamples = uint64_t{1} << 31;

// Interleaved row-major samples: sample c of pixel (x, y) is at
// (y * width + x) * channels + c. Exactly one of data8 / data16 is used,
// according to bitDepth. Channels: 1 gray, 2 gray+alpha, 3 RGB, 4 RGBA.
struct Image {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t channels = 0;
    int bitDepth = 8;  // 8 or 16
    std::vector<uint8_t> data8;
    std::vector<uint16_t> data16;

    uint64_t sampleCount() const {
        return uint64_t{width} * height * channels;
    }
};

struct WriteOptions {
    int quality = 90;  // JPEG quality, 1..100
};

// What a file's header says of the image it holds, as readImage returns it.
struct ImageInfo {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t channels = 0;
    int bitDepth = 8;
};

// Reads a PNG or JPEG file, recognised by its signature. PNG: 8 and 16 bits
// per sample kept as is; palette and 1/2/4-bit gray expanded to 8 bits; a
// transparency chunk becomes an alpha channel. JPEG: 8-bit gray or colour
// (read as RGB); CMYK is refused. Corrupt or truncated data is refused, and so
// is a PNG declaring more data than its file can hold or a multi-scan JPEG
// needing more decoder memory than max(256 MiB, 1024 × file size).
// onHeader, when given, is called once the header has passed those checks
// and before the samples are decoded into memory (for a multi-scan JPEG,
// before its scans are read); an exception it throws ends the read.
Image readImage(const std::string& path,
                const std::function<void(const ImageInfo&)>& onHeader = nullptr);

// Writes an image in the format given by the path's extension (.png, .jpg,
// .jpeg, any case). JPEG takes 8-bit gray or RGB only. The data goes to a
// temporary file in the same directory that is renamed over the path at the
// end, so a failed write leaves no partial file (and an existing file intact).
void writeImage(const std::string& path, const Image& image,
                const WriteOptions& options = {});

// The format for a path's extension; throws ImageError for any other.
Format formatFromExtension(const std::string& path);

// Checks dimensions, channels, bit depth, the size limit and that the used
// buffer holds exactly width * height * channels samples. Throws ImageError
// (mentioning what) otherwise.
void validateImage(const Image& image, const std::string& what);

}  // namespace imageio

#endif  // RESIZEDIM_TOOLS_IMAGE_IO_H
