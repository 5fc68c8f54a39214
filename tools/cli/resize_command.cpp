// resizedim resize: reads image files, resizes them with the module through
// the standalone host, and writes the results.
#include <sys/stat.h>
#include <tbb/task_arena.h>
#include <tbb/task_group.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "commands.h"
#include "image_io.h"
#include "memory_budget.h"
#include "module_location.h"
#include "plane_copy.h"
#include "resample_plan.h"
#include "standalone_host.h"
#include "two_pass_resize.h"

namespace cli {

namespace {

constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

void printResizeUsage(std::FILE* stream) {
    std::fputs(
        "usage: resizedim resize IN OUT SIZE [options]\n"
        "       resizedim resize IN... --out-dir DIR SIZE [options]\n"
        "\n"
        "Resizes PNG (8/16-bit gray, gray+alpha, RGB, RGBA) and JPEG files. The output\n"
        "format follows OUT's extension (.png, .jpg, .jpeg); with --out-dir each result\n"
        "keeps its input's file name.\n"
        "\n"
        "SIZE, one of:\n"
        "  --scale S          both dimensions times S (S > 0)\n"
        "  --width W          width W, height keeping the aspect ratio\n"
        "  --height H         height H, width keeping the aspect ratio\n"
        "  --width W --height H   exactly W x H\n"
        "\n"
        "options:\n"
        "  --kernel K         box, triangle, cubic (default), lanczos2 or lanczos3\n"
        "  --no-antialias     do not widen the kernel when shrinking\n"
        "  --quality Q        JPEG quality 1..100 (default 90)\n"
        "  --max-memory MIB   refuse an input whose resize needs more than MIB MiB\n"
        "                     (default: the memory the system has available); a\n"
        "                     batch's files in progress hold no more between them\n"
        "  --out-dir DIR      write each result into the existing directory DIR;\n"
        "                     the files are resized side by side\n"
        "  -h, --help         print this help\n"
        "\n"
        "Images with alpha are resampled with premultiplied colour. Nothing is written\n"
        "for an input that fails; an existing output is replaced only when its new\n"
        "content is complete.\n"
        "\n"
        "Exit status: 0 all written, 1 some input failed, 2 bad usage.\n"
        "The module is found as for resizedim-run; RESIZEDIM_MODULE=PATH overrides.\n",
        stream);
}

struct UsageError {
    std::string message;
};

struct Options {
    std::optional<double> scale;
    std::optional<uint64_t> width, height;
    planner::Kernel kernel = planner::Kernel::Cubic;
    bool antialias = true;
    int quality = 90;
    uint64_t maxMemory = 0;  // bytes; 0: what the system has available
    std::optional<std::string> outDir;
    std::vector<std::string> paths;
};

double parseScale(const std::string& text) {
    errno = 0;
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || errno != 0 || !std::isfinite(value) || value <= 0.0) {
        throw UsageError{"--scale needs a finite number above 0, not '" + text + "'"};
    }
    return value;
}

uint64_t parseLength(const std::string& option, const std::string& text) {
    errno = 0;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text.c_str(), &end, 10);
    if (text.empty() || text[0] == '-' || text[0] == '+' || *end != '\0' || errno != 0 || value == 0) {
        throw UsageError{option + " needs a whole number of pixels above 0, not '" + text + "'"};
    }
    return value;
}

Options parseOptions(int argc, char** argv) {
    Options options;
    bool optionsEnded = false;
    for (int i = 0; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) throw UsageError{arg + " needs a value"};
            return argv[++i];
        };
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            options.paths.push_back(arg);
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "--scale") {
            options.scale = parseScale(value());
        } else if (arg == "--width") {
            options.width = parseLength(arg, value());
        } else if (arg == "--height") {
            options.height = parseLength(arg, value());
        } else if (arg == "--kernel") {
            try {
                options.kernel = planner::parseKernel(value());
            } catch (const planner::PlanError& e) {
                throw UsageError{e.what()};
            }
        } else if (arg == "--no-antialias") {
            options.antialias = false;
        } else if (arg == "--quality") {
            const uint64_t q = parseLength(arg, value());
            if (q > 100) throw UsageError{"--quality must lie in 1..100"};
            options.quality = static_cast<int>(q);
        } else if (arg == "--max-memory") {
            const uint64_t mib = parseLength(arg, value());
            if (mib > (UINT64_MAX >> 20)) throw UsageError{"--max-memory is too large"};
            options.maxMemory = mib << 20;
        } else if (arg == "--out-dir") {
            options.outDir = value();
        } else {
            throw UsageError{"unknown option '" + arg + "'"};
        }
    }
    if (options.scale && (options.width || options.height)) {
        throw UsageError{"give either --scale or --width/--height, not both"};
    }
    if (!options.scale && !options.width && !options.height) {
        throw UsageError{"give the new size: --scale, --width or --height"};
    }
    if (options.outDir) {
        if (options.paths.empty()) throw UsageError{"no input files"};
    } else if (options.paths.size() != 2) {
        throw UsageError{"expected IN OUT (or several inputs with --out-dir DIR)"};
    }
    return options;
}

