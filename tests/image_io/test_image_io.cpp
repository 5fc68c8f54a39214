/*
 * Checks imageio::readImage and imageio::writeImage on PNG and JPEG files. Round-trip tests build
 * an Image from a random seed or a sine pattern, write it into a fresh TempDir and read it back.
 * Reader tests use files made without the writer, with PNGs assembled chunk by chunk and JPEGs
 * coded by libjpeg directly, or valid files that are then cut or patched. Refusals go through
 * expectImageError, which wants the file's path in the message. The tests share no state except
 * the process's peak memory, which one of them measures.
 */
#include "image_io.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

extern "C" {
#include <jpeglib.h>
}

namespace fs = std::filesystem;
using imageio::Image;
using imageio::ImageError;

namespace {

using Bytes = std::vector<uint8_t>;

// Owns one directory for the length of a test. The destructor deletes it with everything inside,
// so a test needs no cleanup of its own, even when an ASSERT returns early.
class TempDir {
public:
    TempDir() {
        std::string tmpl = (fs::temp_directory_path() / "image_io_test.XXXXXX").string();
        // mkdtemp replaces the X's in place with a unique suffix, so it needs the writable buffer
        // of tmpl, and path_ may be taken from it only afterwards.
        if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = tmpl;
    }
    ~TempDir() {
        // The error_code overloads keep both calls from throwing out of a destructor. Owner rights
        // are added first because remove_all cannot empty a directory it may not write to; this
        // covers path_ itself but not directories below it.
        std::error_code ec;
        fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(path_, ec);
    }
    std::string file(const std::string& name) const { return (fs::path(path_) / name).string(); }
    const std::string& path() const { return path_; }
    // Lists names in no particular order, so tests compare the count or a list of at most one
    // name. Dot files are included, so a hidden temporary would show up too.
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(path_)) names.push_back(e.path().filename().string());
        return names;
    }

private:
    std::string path_;
};

// A file that cannot be opened gives an empty vector rather than an error, so callers check the
// size before they index into the result.
Bytes readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Opening truncates, so tests can reuse one path for many cases without a tail of the previous
// content. The stream is flushed and closed on return, before the reader opens the file.
void writeBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Fills the buffer that matches bitDepth with noise. The same seed gives the same image, so a
// failure can be repeated. Width, height and channels must all be at least 1, as the first and
// last samples are written without a check.
Image makeImage(uint32_t width, uint32_t height, uint32_t channels, int bitDepth, uint32_t seed) {
    Image image;
    image.width = width;
    image.height = height;
    image.channels = channels;
    image.bitDepth = bitDepth;
    std::mt19937 rng(seed);
    const size_t n = size_t{width} * height * channels;
    if (bitDepth == 8) {
        image.data8.resize(n);
        for (auto& v : image.data8) v = static_cast<uint8_t>(rng());
        // Pins both ends of the 8-bit range, which small random images might not contain. With a
        // single sample the second store wins and the value is 255.
        image.data8[0] = 0;
        image.data8[n - 1] = 255;
    } else {
        image.data16.resize(n);
        for (auto& v : image.data16) v = static_cast<uint16_t>(rng());
        // Both bytes differ in these, so a byte-order slip shows.
        image.data16[0] = 0x0102;
        image.data16[n - 1] = 0xFFFE;
    }
    return image;
}

// Smooth content, as JPEG is meant for.
Image makeSmoothImage(uint32_t width, uint32_t height, uint32_t channels) {
    Image image;
    image.width = width;
    image.height = height;
    image.channels = channels;
    image.bitDepth = 8;
    image.data8.resize(size_t{width} * height * channels);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            for (uint32_t c = 0; c < channels; ++c) {
                // The wave stays between 28 and 228, so the cast to uint8_t cannot wrap. The 2.0 *
                // c phase gives the channels different values at the same pixel, and x and y
                // advance at different rates, so swapped channels or axes change the picture.
                const double v = 128 + 100 * std::sin(0.07 * x + 0.05 * y + 2.0 * c);
                image.data8[(size_t{y} * width + x) * channels + c] = static_cast<uint8_t>(std::lround(v));
            }
        }
    }
    return image;
}

// ---- a minimal PNG encoder, independent of libpng, for layouts the writer
// never produces (palette, low bit depth, transparency chunks, interlace).

