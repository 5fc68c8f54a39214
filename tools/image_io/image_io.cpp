#include "image_io.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>

#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <jpeglib.h>
// After jpeglib.h: the message list depends on its configuration.
#include <jerror.h>
}

// libpng and libjpeg report errors by longjmp. Each setjmp below sits in a
// plain function that holds no object with a destructor and calls nothing
// that creates one; every resource it touches is owned by its C++ caller,
// which releases it whether the call succeeds or not. So a longjmp never
// crosses a C++ frame.

namespace imageio {

namespace {

constexpr size_t kMessageSize = 256;

bool hostIsLittleEndian() {
    const uint16_t one = 1;
    unsigned char first = 0;
    std::memcpy(&first, &one, 1);
    return first == 1;
}

std::string errnoText() { return std::strerror(errno); }

void checkSampleCount(uint64_t width, uint64_t height, uint64_t channels,
                      const std::string& what) {
    if (width == 0 || height == 0) {
        throw ImageError(what + ": image has no pixels (" + std::to_string(width) +
                         " x " + std::to_string(height) + ")");
    }
    if (channels == 0 || channels > 4) {
        throw ImageError(what + ": unsupported channel count " + std::to_string(channels));
    }
    // width and height are below 2^32, so their product fits.
    if (width * height > kMaxSamples / channels) {
        throw ImageError(what + ": image too large (" + std::to_string(width) + " x " +
                         std::to_string(height) + " x " + std::to_string(channels) +
                         " samples, limit " + std::to_string(kMaxSamples) + ")");
    }
}

// The size of an open regular file, or 0 when it has none (a pipe, say).
uint64_t regularFileSize(FILE* file) {
    struct stat st {};
    if (::fstat(::fileno(file), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) {
        return 0;
    }
    return static_cast<uint64_t>(st.st_size);
}

struct FileCloser {
    void operator()(FILE* f) const {
        if (f != nullptr) std::fclose(f);
    }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

// ---------------------------------------------------------------- PNG

// Output bytes per file byte a PNG can hold at most: deflate's 1032:1 times
// the reader's widest expansion, 1-bit palette indices to RGBA (32:1).
constexpr uint64_t kPngMaxExpansion = uint64_t{1032} * 32;
// For the zlib and filter framing of very small files.
constexpr uint64_t kPngExpansionSlack = uint64_t{1} << 16;

struct PngState {
    png_structp png = nullptr;
    png_infop info = nullptr;
    FILE* file = nullptr;
    char message[kMessageSize] = {};
    // Reading: layout after the transformations.
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int channels = 0;
    int bitDepth = 0;
    size_t rowBytes = 0;
    int passes = 1;
    // Writing.
    int colorType = 0;
    bool swap16 = false;
    const unsigned char* source = nullptr;
    // Reading into.
    unsigned char* target = nullptr;
};

void pngOnError(png_structp png, png_const_charp message) {
    auto* state = static_cast<PngState*>(png_get_error_ptr(png));
    std::snprintf(state->message, kMessageSize, "%s", message);
    png_longjmp(png, 1);
}

void pngOnWarning(png_structp, png_const_charp) {}

// Reads the header (the 8 signature bytes already consumed) and sets the
// transformations. Returns nonzero on error, with state->message set.
int pngReadHeaderC(PngState* s) {
    if (setjmp(png_jmpbuf(s->png))) {
        return 1;
    }
    png_init_io(s->png, s->file);
    png_set_sig_bytes(s->png, 8);
    png_read_info(s->png, s->info);
    const int colorType = png_get_color_type(s->png, s->info);
    const int depth = png_get_bit_depth(s->png, s->info);
    if (colorType == PNG_COLOR_TYPE_PALETTE) {
        png_set_palette_to_rgb(s->png);
    }
    if (colorType == PNG_COLOR_TYPE_GRAY && depth < 8) {
        png_set_expand_gray_1_2_4_to_8(s->png);
    }
    if (png_get_valid(s->png, s->info, PNG_INFO_tRNS)) {
        png_set_tRNS_to_alpha(s->png);
    }
    if (depth == 16 && s->swap16) {
        png_set_swap(s->png);
    }
    s->passes = png_set_interlace_handling(s->png);
    png_read_update_info(s->png, s->info);
    s->width = png_get_image_width(s->png, s->info);
    s->height = png_get_image_height(s->png, s->info);
    s->channels = png_get_channels(s->png, s->info);
    s->bitDepth = png_get_bit_depth(s->png, s->info);
    s->rowBytes = png_get_rowbytes(s->png, s->info);
    return 0;
}

// Reads all rows (every interlace pass) into s->target and the trailing
// chunks. Returns nonzero on error.
int pngReadRowsC(PngState* s) {
    if (setjmp(png_jmpbuf(s->png))) {
        return 1;
    }
    for (int pass = 0; pass < s->passes; ++pass) {
        for (png_uint_32 y = 0; y < s->height; ++y) {
            png_read_row(s->png, s->target + size_t{y} * s->rowBytes, nullptr);
        }
    }
    png_read_end(s->png, nullptr);
    return 0;
}

int pngWriteC(PngState* s) {
    if (setjmp(png_jmpbuf(s->png))) {
        return 1;
    }
    png_init_io(s->png, s->file);
    png_set_IHDR(s->png, s->info, s->width, s->height, s->bitDepth, s->colorType,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(s->png, s->info);
    if (s->bitDepth == 16 && s->swap16) {
        png_set_swap(s->png);
    }
    for (png_uint_32 y = 0; y < s->height; ++y) {
        png_write_row(s->png, s->source + size_t{y} * s->rowBytes);
    }
    png_write_end(s->png, nullptr);
    return 0;
}

struct PngReadGuard {
    PngState* s;
    ~PngReadGuard() { png_destroy_read_struct(&s->png, &s->info, nullptr); }
};

struct PngWriteGuard {
    PngState* s;
    ~PngWriteGuard() { png_destroy_write_struct(&s->png, &s->info); }
};

using HeaderCallback = std::function<void(const ImageInfo&)>;

Image readPng(FILE* file, const std::string& path, const HeaderCallback& onHeader) {
    PngState s;
    s.file = file;
    s.swap16 = hostIsLittleEndian();
    s.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &s, pngOnError, pngOnWarning);
    if (s.png == nullptr) {
        throw ImageError(path + ": cannot initialise the PNG reader");
    }
    PngReadGuard guard{&s};
    s.info = png_create_info_struct(s.png);
    if (s.info == nullptr) {
        throw ImageError(path + ": cannot initialise the PNG reader");
    }
    if (pngReadHeaderC(&s) != 0) {
        throw ImageError(path + ": invalid PNG: " + s.message);
    }
    checkSampleCount(s.width, s.height, static_cast<uint64_t>(s.channels), path);
    if ((s.bitDepth != 8 && s.bitDepth != 16) ||
        s.rowBytes != size_t{s.width} * static_cast<size_t>(s.channels) *
                          static_cast<size_t>(s.bitDepth / 8)) {
        throw ImageError(path + ": unsupported PNG layout (bit depth " +
                         std::to_string(s.bitDepth) + ")");
    }

    // The decoded rows come from the deflate stream, which expands at most
    // 1032:1, and the expansions set above (bits to bytes, palette to RGBA)
    // make at most 32 output bytes of one stream byte. A header declaring
    // more than that is corrupt or the file truncated; refusing it here keeps
    // a tiny file from making the reader allocate gigabytes first. (A file
    // of unknown size, such as a pipe, is not bounded this way.)
    const uint64_t fileBytes = regularFileSize(file);
    const uint64_t decodedBytes = uint64_t{s.width} * s.height *
                                  static_cast<uint64_t>(s.channels) *
                                  static_cast<uint64_t>(s.bitDepth / 8);
    if (fileBytes > 0 && decodedBytes > fileBytes * kPngMaxExpansion + kPngExpansionSlack) {
        throw ImageError(path + ": corrupt or truncated PNG: declared size exceeds what the "
                                "file can hold (" + std::to_string(s.width) + " x " +
                         std::to_string(s.height) + " in " + std::to_string(fileBytes) +
                         " bytes)");
    }

    if (onHeader) onHeader(ImageInfo{s.width, s.height, static_cast<uint32_t>(s.channels), s.bitDepth});
    Image image;
    image.width = s.width;
    image.height = s.height;
    image.channels = static_cast<uint32_t>(s.channels);
    image.bitDepth = s.bitDepth;
    if (s.bitDepth == 8) {
        image.data8.resize(image.sampleCount());
        s.target = image.data8.data();
    } else {
        image.data16.resize(image.sampleCount());
        s.target = reinterpret_cast<unsigned char*>(image.data16.data());
    }
    if (pngReadRowsC(&s) != 0) {
        throw ImageError(path + ": corrupt or truncated PNG: " + s.message);
    }
    return image;
}

// Writes the image to an open file; throws on error.
void writePng(FILE* file, const Image& image, const std::string& path) {
    static const int kColorTypes[] = {PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA,
                                      PNG_COLOR_TYPE_RGB, PNG_COLOR_TYPE_RGB_ALPHA};
    PngState s;
    s.file = file;
    s.swap16 = hostIsLittleEndian();
    s.width = image.width;
    s.height = image.height;
    s.bitDepth = image.bitDepth;
    s.colorType = kColorTypes[image.channels - 1];
    s.rowBytes = size_t{image.width} * image.channels * (image.bitDepth == 16 ? 2 : 1);
    s.source = image.bitDepth == 16
                   ? reinterpret_cast<const unsigned char*>(image.data16.data())
                   : image.data8.data();
    s.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &s, pngOnError, pngOnWarning);
    if (s.png == nullptr) {
        throw ImageError(path + ": cannot initialise the PNG writer");
    }
    PngWriteGuard guard{&s};
    s.info = png_create_info_struct(s.png);
    if (s.info == nullptr) {
        throw ImageError(path + ": cannot initialise the PNG writer");
    }
    if (pngWriteC(&s) != 0) {
        throw ImageError(path + ": cannot write PNG: " + s.message);
    }
}

// ---------------------------------------------------------------- JPEG

struct JpegErrorManager {
    jpeg_error_mgr pub;  // first, so that cinfo->err can be cast back
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void jpegOnError(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<JpegErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

// Warnings that mean the image data is damaged (the decoder would fill in
// gray or garbage) are fatal; other warnings and trace messages are dropped.
void jpegOnMessage(j_common_ptr cinfo, int level) {
    if (level >= 0) {
        return;
    }
    switch (cinfo->err->msg_code) {
        case JWRN_EXTRANEOUS_DATA:
        case JWRN_HIT_MARKER:
        case JWRN_HUFF_BAD_CODE:
        case JWRN_JPEG_EOF:
        case JWRN_MUST_RESYNC:
#if defined(C_ARITH_CODING_SUPPORTED) || defined(D_ARITH_CODING_SUPPORTED)
        case JWRN_ARITH_BAD_CODE:
#endif
            jpegOnError(cinfo);
            break;
        default:
            cinfo->err->num_warnings++;
            break;
    }
}

void jpegOnOutput(j_common_ptr) {}

void jpegInstallErrors(JpegErrorManager* err) {
    jpeg_std_error(&err->pub);
    err->pub.error_exit = jpegOnError;
    err->pub.emit_message = jpegOnMessage;
    err->pub.output_message = jpegOnOutput;
    err->message[0] = '\0';
}

enum JpegHeaderResult { kJpegOk = 0, kJpegError = 1, kJpegCmyk = 2, kJpegUnknownColor = 3 };

struct JpegReadState {
    jpeg_decompress_struct cinfo;
    JpegErrorManager err;
    FILE* file;
    long memoryLimit;       // for libjpeg's whole-image buffers; 0: none
    unsigned char* target;  // row 0 of the output
    size_t stride;
    JDIMENSION rowEnd;      // jpegReadRowsC reads the rows up to this one
};

int jpegReadHeaderC(JpegReadState* s) {
    s->cinfo.err = &s->err.pub;
    if (setjmp(s->err.jump)) {
        return kJpegError;
    }
    jpeg_create_decompress(&s->cinfo);
    s->cinfo.mem->max_memory_to_use = s->memoryLimit;
    jpeg_stdio_src(&s->cinfo, s->file);
    jpeg_read_header(&s->cinfo, TRUE);
    switch (s->cinfo.jpeg_color_space) {
        case JCS_GRAYSCALE:
            s->cinfo.out_color_space = JCS_GRAYSCALE;
            break;
        case JCS_YCbCr:
        case JCS_RGB:
            s->cinfo.out_color_space = JCS_RGB;
            break;
        case JCS_CMYK:
        case JCS_YCCK:
            return kJpegCmyk;
        default:
            return kJpegUnknownColor;
    }
    jpeg_calc_output_dimensions(&s->cinfo);
    return kJpegOk;
}

// For a multi-scan (progressive) file this reads all of the input.
int jpegStartC(JpegReadState* s) {
    if (setjmp(s->err.jump)) {
        return kJpegError;
    }
    jpeg_start_decompress(&s->cinfo);
    return kJpegOk;
}

int jpegReadRowsC(JpegReadState* s) {
    if (setjmp(s->err.jump)) {
        return kJpegError;
    }
    while (s->cinfo.output_scanline < s->rowEnd) {
        JSAMPROW row = s->target + size_t{s->cinfo.output_scanline} * s->stride;
        jpeg_read_scanlines(&s->cinfo, &row, 1);
    }
    return kJpegOk;
}

int jpegFinishC(JpegReadState* s) {
    if (setjmp(s->err.jump)) {
        return kJpegError;
    }
    jpeg_finish_decompress(&s->cinfo);
    return kJpegOk;
}

struct JpegWriteState {
    jpeg_compress_struct cinfo;
    JpegErrorManager err;
    FILE* file;
    const unsigned char* source;
    size_t stride;
    JDIMENSION width;
    JDIMENSION height;
    int channels;
    int quality;
};

int jpegWriteC(JpegWriteState* s) {
    s->cinfo.err = &s->err.pub;
    if (setjmp(s->err.jump)) {
        return kJpegError;
    }
    jpeg_create_compress(&s->cinfo);
    jpeg_stdio_dest(&s->cinfo, s->file);
    s->cinfo.image_width = s->width;
    s->cinfo.image_height = s->height;
    s->cinfo.input_components = s->channels;
    s->cinfo.in_color_space = s->channels == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&s->cinfo);
    jpeg_set_quality(&s->cinfo, s->quality, TRUE);
    jpeg_start_compress(&s->cinfo, TRUE);
    while (s->cinfo.next_scanline < s->cinfo.image_height) {
        // libjpeg takes non-const rows but only reads them.
        JSAMPROW row = const_cast<unsigned char*>(s->source) +
                       size_t{s->cinfo.next_scanline} * s->stride;
        jpeg_write_scanlines(&s->cinfo, &row, 1);
    }
    jpeg_finish_compress(&s->cinfo);
    return kJpegOk;
}

// The JPEG header bounds nothing about the data: entropy-coded data
// (arithmetic coding above all) can describe a large image in few bytes. So
// the output rows are read into a buffer that grows as they arrive, and a
// truncated Huffman-coded file fails when its data runs out (the decoder
// warns), not after the whole image was allocated. The buffer doubles (from
// kJpegFirstRows rows), so it is at most twice what was decoded and the
// copying stays linear. The arithmetic decoder does not warn when data runs
// out, so an arithmetic-coded image is held to the bound below.
//
// A multi-scan (progressive) file is different: libjpeg reads all of its
// scans into whole-image coefficient buffers (two bytes per sample, before
// subsampling) when decompression starts. Those are bounded through
// libjpeg's memory manager: max(kJpegMemoryFloor, file size *
// kJpegMemoryPerFileByte). When the scans code every component's DC
// coefficients, as encoders write them, each block takes at least one
// Huffman-coded bit, so a Huffman-coded file of n bytes holds at most 8n
// blocks of 128 bytes of coefficients: 1024n. Only files that code blocks in
// less than a bit (arithmetic coding, scans that leave components out) can
// exceed that; beyond the floor they are refused with a message saying so.
// A tiny hostile file thus makes libjpeg allocate at most the floor. A file
// of unknown size (a pipe) is not bounded.
constexpr JDIMENSION kJpegFirstRows = 256;
constexpr uint64_t kJpegMemoryFloor = uint64_t{256} << 20;
constexpr uint64_t kJpegMemoryPerFileByte = 1024;

Image readJpeg(FILE* file, const std::string& path, const HeaderCallback& onHeader) {
    if (std::fseek(file, 0, SEEK_SET) != 0) {
        throw ImageError(path + ": cannot seek: " + errnoText());
    }
    const uint64_t fileBytes = regularFileSize(file);
    // Zeroed so that jpeg_destroy_decompress is safe even if creation failed.
    auto state = std::make_unique<JpegReadState>();
    std::memset(state.get(), 0, sizeof(JpegReadState));
    JpegReadState* s = state.get();
    s->file = file;
    if (fileBytes > 0) {
        const uint64_t limit = std::max(kJpegMemoryFloor, fileBytes * kJpegMemoryPerFileByte);
        s->memoryLimit = static_cast<long>(
            std::min<uint64_t>(limit, static_cast<uint64_t>(std::numeric_limits<long>::max())));
    }
    jpegInstallErrors(&s->err);
    struct Guard {
        JpegReadState* s;
        ~Guard() { jpeg_destroy_decompress(&s->cinfo); }
    } guard{s};

    switch (jpegReadHeaderC(s)) {
        case kJpegOk: break;
        case kJpegCmyk: throw ImageError(path + ": CMYK JPEG is not supported");
        case kJpegUnknownColor:
            throw ImageError(path + ": JPEG colour space " +
                             std::to_string(static_cast<int>(s->cinfo.jpeg_color_space)) +
                             " is not supported");
        default: throw ImageError(path + ": invalid JPEG: " + s->err.message);
    }
    const uint64_t width = s->cinfo.output_width;
    const uint64_t height = s->cinfo.output_height;
    const uint64_t channels = static_cast<uint64_t>(s->cinfo.output_components);
    checkSampleCount(width, height, channels, path);
    // Arithmetic coding can code an empty block in a small fraction of a
    // bit, and its decoder fills data that ends early with zeros without a
    // warning, so a tiny file decodes to any size its header declares
    // (almost every encoder writes Huffman coding instead). Such a file's
    // image is held to the bound of the multi-scan decoder's memory.
    if (s->cinfo.arith_code && fileBytes > 0) {
        const uint64_t limit = std::max(kJpegMemoryFloor, fileBytes * kJpegMemoryPerFileByte);
        if (width * height * channels > limit) {
            throw ImageError(path + ": arithmetic-coded JPEG of " + std::to_string(width) + " x " +
                             std::to_string(height) + " x " + std::to_string(channels) +
                             " samples exceeds " + std::to_string(limit) +
                             " bytes, the limit for a " + std::to_string(fileBytes) + "-byte file");
        }
    }

    if (onHeader) {
        onHeader(ImageInfo{static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                           static_cast<uint32_t>(channels), 8});
    }
    if (jpegStartC(s) != kJpegOk) {
        if (s->err.pub.msg_code == JERR_NO_BACKING_STORE) {
            throw ImageError(path + ": multi-scan JPEG of " + std::to_string(width) + " x " +
                             std::to_string(height) + " needs more decoder memory than " +
                             std::to_string(s->memoryLimit) + " bytes, the limit for a " +
                             std::to_string(fileBytes) + "-byte file");
        }
        throw ImageError(path + ": corrupt or truncated JPEG: " + s->err.message);
    }
    Image image;
    image.width = static_cast<uint32_t>(width);
    image.height = static_cast<uint32_t>(height);
    image.channels = static_cast<uint32_t>(channels);
    image.bitDepth = 8;
    s->stride = static_cast<size_t>(width * channels);
    const auto rows = static_cast<JDIMENSION>(height);
    JDIMENSION done = 0;
    while (done < rows) {
        JDIMENSION next = std::min<JDIMENSION>(rows, std::max<JDIMENSION>(kJpegFirstRows, 2 * done));
        // A last step of less than a quarter more is taken with this one,
        // rather than as a copy of the nearly whole image.
        if (rows - next < next / 4) next = rows;
        // reserve first: resize alone may take twice the room asked for.
        image.data8.reserve(size_t{next} * s->stride);
        image.data8.resize(size_t{next} * s->stride);
        s->target = image.data8.data();
        s->rowEnd = next;
        if (jpegReadRowsC(s) != kJpegOk) {
            throw ImageError(path + ": corrupt or truncated JPEG: " + s->err.message);
        }
        done = next;
    }
    if (jpegFinishC(s) != kJpegOk) {
        throw ImageError(path + ": corrupt or truncated JPEG: " + s->err.message);
    }
    return image;
}

void writeJpeg(FILE* file, const Image& image, int quality, const std::string& path) {
    auto state = std::make_unique<JpegWriteState>();
    std::memset(state.get(), 0, sizeof(JpegWriteState));
    JpegWriteState* s = state.get();
    s->file = file;
    s->source = image.data8.data();
    s->stride = size_t{image.width} * image.channels;
    s->width = image.width;
    s->height = image.height;
    s->channels = static_cast<int>(image.channels);
    s->quality = quality;
    jpegInstallErrors(&s->err);
    struct Guard {
        JpegWriteState* s;
        ~Guard() { jpeg_destroy_compress(&s->cinfo); }
    } guard{s};
    if (jpegWriteC(s) != kJpegOk) {
        throw ImageError(path + ": cannot write JPEG: " + s->err.message);
    }
}

// ---------------------------------------------------------------- files

// A file created next to the target and renamed over it on commit; removed
// if never committed.
class TempFile {
public:
    explicit TempFile(const std::string& target) : target_(target) {
        static std::atomic<unsigned> counter{0};
        const std::filesystem::path t(target);
        for (int attempt = 0; attempt < 100; ++attempt) {
            const std::string name = "." + t.filename().string() + ".tmp-" +
                                     std::to_string(::getpid()) + "-" +
                                     std::to_string(counter++);
            const std::string candidate = (t.parent_path() / name).string();
            const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd < 0) {
                if (errno == EEXIST) continue;
                throw ImageError(target + ": cannot create a file in its directory: " +
                                 errnoText());
            }
            path_ = candidate;
            file_ = ::fdopen(fd, "wb");
            if (file_ == nullptr) {
                const std::string reason = errnoText();
                ::close(fd);
                ::unlink(path_.c_str());
                throw ImageError(target + ": cannot open a temporary file: " + reason);
            }
            return;
        }
        throw ImageError(target + ": cannot find a free temporary file name");
    }

    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    ~TempFile() {
        if (file_ != nullptr) std::fclose(file_);
        if (!committed_) ::unlink(path_.c_str());
    }

    FILE* file() const { return file_; }

    void commit() {
        const bool flushFailed = std::fflush(file_) != 0 || std::ferror(file_) != 0;
        const std::string flushReason = flushFailed ? errnoText() : std::string();
        const int closed = std::fclose(file_);
        file_ = nullptr;
        if (flushFailed || closed != 0) {
            throw ImageError(target_ + ": write failed: " +
                             (flushFailed ? flushReason : errnoText()));
        }
        if (std::rename(path_.c_str(), target_.c_str()) != 0) {
            throw ImageError(target_ + ": cannot replace the file: " + errnoText());
        }
        committed_ = true;
    }

private:
    std::string target_;
    std::string path_;
    FILE* file_ = nullptr;
    bool committed_ = false;
};

std::string lowerExtension(const std::string& path) {
    std::string ext = std::filesystem::path(path).extension().string();
    for (char& c : ext) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return ext;
}

}  // namespace


void validateImage(const Image& image, const std::string& what) {
    checkSampleCount(image.width, image.height, image.channels, what);
    if (image.bitDepth != 8 && image.bitDepth != 16) {
        throw ImageError(what + ": unsupported bit depth " + std::to_string(image.bitDepth));
    }
    const size_t held = image.bitDepth == 8 ? image.data8.size() : image.data16.size();
    if (held != image.sampleCount()) {
        throw ImageError(what + ": image buffer holds " + std::to_string(held) +
                         " samples, expected " + std::to_string(image.sampleCount()));
    }
}

Format formatFromExtension(const std::string& path) {
    const std::string ext = lowerExtension(path);
    if (ext == ".png") return Format::Png;
    if (ext == ".jpg" || ext == ".jpeg") return Format::Jpeg;
    throw ImageError(path + ": unknown image file extension '" + ext +
                     "' (expected .png, .jpg or .jpeg)");
}

Image readImage(const std::string& path, const HeaderCallback& onHeader) {
    FilePtr file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        throw ImageError(path + ": cannot open: " + errnoText());
    }
    unsigned char signature[8] = {};
    const size_t got = std::fread(signature, 1, sizeof signature, file.get());
    if (got < sizeof signature && std::ferror(file.get())) {
        throw ImageError(path + ": cannot read: " + errnoText());
    }
    if (got == sizeof signature && png_sig_cmp(signature, 0, sizeof signature) == 0) {
        return readPng(file.get(), path, onHeader);
    }
    if (got >= 3 && signature[0] == 0xFF && signature[1] == 0xD8 && signature[2] == 0xFF) {
        return readJpeg(file.get(), path, onHeader);
    }
    throw ImageError(path + ": not a PNG or JPEG file");
}

void writeImage(const std::string& path, const Image& image, const WriteOptions& options) {
    const Format format = formatFromExtension(path);
    validateImage(image, path);
    if (format == Format::Jpeg) {
        if (image.bitDepth != 8 || (image.channels != 1 && image.channels != 3)) {
            throw ImageError(path + ": JPEG holds 8-bit gray or RGB only (got " +
                             std::to_string(image.channels) + " channels, " +
                             std::to_string(image.bitDepth) + " bits)");
        }
        if (options.quality < 1 || options.quality > 100) {
            throw ImageError(path + ": JPEG quality " + std::to_string(options.quality) +
                             " is outside 1..100");
        }
    }
    TempFile temp(path);
    if (format == Format::Png) {
        writePng(temp.file(), image, path);
    } else {
        writeJpeg(temp.file(), image, options.quality, path);
    }
    temp.commit();
}

}  // namespace imageio