// Output width and height for an input; throws planner::PlanError when they
// cannot be planned.
std::pair<uint64_t, uint64_t> outputSize(const Options& options, uint64_t width, uint64_t height) {
    for (const auto& length : {options.width, options.height}) {
        if (length && *length > UINT32_MAX) {
            throw planner::PlanError("a length of " + std::to_string(*length) + " pixels is more than an image file holds");
        }
    }
    if (options.scale) {
        return {planner::outputLength(width, *options.scale), planner::outputLength(height, *options.scale)};
    }
    if (options.width && options.height) return {*options.width, *options.height};
    if (options.width) {
        const double ratio = static_cast<double>(*options.width) / static_cast<double>(width);
        return {*options.width, planner::outputLength(height, ratio)};
    }
    const double ratio = static_cast<double>(*options.height) / static_cast<double>(height);
    return {planner::outputLength(width, ratio), *options.height};
}

// Memory the system can still give, from /proc/meminfo; 0 when unknown.
uint64_t availableMemory() {
    std::ifstream meminfo("/proc/meminfo");
    std::string line;
    while (std::getline(meminfo, line)) {
        std::istringstream fields(line);
        std::string key;
        uint64_t kib = 0;
        if (fields >> key >> kib && key == "MemAvailable:") return kib * 1024;
    }
    return 0;
}

std::string sizeText(uint64_t width, uint64_t height) {
    return std::to_string(width) + " x " + std::to_string(height);
}

template <typename T>
standalone::ArrayPtr planesArray(const std::vector<T>& interleaved, const imageio::Image& image) {
    standalone::ArraySpec layout;
    layout.classId = sizeof(T) == 1 ? ovUINT8_CLASS : ovUINT16_CLASS;
    layout.dimensions = {image.width, image.height, image.channels};
    layout.zeroFilled = false;  // every sample is copied in
    const uint64_t pixels = uint64_t{image.width} * image.height;
    if (interleaved.size() != pixels * image.channels) {
        throw std::invalid_argument("the decoded samples do not fill the image");
    }
    standalone::ArrayPtr array = standalone::createArray(layout);
    twopass::copyPlanes(interleaved.data(), array->get_real_data(), pixels, image.channels, sizeof(T),
                        twopass::PlaneCopy::Split);
    return array;
}

template <typename T>
std::vector<T> interleavedSamples(const ovArray* array, uint32_t width, uint32_t height, uint32_t channels) {
    const uint64_t pixels = uint64_t{width} * height;
    std::vector<T> interleaved(pixels * channels);
    twopass::copyPlanes(array->get_real_data(), interleaved.data(), pixels, channels, sizeof(T),
                        twopass::PlaneCopy::Join);
    return interleaved;
}