void put32(Bytes& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

// Builds length, type, data and CRC. The length counts the data alone, while the CRC covers type
// and data, which is why those two are joined in body first. A chunk is thus 12 bytes longer than
// its data: a two-byte tRNS takes 14. The type must have at least four characters.
Bytes chunk(const char* type, const Bytes& data) {
    Bytes out;
    put32(out, static_cast<uint32_t>(data.size()));
    Bytes body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    out.insert(out.end(), body.begin(), body.end());
    put32(out, static_cast<uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
    return out;
}

Bytes ihdr(uint32_t width, uint32_t height, uint8_t depth, uint8_t colorType, uint8_t interlace = 0) {
    Bytes d;
    put32(d, width);
    put32(d, height);
    // The two zeros are the compression and filter methods, for which PNG defines no other value.
    // Colour types used below are 0 for gray, 2 for RGB, 3 for palette and 6 for RGBA. With width
    // and height this makes the 13 data bytes of IHDR.
    d.insert(d.end(), {depth, colorType, 0, 0, interlace});
    return chunk("IHDR", d);
}

// Signature, IHDR, the extra chunks, one IDAT of the (already filtered)
// scanlines, IEND.
Bytes pngFile(const Bytes& header, const std::vector<Bytes>& extra, const Bytes& scanlines) {
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes out;
    out.reserve(64 + scanlines.size());
    out.insert(out.end(), kSignature, kSignature + 8);
    out.insert(out.end(), header.begin(), header.end());
    for (const auto& c : extra) out.insert(out.end(), c.begin(), c.end());
    // size goes in as the room available and comes back as the bytes used. compressBound gives the
    // worst case, so the output fits, and z is then shortened to the real length before it is
    // wrapped in IDAT.
    uLongf size = compressBound(static_cast<uLong>(scanlines.size()));
    Bytes z(size);
    if (compress(z.data(), &size, scanlines.data(), static_cast<uLong>(scanlines.size())) != Z_OK) {
        throw std::runtime_error("compress failed");
    }
    z.resize(size);
    const Bytes idat = chunk("IDAT", z);
    out.insert(out.end(), idat.begin(), idat.end());
    const Bytes iend = chunk("IEND", {});
    out.insert(out.end(), iend.begin(), iend.end());
    return out;
}

// Rows of packed samples (MSB first for depths below 8), each behind filter
// byte 0.
Bytes scanlines(const std::vector<std::vector<unsigned>>& rows, unsigned depth) {
    Bytes out;
    for (const auto& row : rows) {
        out.push_back(0);
        if (depth >= 8) {
            for (unsigned v : row) {
                if (depth == 16) out.push_back(static_cast<uint8_t>(v >> 8));
                out.push_back(static_cast<uint8_t>(v));
            }
            continue;
        }
        unsigned acc = 0, bits = 0;
        for (unsigned v : row) {
            acc = (acc << depth) | v;
            bits += depth;
            if (bits == 8) {
                out.push_back(static_cast<uint8_t>(acc));
                acc = bits = 0;
            }
        }
        // A part-filled last byte is padded with zeros on the right, and the next row starts on a
        // new byte. The 2-bit row 0, 1, 2, 3, 1 becomes filter byte 00, then 1B for the first four
        // samples, then 40 for the last one shifted up by 6.
        if (bits > 0) out.push_back(static_cast<uint8_t>(acc << (8 - bits)));
    }
    return out;
}

// Adam7 passes of an interleaved 8-bit image: only the non-empty passes,
// each row behind filter byte 0.
Bytes adam7Scanlines(const std::vector<uint8_t>& pixels, uint32_t width, uint32_t height, uint32_t channels) {
    // Columns are first x, first y, x step, y step. For an 11 x 9 image the first pass takes x =
    // 0, 8 and y = 0, 8, which gives two rows of two pixels.
    const uint32_t passes[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                   {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    Bytes out;
    for (const auto& p : passes) {
        // Without the width test, a pass with no columns would still emit a filter byte for its
        // rows and shift all the data after it. An image 4 pixels wide, for example, has nothing
        // in the second pass, which starts at x = 4.
        if (p[0] >= width || p[1] >= height) continue;
        for (uint32_t y = p[1]; y < height; y += p[3]) {
            out.push_back(0);
            for (uint32_t x = p[0]; x < width; x += p[2]) {
                for (uint32_t c = 0; c < channels; ++c) out.push_back(pixels[(size_t{y} * width + x) * channels + c]);
            }
        }
    }
    return out;
}

// Compares both sample buffers whatever the depth, so samples left in the buffer that should be
// empty count as a difference. The EXPECT_TRUE form prints a short message on a mismatch instead
// of the buffers' contents.
void expectSameImage(const Image& got, const Image& want) {
    EXPECT_EQ(got.width, want.width);
    EXPECT_EQ(got.height, want.height);
    EXPECT_EQ(got.channels, want.channels);
    EXPECT_EQ(got.bitDepth, want.bitDepth);
    EXPECT_TRUE(got.data8 == want.data8) << "8-bit samples differ";
    EXPECT_TRUE(got.data16 == want.data16) << "16-bit samples differ";
}

// Runs `call`, expecting an ImageError whose message names `path` and, if
// given, contains `needle`.
void expectImageError(const std::function<void()>& call, const std::string& path,
                      const std::string& needle = "") {
    try {
        call();
        ADD_FAILURE() << "no error for " << path;
    } catch (const ImageError& e) {
        const std::string message = e.what();
        EXPECT_NE(message.find(path), std::string::npos) << message;
        if (!needle.empty()) {
            EXPECT_NE(message.find(needle), std::string::npos) << message;
        }
    }
}

TEST(ImageIo, PngRoundTripsEveryLayoutExactly) {
    TempDir dir;
    for (const int depth : {8, 16}) {
        for (uint32_t channels = 1; channels <= 4; ++channels) {
            SCOPED_TRACE(std::to_string(channels) + " channels, " + std::to_string(depth) + " bits");
            // Odd sizes leave rows that do not end on a round byte count, and the seed differs for
            // each layout, so no two files hold the same noise.
            const Image image = makeImage(37, 23, channels, depth, channels * 100 + static_cast<uint32_t>(depth));
            const std::string path = dir.file("rt" + std::to_string(channels) + "_" + std::to_string(depth) + ".png");
            imageio::writeImage(path, image);
            expectSameImage(imageio::readImage(path), image);
        }
    }
    // Only the output files: no temporaries left behind.
    EXPECT_EQ(dir.entries().size(), 8u);
}

// Files from an independent encoder: expansions of palette and low-bit
// layouts, transparency chunks, interlacing and big-endian 16-bit samples.
TEST(ImageIo, PngLayoutsReadExpanded) {
    struct Case {
        std::string name;
        Bytes file;
        Image want;
    };
    auto want8 = [](uint32_t w, uint32_t h, uint32_t c, std::vector<uint8_t> data) {
        Image i;
        i.width = w;
        i.height = h;
        i.channels = c;
        i.bitDepth = 8;
        i.data8 = std::move(data);
        return i;
    };
    auto want16 = [](uint32_t w, uint32_t h, uint32_t c, std::vector<uint16_t> data) {
        Image i;
        i.width = w;
        i.height = h;
        i.channels = c;
        i.bitDepth = 16;
        i.data16 = std::move(data);
        return i;
    };
    // Three RGB entries: index 0 is 10, 20, 30, index 1 is 40, 50, 60 and index 2 is 70, 80, 90.
    const Bytes palette = chunk("PLTE", {10, 20, 30, 40, 50, 60, 70, 80, 90});
    // Low-depth gray is scaled to the full 8-bit range: 4-bit samples by 17, so 9 becomes 153, and
    // 2-bit samples by 85, so 2 becomes 170. In the palette case tRNS gives alpha 0 and 128 to
    // entries 0 and 1, and entry 2, beyond its end, is opaque. For gray, tRNS holds one 16-bit
    // key, here 7: matching pixels get alpha 0, others 255.
    std::vector<Case> cases = {
        {"gray 1-bit", pngFile(ihdr(10, 2, 1, 0), {}, scanlines({{1, 0, 1, 1, 0, 0, 0, 1, 0, 1}, {0, 1, 0, 0, 1, 1, 1, 0, 1, 0}}, 1)),
         want8(10, 2, 1, {255, 0, 255, 255, 0, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 0, 255, 0})},
        {"gray 2-bit", pngFile(ihdr(5, 1, 2, 0), {}, scanlines({{0, 1, 2, 3, 1}}, 2)),
         want8(5, 1, 1, {0, 85, 170, 255, 85})},
        {"gray 4-bit", pngFile(ihdr(3, 1, 4, 0), {}, scanlines({{0, 9, 15}}, 4)),
         want8(3, 1, 1, {0, 153, 255})},
        {"palette 8-bit", pngFile(ihdr(3, 1, 8, 3), {palette}, scanlines({{2, 0, 1}}, 8)),
         want8(3, 1, 3, {70, 80, 90, 10, 20, 30, 40, 50, 60})},
        {"palette 2-bit with tRNS", pngFile(ihdr(3, 1, 2, 3), {palette, chunk("tRNS", {0, 128})}, scanlines({{2, 0, 1}}, 2)),
         want8(3, 1, 4, {70, 80, 90, 255, 10, 20, 30, 0, 40, 50, 60, 128})},
        {"gray 8-bit with tRNS", pngFile(ihdr(3, 1, 8, 0), {chunk("tRNS", {0, 7})}, scanlines({{7, 8, 7}}, 8)),
         want8(3, 1, 2, {7, 0, 8, 255, 7, 0})},
        {"gray 16-bit", pngFile(ihdr(2, 1, 16, 0), {}, scanlines({{0x0102, 0xFEFF}}, 16)),
         want16(2, 1, 1, {0x0102, 0xFEFF})},
        {"rgb 16-bit", pngFile(ihdr(1, 2, 16, 2), {}, scanlines({{1, 0x8000, 0xFFFF}, {0x1234, 0, 0xABCD}}, 16)),
         want16(1, 2, 3, {1, 0x8000, 0xFFFF, 0x1234, 0, 0xABCD})},
    };
    // At 11 x 9 all seven Adam7 passes contain pixels, so the file exercises every one of them.
    const Image interlaced = makeImage(11, 9, 3, 8, 7);
    cases.push_back({"rgb 8-bit interlaced", pngFile(ihdr(11, 9, 8, 2, 1), {}, adam7Scanlines(interlaced.data8, 11, 9, 3)), interlaced});

    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("layout.png");
        writeBytes(path, c.file);
        // The header's figures, given before the samples are read, are the expanded image's.
        imageio::ImageInfo seen;
        int calls = 0;
        expectSameImage(imageio::readImage(path, [&](const imageio::ImageInfo& info) {
                            seen = info;
                            ++calls;
                        }),
                        c.want);
        // One call per read, also for the interlaced file, whose pixels arrive over several
        // passes.
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(seen.width, c.want.width);
        EXPECT_EQ(seen.height, c.want.height);
        EXPECT_EQ(seen.channels, c.want.channels);
        EXPECT_EQ(seen.bitDepth, c.want.bitDepth);
    }
}

// The header callback runs for JPEG too, and what it throws ends the read.
TEST(ImageIo, HeaderCallbackSeesTheHeaderAndMayStopTheRead) {
    TempDir dir;
    for (const char* name : {"a.png", "a.jpg"}) {
        SCOPED_TRACE(name);
        const std::string path = dir.file(name);
        // Three channels at 8 bits is a layout that both formats accept, so one image serves for
        // the two names.
        imageio::writeImage(path, makeImage(37, 21, 3, 8, 11));
        imageio::ImageInfo seen;
        const Image image = imageio::readImage(path, [&](const imageio::ImageInfo& info) { seen = info; });
        EXPECT_EQ(seen.width, 37u);
        EXPECT_EQ(seen.height, 21u);
        EXPECT_EQ(seen.channels, 3u);
        EXPECT_EQ(seen.bitDepth, 8);
        EXPECT_EQ(image.width, 37u);
        try {
            imageio::readImage(path, [](const imageio::ImageInfo&) { throw std::runtime_error("stopped"); });
            ADD_FAILURE() << "the read went on";
        } catch (const std::runtime_error& e) {
            // The text comes through unchanged, so the callback's own exception reaches the caller
            // rather than one that wraps it in a message with the path.
            EXPECT_STREQ(e.what(), "stopped");
        }
    }
}

// Lossy, so within a tolerance; colour carries extra error from chroma
// subsampling. A channel or row mix-up would be far outside it.
TEST(ImageIo, JpegRoundTripsWithinTolerance) {
    struct Case {
        uint32_t channels;
        int maxDiff;
        double meanDiff;
    };
    TempDir dir;
    // The limits are the largest difference of a single sample and the mean over all samples. The
    // mean catches a small error spread over the whole picture, which the maximum alone would let
    // through.
    for (const Case& c : {Case{1, 4, 1.0}, Case{3, 16, 2.0}}) {
        SCOPED_TRACE(std::to_string(c.channels) + " channels");
        const Image image = makeSmoothImage(64, 48, c.channels);
        const std::string path = dir.file("rt.jpg");
        imageio::writeImage(path, image);
        const Image back = imageio::readImage(path);
        ASSERT_EQ(back.width, image.width);
        ASSERT_EQ(back.height, image.height);
        ASSERT_EQ(back.channels, c.channels);
        ASSERT_EQ(back.bitDepth, 8);
        // Fatal on a mismatch, because the loop below indexes both buffers by the size of the
        // original.
        ASSERT_EQ(back.data8.size(), image.data8.size());
        int maxDiff = 0;
        double sumDiff = 0;
        for (size_t i = 0; i < image.data8.size(); ++i) {
            const int d = std::abs(int{back.data8[i]} - int{image.data8[i]});
            maxDiff = std::max(maxDiff, d);
            sumDiff += d;
        }
        EXPECT_LE(maxDiff, c.maxDiff);
        EXPECT_LE(sumDiff / static_cast<double>(image.data8.size()), c.meanDiff);
    }
}

// The mixed-case names show that the extension is matched without regard to case. Noise compresses
// badly, so quality has a strong effect on size: the file at 20 must be less than half the one at
// the default. FF D8 is the marker that starts a JPEG.
TEST(ImageIo, JpegQualityAndExtensionHonoured) {
    TempDir dir;
    const Image image = makeImage(64, 64, 3, 8, 3);
    imageio::WriteOptions low;
    low.quality = 20;
    imageio::writeImage(dir.file("low.JPEG"), image, low);
    imageio::writeImage(dir.file("high.Jpg"), image);  // default quality 90
    const Bytes lowBytes = readBytes(dir.file("low.JPEG"));
    const Bytes highBytes = readBytes(dir.file("high.Jpg"));
    ASSERT_GE(lowBytes.size(), 3u);
    EXPECT_EQ(lowBytes[0], 0xFF);
    EXPECT_EQ(lowBytes[1], 0xD8);
    EXPECT_LT(lowBytes.size() * 2, highBytes.size());
    // Reading goes by content: a PNG named .jpg still reads as PNG.
    const Image png = makeImage(5, 4, 2, 16, 11);
    imageio::writeImage(dir.file("real.png"), png);
    fs::rename(dir.file("real.png"), dir.file("named.jpg"));
    expectSameImage(imageio::readImage(dir.file("named.jpg")), png);
}

TEST(ImageIo, WriteRefusesWhatTheFormatCannotHold) {
    TempDir dir;
    // One sample short of the 48 that 4 x 4 x 3 needs. The next two images are altered after they
    // are built, so their buffers still hold the 16 samples of the original size and depth.
    Image wrongSize = makeImage(4, 4, 3, 8, 1);
    wrongSize.data8.pop_back();
    Image noPixels = makeImage(4, 4, 1, 8, 1);
    noPixels.width = 0;
    Image depth12 = makeImage(4, 4, 1, 8, 1);
    depth12.bitDepth = 12;
    imageio::WriteOptions quality0;
    quality0.quality = 0;
    imageio::WriteOptions quality101;
    quality101.quality = 101;
    struct Case {
        std::string name;
        Image image;
        imageio::WriteOptions options;
    };
    // The JPEG rows cover the channel counts 2 and 4, 16-bit samples, and quality just outside 1
    // to 100 on both sides. Then come an unknown and an absent extension, and the malformed images
    // under a .png name.
    const std::vector<Case> cases = {
        {"a.jpg", makeImage(4, 4, 2, 8, 1), {}},
        {"b.jpg", makeImage(4, 4, 4, 8, 1), {}},
        {"c.jpg", makeImage(4, 4, 3, 16, 1), {}},
        {"d.jpg", makeImage(4, 4, 3, 8, 1), quality0},
        {"e.jpg", makeImage(4, 4, 3, 8, 1), quality101},
        {"f.gif", makeImage(4, 4, 3, 8, 1), {}},
        {"noext", makeImage(4, 4, 3, 8, 1), {}},
        {"g.png", wrongSize, {}},
        {"h.png", noPixels, {}},
        {"i.png", depth12, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(c.name);
        expectImageError([&] { imageio::writeImage(path, c.image, c.options); }, path);
    }
    // Checked once after all the cases: none may leave an output file or a temporary behind.
    EXPECT_TRUE(dir.entries().empty());
}

TEST(ImageIo, FailedWriteLeavesNoFile) {
    const Image image = makeImage(8, 8, 3, 8, 5);
    // A directory that cannot hold files, even for root.
    expectImageError([&] { imageio::writeImage("/proc/image_io_test_out.png", image); },
                     "/proc/image_io_test_out.png");
    EXPECT_FALSE(fs::exists("/proc/image_io_test_out.png"));

    TempDir dir;
    // Missing directory.
    const std::string missing = dir.file("absent/out.png");
    expectImageError([&] { imageio::writeImage(missing, image); }, missing);

    // The data is written, then the final rename fails (the target is a
    // directory): the temporary is gone and the directory untouched.
    const std::string target = dir.file("taken.png");
    fs::create_directory(target);
    expectImageError([&] { imageio::writeImage(target, image); }, target);
    // The list also shows that the earlier write to absent/out.png did not create the absent
    // directory.
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"taken.png"});
    EXPECT_TRUE(fs::is_directory(target));

    // Permission denied (root ignores directory permissions).
    if (::geteuid() != 0) {
        const std::string locked = dir.file("locked");
        fs::create_directory(locked);
        fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
        const std::string out = locked + "/out.jpg";
        expectImageError([&] { imageio::writeImage(out, makeSmoothImage(8, 8, 3)); }, out);
        // Write permission is given back here because TempDir restores it on the top directory
        // alone; a file that did land in locked could not be deleted otherwise.
        fs::permissions(locked, fs::perms::owner_all);
        EXPECT_TRUE(fs::is_empty(locked));
    }
}

// The two images differ in size, channel count and depth, so anything kept from the first file
// shows in the comparison. The single directory entry shows that no temporary or backup stays next
// to the target.
TEST(ImageIo, ReplacingAFileSwapsItWhole) {
    TempDir dir;
    const std::string path = dir.file("same.png");
    imageio::writeImage(path, makeImage(30, 20, 4, 16, 1));
    const Image second = makeImage(3, 2, 1, 8, 2);
    imageio::writeImage(path, second);
    expectSameImage(imageio::readImage(path), second);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"same.png"});
}

