// Times zimg resizing one dimension of a planar image, for compare_peers.py.
//
// The output is cut into one horizontal strip (a band of rows) per thread.
// For a width change each strip is an independent resize of its rows; for a
// height change a strip's graph takes the whole input with an active region
// of the rows that map onto the strip, so that filter taps beyond the strip
// read the real neighbouring rows (--cut cols cuts columns instead). Each
// thread processes its own strip with its own graph and scratch buffer. Output
// buffers are allocated once and written in the warm-up, so the runs time the
// resampling alone.
//
// usage: zimg_harness --width W --height H --out-width W2 --out-height H2
//                     [--planes 1|3] [--type u8|f32] [--threads T] [--runs R]
//                     [--warmup N] [--warmup-ms MS] [--filter bilinear|bicubic|lanczos]
//                     [--taps N] [--cut rows|cols]
// The untimed runs go on past --warmup until they have taken --warmup-ms.
// Prints one JSON object with the times in milliseconds.
#include <zimg.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Shared by buffer starts, row strides and the column cuts, so that a strip's first sample in a
// row lands on a 64-byte boundary.
constexpr size_t kAlign = 64;

[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "zimg_harness: %s\n", message.c_str());
    std::exit(2);
}

// Reads zimg's last error text, which zimg keeps per thread, so it has to run on the thread whose
// call failed. In this program that is the main thread while it builds the graphs.
void check(zimg_error_code_e code, const char* what) {
    if (code == ZIMG_ERROR_SUCCESS) return;
    char text[1024];
    zimg_get_last_error(text, sizeof text);
    fail(std::string(what) + ": " + text);
}

struct AlignedBuffer {
    // std::aligned_alloc wants a size that is a multiple of the alignment, so the request is
    // rounded up: 65 bytes become 128. A request of 0 counts as 1 and yields 64, so a graph that
    // needs no scratch memory still gets a valid pointer.
    explicit AlignedBuffer(size_t bytes)
        : data(static_cast<unsigned char*>(std::aligned_alloc(kAlign, (std::max<size_t>(bytes, 1) + kAlign - 1) / kAlign * kAlign))) {
        if (data == nullptr) fail("out of memory");
    }
    ~AlignedBuffer() { std::free(data); }
    AlignedBuffer(const AlignedBuffer&) = delete;
    AlignedBuffer& operator=(const AlignedBuffer&) = delete;
    unsigned char* data;
};

// Rounds up to the next multiple of kAlign: 1000 becomes 1024, while 1024 stays as it is. Used for
// strides, it keeps every row aligned once the buffer start is.
size_t alignUp(size_t n) { return (n + kAlign - 1) / kAlign * kAlign; }

// What one thread needs for its share of the output. The graph is a plain zimg handle without an
// owner here, so main frees it explicitly; the src and dst descriptors only point into the shared
// plane buffers.
struct Strip {
    zimg_filter_graph* graph = nullptr;
    std::unique_ptr<AlignedBuffer> scratch;
    zimg_image_buffer_const src{};
    zimg_image_buffer dst{};
};