// The output size of an image of info's size, and the memory its resize
// needs: its arrays, plus the interleaved copies on either side of it.
// Throws, naming the file, where the size cannot be made, the output would
// be larger than an image file may be, or the need is more than available
// (0: not known).
struct Need {
    uint64_t outWidth, outHeight, bytes;
};
Need resizeNeed(const std::string& in, const imageio::ImageInfo& info, const Options& options,
                uint64_t available) {
    Need need{};
    try {
        std::tie(need.outWidth, need.outHeight) = outputSize(options, info.width, info.height);
    } catch (const planner::PlanError& e) {
        throw std::runtime_error(in + ": cannot resize " + sizeText(info.width, info.height) + ": " + e.what());
    }
    const uint64_t channels = info.channels;
    const bool alpha = channels == 2 || channels == 4;
    if (need.outWidth > UINT32_MAX || need.outHeight > UINT32_MAX ||
        need.outWidth * need.outHeight > imageio::kMaxSamples / channels) {
        throw std::runtime_error(in + ": output of " + sizeText(need.outWidth, need.outHeight) +
                                 " pixels is larger than an image file may be");
    }
    const uint64_t elementBytes = info.bitDepth == 16 ? 2 : 1;
    need.bytes = twopass::peakBytes(info.width, info.height, channels, need.outWidth, need.outHeight, elementBytes,
                                    alpha) +
                 (uint64_t{info.width} * info.height + need.outWidth * need.outHeight) * channels * elementBytes * 2;
    if (available != 0 && need.bytes > available) {
        throw std::runtime_error(in + ": resizing to " + sizeText(need.outWidth, need.outHeight) + " needs about " +
                                 std::to_string((need.bytes + (1u << 20) - 1) >> 20) + " MiB, more than the " +
                                 std::to_string(available >> 20) + " MiB " +
                                 (options.maxMemory != 0 ? "allowed" : "of memory available"));
    }
    return need;
}

// The memory an input's resize may take: --max-memory, else what the
// system has available (0: not known).
uint64_t memoryAllowed(const Options& options) {
    return options.maxMemory != 0 ? options.maxMemory : availableMemory();
}

// Ends a header's read (see headerNeed); not a std::exception, so that no
// handler of errors takes it.
struct HeaderRead {};

// What an input's resize needs, from its header alone; throws as readImage
// and resizeNeed do.
Need headerNeed(const std::string& in, const std::string& out, const Options& options, uint64_t available) {
    imageio::formatFromExtension(out);
    Need need{};
    try {
        imageio::readImage(in, [&](const imageio::ImageInfo& info) {
            need = resizeNeed(in, info, options, available);
            throw HeaderRead{};
        });
    } catch (const HeaderRead&) {
    }
    return need;
}

// Resizes one file; throws std::exception with a message naming the file.
// The size and memory checks take the header's figures, before the samples
// are decoded; available is the memory the resize may take (0: not known).
void resizeFile(orvFunctionType module, const std::string& in, const std::string& out, const Options& options,
                uint64_t available) {
    imageio::formatFromExtension(out);  // refuse an unknown output type before any work
    Need need{};
    const imageio::Image image = imageio::readImage(
        in, [&](const imageio::ImageInfo& info) { need = resizeNeed(in, info, options, available); });
    const uint64_t outWidth = need.outWidth, outHeight = need.outHeight;
    const bool alpha = image.channels == 2 || image.channels == 4;

    standalone::ArrayPtr planes =
        image.bitDepth == 16 ? planesArray(image.data16, image) : planesArray(image.data8, image);
    const twopass::ResizeOptions resizeOptions{options.kernel, options.antialias};
    standalone::ArrayPtr resized;
    try {
        resized = alpha ? twopass::resizePremultiplied(module, planes.get(), outWidth, outHeight, resizeOptions)
                        : twopass::resize(module, planes.get(), outWidth, outHeight, resizeOptions);
    } catch (const standalone::HostError& e) {
        throw std::runtime_error(in + ": " + e.identifier() + ": " + e.message());
    } catch (const planner::PlanError& e) {
        throw std::runtime_error(in + ": cannot resize " + sizeText(image.width, image.height) + ": " + e.what());
    }
    planes.reset();

    imageio::Image result;
    result.width = static_cast<uint32_t>(outWidth);
    result.height = static_cast<uint32_t>(outHeight);
    result.channels = image.channels;
    result.bitDepth = image.bitDepth;
    if (image.bitDepth == 16) {
        result.data16 = interleavedSamples<uint16_t>(resized.get(), result.width, result.height, result.channels);
    } else {
        result.data8 = interleavedSamples<uint8_t>(resized.get(), result.width, result.height, result.channels);
    }
    resized.reset();
    imageio::WriteOptions writeOptions;
    writeOptions.quality = options.quality;
    imageio::writeImage(out, result, writeOptions);
}