// Writes 8-bit pixels (rows of width × components bytes) as a JPEG through
// libjpeg directly, for files the writer under test does not make: other
// colour spaces, progressive scans.
void writeJpegThroughLibjpeg(const std::string& path, uint32_t width, uint32_t height, int components,
                             J_COLOR_SPACE space, const uint8_t* pixels, bool progressive) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    // The error manager must be in place before jpeg_create_compress, which may already report
    // through it. The standard one prints a message and exits the process on a fatal libjpeg
    // error.
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, f);
    cinfo.image_width = width;
    cinfo.image_height = height;
    cinfo.input_components = components;
    cinfo.in_color_space = space;
    // Derives its settings from in_color_space, so that field must be set first. It also resets
    // quality and scan layout, so the progressive settings have to come after it.
    jpeg_set_defaults(&cinfo);
    if (progressive) {
        jpeg_set_quality(&cinfo, 95, TRUE);
        jpeg_simple_progression(&cinfo);
    }
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        // libjpeg takes rows through a non-const pointer but only reads them when compressing,
        // hence the cast.
        JSAMPROW r = const_cast<uint8_t*>(pixels) + size_t{cinfo.next_scanline} * width * components;
        jpeg_write_scanlines(&cinfo, &r, 1);
    }
    // Flushes the remaining output to f, so it must come before fclose.
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::fclose(f);
}