// Runs one job per thread, the calling thread taking job 0, and returns when
// all are done.
class Team {
public:
    // Starts one worker fewer than the thread count, because the caller of run does job 0. The
    // workers start in the constructor body, when the mutex, condition variables and counters
    // declared further down already exist.
    explicit Team(int threads) : jobs_(static_cast<size_t>(threads)) {
        for (int t = 1; t < threads; ++t) workers_.emplace_back([this, t] { loop(t); });
    }
    ~Team() {
        {
            // Raising the generation along with stop_ is what wakes the workers, since their wait
            // looks only at the generation. They then test stop_ before touching job_.
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
            ++generation_;
        }
        start_.notify_all();
        for (std::thread& w : workers_) w.join();
    }
    void run(const std::function<void(int)>& job) {
        {
            // Job, count and generation change under one lock, so a worker that sees the new
            // generation also sees the matching job and count. Only a pointer to the job is kept;
            // that is enough because run returns after the last worker has finished with it.
            std::lock_guard<std::mutex> lock(mutex_);
            job_ = &job;
            pending_ = static_cast<int>(workers_.size());
            ++generation_;
        }
        start_.notify_all();
        job(0);
        std::unique_lock<std::mutex> lock(mutex_);
        // With a single thread there are no workers, pending_ is 0 and this returns at once.
        // Otherwise it holds back the next generation until each worker has finished this one, so
        // no worker can skip a job.
        done_.wait(lock, [this] { return pending_ == 0; });
    }

private:
    void loop(int index) {
        unsigned seen = 0;
        for (;;) {
            const std::function<void(int)>* job = nullptr;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                // Comparing generations instead of relying on the notification covers a worker
                // that was not yet waiting when run signalled, and also spurious wake-ups.
                start_.wait(lock, [&] { return generation_ != seen; });
                seen = generation_;
                if (stop_) return;
                job = job_;
            }
            (*job)(index);
            // The lock is taken again only after the job, so jobs run in parallel. Counting down
            // under it means run cannot miss the notification between testing pending_ and going
            // to sleep.
            std::lock_guard<std::mutex> lock(mutex_);
            if (--pending_ == 0) done_.notify_one();
        }
    }
    std::vector<int> jobs_;
    std::vector<std::thread> workers_;
    std::mutex mutex_;
    std::condition_variable start_, done_;
    const std::function<void(int)>* job_ = nullptr;
    unsigned generation_ = 0;
    int pending_ = 0;
    bool stop_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    unsigned width = 0, height = 0, outWidth = 0, outHeight = 0, planes = 3;
    std::string type = "u8", filter = "bicubic", cut = "rows";
    int threads = 1, runs = 10, warmup = 2;
    double warmupMs = 0, taps = std::nan("");
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Options come strictly in name and value pairs. This test precedes the name lookup, so a
        // last argument without a value is reported as such even if its name is unknown.
        if (i + 1 >= argc) fail("missing value for " + arg);
        const char* v = argv[++i];
        if (arg == "--width") width = static_cast<unsigned>(std::atoi(v));
        else if (arg == "--height") height = static_cast<unsigned>(std::atoi(v));
        else if (arg == "--out-width") outWidth = static_cast<unsigned>(std::atoi(v));
        else if (arg == "--out-height") outHeight = static_cast<unsigned>(std::atoi(v));
        else if (arg == "--planes") planes = static_cast<unsigned>(std::atoi(v));
        else if (arg == "--type") type = v;
        else if (arg == "--threads") threads = std::atoi(v);
        else if (arg == "--runs") runs = std::atoi(v);
        else if (arg == "--warmup") warmup = std::atoi(v);
        else if (arg == "--warmup-ms") warmupMs = std::atof(v);
        else if (arg == "--filter") filter = v;
        else if (arg == "--taps") taps = std::atof(v);
        else if (arg == "--cut") cut = v;
        else fail("unknown option " + arg);
    }
    if (width == 0 || height == 0 || outWidth == 0 || outHeight == 0 || threads < 1 || runs < 1) {
        fail("--width, --height, --out-width, --out-height must be positive");
    }
    if (planes != 1 && planes != 3) fail("--planes must be 1 or 3");
    if (type != "u8" && type != "f32") fail("--type must be u8 or f32");
    // An unchanged width selects the height path, which therefore also handles the case where
    // neither dimension changes.
    const bool vertical = outWidth == width;
    if (!vertical && outHeight != height) fail("resize one dimension only");
    if (cut != "rows" && cut != "cols") fail("--cut must be rows or cols");
    const bool cutColumns = cut == "cols";
    if (cutColumns && !vertical) fail("--cut cols is for a height change");
    const size_t sample = type == "u8" ? 1 : 4;

    // Planar input and output, each row starting on an aligned address.
    const size_t inStride = alignUp(width * sample), outStride = alignUp(outWidth * sample);
    std::vector<std::unique_ptr<AlignedBuffer>> input, output;
    for (unsigned p = 0; p < planes; ++p) {
        input.push_back(std::make_unique<AlignedBuffer>(inStride * height));
        output.push_back(std::make_unique<AlignedBuffer>(outStride * outHeight));
        // Fixed seeds give each plane its own content and give every process the same input,
        // without which output hashes from different strip layouts could not be compared.
        uint32_t state = 12345u + p;
        // Counts samples over the whole stride, so the padding at the end of each row is filled
        // too. The top byte of the state is the sample, scaled to 0..1 for f32.
        for (size_t i = 0; i < inStride * height / sample; ++i) {
            state = state * 1664525u + 1013904223u;
            if (sample == 1) input[p]->data[i] = static_cast<unsigned char>(state >> 24);
            else reinterpret_cast<float*>(input[p]->data)[i] = static_cast<float>(state >> 24) / 255.0f;
        }
    }

    // Strip boundaries along the output: rows, or columns in multiples of the
    // alignment (strip data must start aligned).
    const unsigned cutLength = cutColumns ? width : outHeight;
    // Columns per 64 bytes: 64 for u8 and 16 for f32. Rows need no such grouping because each one
    // already starts aligned.
    const unsigned unit = cutColumns ? static_cast<unsigned>(kAlign / sample) : 1u;
    const unsigned units = (cutLength + unit - 1) / unit;
    // Capping at the number of units keeps every strip non-empty. With 8 threads and 100 u8
    // columns there are 2 units, hence 2 strips, cut at 0, 64 and 100.
    const int strips = std::max(1, std::min<int>(threads, static_cast<int>(units)));
    std::vector<unsigned> cuts(static_cast<size_t>(strips) + 1);
    for (int s = 0; s <= strips; ++s) {
        // Strip s covers cuts[s] up to but excluding cuts[s + 1]. For 1000 u8 columns and 3 strips
        // there are 16 units, so the cuts fall at units 0, 5, 10 and 16, that is at 0, 320, 640
        // and 1024; the minimum brings the last back to 1000.
        cuts[static_cast<size_t>(s)] =
            std::min(cutLength, static_cast<unsigned>(static_cast<uint64_t>(units) * s / strips) * unit);
    }

    zimg_graph_builder_params params;
    zimg_graph_builder_params_default(&params, ZIMG_API_VERSION);
    params.resample_filter = filter == "lanczos"    ? ZIMG_RESIZE_LANCZOS
                             : filter == "bilinear" ? ZIMG_RESIZE_BILINEAR
                                                    : ZIMG_RESIZE_BICUBIC;
    // Left as NaN when --taps is absent, which zimg takes as a request for the filter's default.
    // The other filters ignore --taps.
    if (filter == "lanczos") params.filter_param_a = taps;
    params.cpu_type = ZIMG_CPU_AUTO_64B;

    std::vector<Strip> work(static_cast<size_t>(strips));
    for (int s = 0; s < strips; ++s) {
        const unsigned a = cuts[static_cast<size_t>(s)], b = cuts[static_cast<size_t>(s) + 1];
        zimg_image_format src, dst;
        zimg_image_format_default(&src, ZIMG_API_VERSION);
        zimg_image_format_default(&dst, ZIMG_API_VERSION);
        size_t inOffset = 0, outOffset = 0;
        // A height change leaves columns independent of each other, so a column strip is a
        // complete resize of a narrower image, with the same byte offset on both sides.
        if (cutColumns) {
            src.width = dst.width = b - a;
            src.height = height;
            dst.height = outHeight;
            inOffset = outOffset = a * sample;
        } else if (!vertical) {
            src.width = width;
            dst.width = outWidth;
            src.height = dst.height = b - a;
            inOffset = a * inStride;
            outOffset = a * outStride;
        } else {
            // Maps output rows back to input rows. Going from 1080 to 540 rows in 4 strips, strip
            // 1 has output rows 135 to 270 and an active region with top 270 and height 270. The
            // input offset stays 0 because the graph is given the full image.
            const double scale = static_cast<double>(height) / outHeight;
            src.width = dst.width = width;
            src.height = height;
            src.active_region.top = a * scale;
            src.active_region.height = (b - a) * scale;
            dst.height = b - a;
            outOffset = a * outStride;
        }
        // Source and destination get the same pixel type, range and colour description, which
        // leaves resizing as the only requested change. Three planes are declared RGB so that all
        // have full size, and the matrix has to agree with that family.
        for (zimg_image_format* f : {&src, &dst}) {
            f->pixel_type = sample == 1 ? ZIMG_PIXEL_BYTE : ZIMG_PIXEL_FLOAT;
            f->depth = sample == 1 ? 8 : 32;
            f->pixel_range = ZIMG_RANGE_FULL;
            f->color_family = planes == 3 ? ZIMG_COLOR_RGB : ZIMG_COLOR_GREY;
            if (planes == 3) f->matrix_coefficients = ZIMG_MATRIX_RGB;
        }
        Strip& strip = work[static_cast<size_t>(s)];
        strip.graph = zimg_filter_graph_build(&src, &dst, &params);
        // A failed build returns null rather than a code, so the code is fetched separately,
        // without a text buffer, and check then reads the message.
        if (strip.graph == nullptr) check(zimg_get_last_error(nullptr, 0), "graph");
        size_t scratch = 0;
        check(zimg_filter_graph_get_tmp_size(strip.graph, &scratch), "tmp size");
        strip.scratch = std::make_unique<AlignedBuffer>(scratch);
        strip.src.version = ZIMG_API_VERSION;
        strip.dst.version = ZIMG_API_VERSION;
        for (unsigned p = 0; p < planes; ++p) {
            strip.src.plane[p].data = input[p]->data + inOffset;
            strip.src.plane[p].stride = static_cast<ptrdiff_t>(inStride);
            // This mask tells zimg that the buffer holds the whole plane, so row numbers are used
            // as they are and do not wrap as in a ring of a few lines.
            strip.src.plane[p].mask = ZIMG_BUFFER_MAX;
            strip.dst.plane[p].data = output[p]->data + outOffset;
            strip.dst.plane[p].stride = static_cast<ptrdiff_t>(outStride);
            strip.dst.plane[p].mask = ZIMG_BUFFER_MAX;
        }
    }

    // Sized by strips rather than by --threads, because the job index is used directly as the
    // strip index.
    Team team(strips);
    std::atomic<int> failures{0};
    const std::function<void(int)> job = [&](int s) {
        Strip& strip = work[static_cast<size_t>(s)];
        if (zimg_filter_graph_process(strip.graph, &strip.src, &strip.dst, strip.scratch->data, nullptr,
                                      nullptr, nullptr, nullptr) != ZIMG_ERROR_SUCCESS) {
            // Workers only count failures, atomically since several may fail at once; main reports
            // them after the runs, before any result is printed.
            ++failures;
        }
    };
    const auto once = [&] {
        const auto start = std::chrono::steady_clock::now();
        team.run(job);
        const auto stop = std::chrono::steady_clock::now();
        return std::chrono::duration<double, std::milli>(stop - start).count();
    };
    double untimedMs = 0;
    // Both conditions must be met before timing starts. With --warmup 2 and --warmup-ms 100, runs
    // of 30 ms each are repeated 4 times, as three add up to only 90 ms.
    for (int r = 0; r < warmup || untimedMs < warmupMs; ++r) untimedMs += once();
    std::vector<double> times;
    for (int r = 0; r < runs; ++r) times.push_back(once());
    if (failures.load() != 0) fail("processing failed");
    for (Strip& strip : work) zimg_filter_graph_free(strip.graph);

    // A hash of the output, so that a strip layout can be checked against one strip.
    uint64_t hash = 1469598103934665603u;
    for (unsigned p = 0; p < planes; ++p) {
        for (unsigned y = 0; y < outHeight; ++y) {
            const unsigned char* row = output[p]->data + y * outStride;
            // Stops at the last real sample, leaving out the stride padding, which is not part of
            // the image. The hash depends on byte order, so planes and rows must be visited in the
            // same sequence for every layout.
            for (size_t x = 0; x < outWidth * sample; ++x) hash = (hash ^ row[x]) * 1099511628211u;
        }
    }

    // Sorts a copy, so that times_ms still lists the runs in the order they happened. For 10 runs
    // the median is the mean of sorted[4] and sorted[5].
    std::vector<double> sorted = times;
    std::sort(sorted.begin(), sorted.end());
    const size_t n = sorted.size();
    const double median = n % 2 ? sorted[n / 2] : 0.5 * (sorted[n / 2 - 1] + sorted[n / 2]);
    std::printf("{\"peer\": \"zimg\", \"strips\": %d, \"output_hash\": \"%016llx\", \"median_ms\": %.6g, \"times_ms\": [",
                strips, static_cast<unsigned long long>(hash), median);
    for (size_t i = 0; i < times.size(); ++i) std::printf("%s%.6g", i ? ", " : "", times[i]);
    std::printf("]}\n");
    return 0;
}