std::string baseName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool isDirectory(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The progress line is drawn on a terminal only, and cleared before any other output.
class Progress {
public:
    Progress(size_t total, bool shown) : total_(total), shown_(shown) {}
    void show(size_t done, const std::string& name) {
        if (!shown_) return;
        std::fprintf(stderr, "\r\033[Kresizedim: [%zu/%zu] %s", done, total_, name.c_str());
        std::fflush(stderr);
        drawn_ = true;
    }
    void clear() {
        if (!drawn_) return;
        std::fputs("\r\033[K", stderr);
        drawn_ = false;
    }

private:
    size_t total_;
    bool shown_;
    bool drawn_ = false;
};

}  // namespace

int resizeCommand(int argc, char** argv) {
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0) break;
        if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) {
            printResizeUsage(stdout);
            return 0;
        }
    }
    Options options;
    std::vector<std::pair<std::string, std::string>> jobs;  // input, output
    try {
        options = parseOptions(argc, argv);
        if (options.outDir) {
            if (!isDirectory(*options.outDir)) {
                throw UsageError{"output directory '" + *options.outDir + "' does not exist or is not a directory"};
            }
            std::map<std::string, std::string> claimed;  // output -> input
            for (const std::string& in : options.paths) {
                const std::string out = *options.outDir + "/" + baseName(in);
                const auto [it, fresh] = claimed.emplace(out, in);
                if (!fresh) throw UsageError{"'" + in + "' and '" + it->second + "' would both write " + out};
                jobs.emplace_back(in, out);
            }
        } else {
            jobs.emplace_back(options.paths[0], options.paths[1]);
        }
    } catch (const UsageError& e) {
        std::fprintf(stderr, "resizedim resize: %s\n", e.message.c_str());
        std::fputs("Run 'resizedim resize --help' for usage.\n", stderr);
        return kExitUsage;
    }

    orvFunctionType module = nullptr;
    try {
        module = loadModule();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "resizedim resize: %s\n", e.what());
        return kExitFailed;
    }

    Progress progress(jobs.size(), options.outDir.has_value() && ::isatty(STDERR_FILENO) == 1);
    size_t failed = 0;
    // The files are resized side by side, a task each: their decoding and
    // encoding run on one thread apiece, so one file after another left most
    // cores idle (15 PNG files of 3840 x 2160 halved on 15 cores: 12.0 s one
    // after another, 1.04 s side by side; as JPEG files 0.47 s and 0.13 s).
    // This thread reads each file's header, holds what its resize needs from
    // the budget and hands the file to a task, which gives the memory back
    // when its output is written. Each file's resize is isolated, so that a
    // thread waiting in it for its passes never takes up a whole other file
    // meanwhile.
    const uint64_t allowed = memoryAllowed(options);
    MemoryBudget budget(allowed);
    // The progress line counts the files finished: files in progress are
    // many, and the last one started says little of how far the batch is.
    std::mutex report;  // the progress line and the messages
    size_t finished = 0;
    const auto finish = [&](size_t i, const std::exception* error) {
        std::lock_guard<std::mutex> lock(report);
        if (error != nullptr) {
            progress.clear();
            std::fprintf(stderr, "resizedim resize: %s\n", error->what());
            ++failed;
        }
        progress.show(++finished, jobs[i].first);
    };
    tbb::task_group tasks;
    for (size_t i = 0; i < jobs.size(); ++i) {
        uint64_t held = 0;
        try {
            held = allowed != 0 ? headerNeed(jobs[i].first, jobs[i].second, options, allowed).bytes : 0;
        } catch (const std::exception& e) {
            finish(i, &e);
            continue;
        }
        // Where the file does not fit beside those in progress, this thread
        // helps them finish first: on a pool of one thread it is the only
        // one that can.
        while (held != 0 && !budget.tryAcquire(held)) tasks.wait();
        tasks.run([&, i, held] {
            try {
                tbb::this_task_arena::isolate(
                    [&] { resizeFile(module, jobs[i].first, jobs[i].second, options, allowed); });
                finish(i, nullptr);
            } catch (const std::exception& e) {
                finish(i, &e);
            }
            if (held != 0) budget.release(held);
        });
    }
    tasks.wait();
    progress.clear();
    if (options.outDir && jobs.size() > 1 && failed > 0) {
        std::fprintf(stderr, "resizedim resize: %zu of %zu inputs failed\n", failed, jobs.size());
    }
    return failed == 0 ? 0 : kExitFailed;
}

}  // namespace cli