// A CMYK JPEG (the writer under test only makes gray and RGB).
void writeCmykJpeg(const std::string& path) {
    const std::vector<uint8_t> pixels(8 * 8 * 4, 100);
    writeJpegThroughLibjpeg(path, 8, 8, 4, JCS_CMYK, pixels.data(), false);
}

TEST(ImageIo, ReadRefusesBadFiles) {
    TempDir dir;
    const std::string goodPng = dir.file("good.png");
    const std::string goodJpg = dir.file("good.jpg");
    imageio::writeImage(goodPng, makeImage(40, 30, 3, 8, 9));
    imageio::writeImage(goodJpg, makeImage(40, 30, 3, 8, 10));
    const Bytes png = readBytes(goodPng);
    const Bytes jpg = readBytes(goodJpg);
    ASSERT_GT(png.size(), 100u);
    ASSERT_GT(jpg.size(), 100u);

    // n must not exceed the size of b. The flip below uses a non-zero mask, so the byte it hits is
    // sure to change.
    auto cut = [](const Bytes& b, size_t n) { return Bytes(b.begin(), b.begin() + static_cast<long>(n)); };
    auto flipped = [](Bytes b, size_t at) { b[at] ^= 0x5A; return b; };
    // Image size fields patched in a valid file: IHDR (with a fresh CRC) and
    // the JPEG frame header.
    Bytes hugePng = pngFile(ihdr(100000, 100000, 8, 6), {}, Bytes(1, 0));
    Bytes hugeJpg = jpg;
    for (size_t i = 0; i + 8 < hugeJpg.size(); ++i) {
        if (hugeJpg[i] == 0xFF && hugeJpg[i + 1] == 0xC0) {
            hugeJpg[i + 5] = hugeJpg[i + 7] = 0xFF;  // 65500 x 65500
            hugeJpg[i + 6] = hugeJpg[i + 8] = 0xDC;
            break;
        }
    }
    // Fails if no FF C0 marker was found, in which case the "too large" case would be testing an
    // ordinary valid file.
    ASSERT_NE(hugeJpg, jpg);
    // Halfway through the entropy-coded data, after the scan header.
    size_t sos = 0;
    for (size_t i = 0; i + 1 < jpg.size() && sos == 0; ++i) {
        if (jpg[i] == 0xFF && jpg[i + 1] == 0xDA) sos = i;
    }
    ASSERT_GT(sos, 0u);
    const size_t inScan = sos + (jpg.size() - sos) / 2;

    struct Case {
        std::string name;
        Bytes content;
        std::string needle;
    };
    // An empty needle asks only for an ImageError that names the path. Twelve bytes off the PNG
    // remove exactly its IEND chunk, and two off the JPEG its end marker. Offset 18 lies in the
    // width field, after 8 bytes of signature and 8 of chunk length and type, so the header's CRC
    // no longer matches.
    const std::vector<Case> cases = {
        {"empty", {}, "not a PNG or JPEG"},
        {"text", Bytes{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '\n'}, "not a PNG or JPEG"},
        {"png signature only", cut(png, 8), ""},
        {"png cut in IHDR", cut(png, 20), ""},
        {"png cut in IDAT", cut(png, png.size() / 2), ""},
        {"png without IEND", cut(png, png.size() - 12), ""},
        {"png IHDR corrupt", flipped(png, 18), ""},
        {"png IDAT corrupt", flipped(png, png.size() / 2), ""},
        {"png too large", hugePng, "too large"},
        {"jpeg SOI only", cut(jpg, 3), ""},
        {"jpeg cut in header", cut(jpg, 30), ""},
        {"jpeg cut in data", cut(jpg, inScan), ""},
        {"jpeg without EOI", cut(jpg, jpg.size() - 2), ""},
        {"jpeg too large", hugeJpg, "too large"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("bad.img");
        writeBytes(path, c.content);
        expectImageError([&] { imageio::readImage(path); }, path, c.needle);
    }

    const std::string cmyk = dir.file("cmyk.jpg");
    writeCmykJpeg(cmyk);
    expectImageError([&] { imageio::readImage(cmyk); }, cmyk, "CMYK");
    const std::string missing = dir.file("missing.png");
    expectImageError([&] { imageio::readImage(missing); }, missing, "cannot open");
    // A directory given as the path must also end in an ImageError.
    expectImageError([&] { imageio::readImage(dir.path()); }, dir.path());
}

// An 8-bit gray or RGB image as a progressive JPEG (the writer under test
// makes sequential files only).
void writeProgressiveJpeg(const std::string& path, const Image& image) {
    writeJpegThroughLibjpeg(path, image.width, image.height, static_cast<int>(image.channels),
                            image.channels == 1 ? JCS_GRAYSCALE : JCS_RGB, image.data8.data(), true);
}

// The JPEG's frame size patched to width x height (big-endian, after the
// SOFn marker's length and precision).
Bytes withJpegSize(Bytes jpg, uint8_t sofMarker, uint16_t width, uint16_t height) {
    for (size_t i = 0; i + 8 < jpg.size(); ++i) {
        if (jpg[i] == 0xFF && jpg[i + 1] == sofMarker) {
            jpg[i + 5] = static_cast<uint8_t>(height >> 8);
            jpg[i + 6] = static_cast<uint8_t>(height);
            jpg[i + 7] = static_cast<uint8_t>(width >> 8);
            jpg[i + 8] = static_cast<uint8_t>(width);
            return jpg;
        }
    }
    ADD_FAILURE() << "no SOF marker " << int{sofMarker};
    return jpg;
}

// The same file marked as arithmetic-coded (start of frame 0xC9): its
// header reads alike, its data decodes to something else.
Bytes asArithmetic(Bytes jpg) {
    for (size_t i = 0; i + 1 < jpg.size(); ++i) {
        if (jpg[i] == 0xFF && jpg[i + 1] == 0xC0) {
            jpg[i + 1] = 0xC9;
            return jpg;
        }
    }
    ADD_FAILURE() << "no baseline start of frame";
    return jpg;
}

// A high-water mark for the whole process, in KiB on Linux. It does not go down when memory is
// freed, so tests that ran earlier in the same process count towards it as well.
long peakRssKib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Headers declaring 1.6e9 samples (below the size limit) in files of a few
// hundred bytes: each is refused before the reader holds anything near that.
// The old reader zero-filled the whole buffer first, which shows in the
// process's peak resident size.
TEST(ImageIo, ReadRefusesSizesTheFileCannotHoldWithoutAllocatingThem) {
    TempDir dir;
    const std::string goodJpg = dir.file("good.jpg");
    imageio::writeImage(goodJpg, makeSmoothImage(64, 48, 1));
    const std::string progressiveJpg = dir.file("progressive.jpg");
    writeProgressiveJpeg(progressiveJpg, makeSmoothImage(64, 48, 1));
    // It reads as written, within JPEG's tolerance.
    const Image progressive = imageio::readImage(progressiveJpg);
    const Image smooth = makeSmoothImage(64, 48, 1);
    ASSERT_EQ(progressive.data8.size(), smooth.data8.size());
    for (size_t i = 0; i < smooth.data8.size(); ++i) {
        ASSERT_LE(std::abs(int{progressive.data8[i]} - int{smooth.data8[i]}), 4) << i;
    }

    const Bytes palette = chunk("PLTE", {1, 2, 3});
    auto cut = [](const Bytes& b, size_t n) { return Bytes(b.begin(), b.begin() + static_cast<long>(n)); };
    struct Case {
        std::string name;
        Bytes content;
        std::string needle;
    };
    // Decoded in full, these images would take from 1.2e9 bytes (the palette one, at three bytes
    // per pixel) to 1.6e9. Each is more than the 1 GiB allowed at the end, so filling the buffer
    // of any one of them would fail the memory check.
    const std::vector<Case> cases = {
        {"png gray 60000 x 26000", pngFile(ihdr(60000, 26000, 8, 0), {}, Bytes(1, 0)),
         "corrupt or truncated PNG: declared size exceeds what the file can hold"},
        {"png 1-bit palette 20000 x 20000", pngFile(ihdr(20000, 20000, 1, 3), {palette}, Bytes(1, 0)),
         "corrupt or truncated PNG: declared size exceeds what the file can hold"},
        {"png 16-bit RGBA, IDAT cut", cut(pngFile(ihdr(20000, 10000, 16, 6), {}, Bytes(1000, 0)), 60),
         "corrupt or truncated PNG: declared size exceeds what the file can hold"},
        {"jpeg gray 40000 x 40000", withJpegSize(readBytes(goodJpg), 0xC0, 40000, 40000),
         "corrupt or truncated JPEG"},
        {"progressive jpeg gray 40000 x 40000", withJpegSize(readBytes(progressiveJpg), 0xC2, 40000, 40000),
         "needs more decoder memory"},
        // Arithmetic coding fills data that ends early with zeros, without a
        // warning (found by the image fuzz target: 132 bytes, 1.5e9 samples).
        {"arithmetic-coded jpeg gray 40000 x 40000", withJpegSize(asArithmetic(readBytes(goodJpg)), 0xC9, 40000, 40000),
         "arithmetic-coded JPEG of 40000 x 40000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Holds the cases to what the test is about: small files with large claims.
        ASSERT_LT(c.content.size(), 4096u);
        const std::string path = dir.file("declared.img");
        writeBytes(path, c.content);
        expectImageError([&] { imageio::readImage(path); }, path, c.needle);
    }
    EXPECT_LT(peakRssKib(), 1024L * 1024) << "peak resident KiB";
}

// The PNG bound is not tighter than the format: an all-zero 1-bit palette
// image with transparency, about as compressed as deflate allows and
// expanded 32-fold to RGBA, still reads.
TEST(ImageIo, PngAtTheCompressionLimitReads) {
    // A row is 4096 / 8 = 512 bytes of pixels plus a filter byte, 2,101,248 bytes in all before
    // compression. As RGBA the image takes 67,108,864 bytes.
    const uint32_t side = 4096;
    const Bytes file = pngFile(ihdr(side, side, 1, 3), {chunk("PLTE", {9, 8, 7}), chunk("tRNS", {200})},
                               Bytes(size_t{side} * (side / 8 + 1), 0));
    TempDir dir;
    const std::string path = dir.file("dense.png");
    writeBytes(path, file);
    const Image image = imageio::readImage(path);
    ASSERT_EQ(image.channels, 4u);
    ASSERT_EQ(image.data8.size(), size_t{side} * side * 4);
    // Declared output bytes per file byte: close to the bound, below it.
    EXPECT_GT(image.data8.size() / file.size(), 1032u * 32 / 2);
    for (size_t i = 0; i < image.data8.size(); i += 4) {
        // Fatal, so a wrong expansion is reported once, at the first bad pixel, rather than for up
        // to 16 million of them. All bits are zero, so each pixel is palette entry 0 with the
        // alpha 200 from tRNS.
        ASSERT_TRUE(image.data8[i] == 9 && image.data8[i + 1] == 8 && image.data8[i + 2] == 7 &&
                    image.data8[i + 3] == 200)
            << "pixel " << i / 4;
    }
}

}  // namespace
