// Times libvips resizing one dimension of an interleaved in-memory image, for
// compare_peers.py. Shrinking uses reducev or reduceh with the cubic kernel;
// enlarging uses resize with the cubic kernel. The operation cache is off, so
// every run computes; each run renders the whole result into a new memory
// buffer, as a caller would receive it, using --threads worker threads.
//
// usage: vips_harness --width W --height H --out-width W2 --out-height H2
//                     [--bands B] [--type u8|f32|f64] [--threads T]
//                     [--runs R] [--warmup N] [--warmup-ms MS]
// The untimed runs go on past --warmup until they have taken --warmup-ms.
// Prints one JSON object with the times in milliseconds.
#include <vips/vips.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "vips_harness: %s (%s)\n", message.c_str(), vips_error_buffer());
    std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
    if (VIPS_INIT(argv[0]) != 0) fail("cannot start libvips");
    int width = 0, height = 0, outWidth = 0, outHeight = 0, bands = 3, threads = 1, runs = 10, warmup = 2;
    double warmupMs = 0;
    std::string type = "u8";
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc) fail("missing value for " + arg);
        const char* v = argv[++i];
        if (arg == "--width") width = std::atoi(v);
        else if (arg == "--height") height = std::atoi(v);
        else if (arg == "--out-width") outWidth = std::atoi(v);
        else if (arg == "--out-height") outHeight = std::atoi(v);
        else if (arg == "--bands") bands = std::atoi(v);
        else if (arg == "--type") type = v;
        else if (arg == "--threads") threads = std::atoi(v);
        else if (arg == "--runs") runs = std::atoi(v);
        else if (arg == "--warmup") warmup = std::atoi(v);
        else if (arg == "--warmup-ms") warmupMs = std::atof(v);
        else fail("unknown option " + arg);
    }
    if (width <= 0 || height <= 0 || outWidth <= 0 || outHeight <= 0 || bands <= 0 || threads < 1 || runs < 1) {
        fail("sizes, bands, threads and runs must be positive");
    }
    const bool vertical = outWidth == width;
    if (!vertical && outHeight != height) fail("resize one dimension only");
    VipsBandFormat format = VIPS_FORMAT_UCHAR;
    size_t sample = 1;
    if (type == "f32") {
        format = VIPS_FORMAT_FLOAT;
        sample = 4;
    } else if (type == "f64") {
        format = VIPS_FORMAT_DOUBLE;
        sample = 8;
    } else if (type != "u8") {
        fail("--type must be u8, f32 or f64");
    }

    vips_concurrency_set(threads);
    vips_cache_set_max(0);

    const size_t count = static_cast<size_t>(width) * height * bands;
    std::vector<unsigned char> pixels(count * sample);
    uint32_t state = 12345u;
    for (size_t i = 0; i < count; ++i) {
        state = state * 1664525u + 1013904223u;
        const unsigned value = state >> 24;
        if (sample == 1) pixels[i] = static_cast<unsigned char>(value);
        else if (sample == 4) reinterpret_cast<float*>(pixels.data())[i] = static_cast<float>(value);
        else reinterpret_cast<double*>(pixels.data())[i] = static_cast<double>(value);
    }
    VipsImage* in = vips_image_new_from_memory(pixels.data(), pixels.size(), width, height, bands, format);
    if (in == nullptr) fail("cannot wrap the input");

    const double vscale = static_cast<double>(outHeight) / height;
    const double hscale = static_cast<double>(outWidth) / width;
    bool first = true;
    const auto once = [&] {
        const auto start = std::chrono::steady_clock::now();
        VipsImage* out = nullptr;
        int status = 0;
        if (vertical && vscale < 1.0) {
            status = vips_reducev(in, &out, 1.0 / vscale, "kernel", VIPS_KERNEL_CUBIC, nullptr);
        } else if (!vertical && hscale < 1.0) {
            status = vips_reduceh(in, &out, 1.0 / hscale, "kernel", VIPS_KERNEL_CUBIC, nullptr);
        } else {
            status = vips_resize(in, &out, hscale, "vscale", vscale, "kernel", VIPS_KERNEL_CUBIC, nullptr);
        }
        if (status != 0) fail("resize failed");
        size_t bytes = 0;
        void* result = vips_image_write_to_memory(out, &bytes);
        const auto stop = std::chrono::steady_clock::now();
        if (result == nullptr) fail("render failed");
        if (first && (vips_image_get_width(out) != outWidth || vips_image_get_height(out) != outHeight)) {
            fail("unexpected output size " + std::to_string(vips_image_get_width(out)) + "x" +
                 std::to_string(vips_image_get_height(out)));
        }
        first = false;
        g_free(result);
        g_object_unref(out);
        return std::chrono::duration<double, std::milli>(stop - start).count();
    };
    double untimedMs = 0;
    for (int r = 0; r < warmup || untimedMs < warmupMs; ++r) untimedMs += once();
    std::vector<double> times;
    for (int r = 0; r < runs; ++r) times.push_back(once());
    g_object_unref(in);

    std::vector<double> sorted = times;
    std::sort(sorted.begin(), sorted.end());
    const size_t n = sorted.size();
    const double median = n % 2 ? sorted[n / 2] : 0.5 * (sorted[n / 2 - 1] + sorted[n / 2]);
    std::printf("{\"peer\": \"vips\", \"median_ms\": %.6g, \"times_ms\": [", median);
    for (size_t i = 0; i < times.size(); ++i) std::printf("%s%.6g", i ? ", " : "", times[i]);
    std::printf("]}\n");
    vips_shutdown();
    return 0;
}
