// machine_limits: what this machine can do at best, as a yardstick for the
// resampling times.
//
//   compute  multiply-add pairs of doubles per second: one vector multiply and
//            one separate vector add per pair (no fused multiply-add, as the
//            kernels are built), at the widest vector width the CPU and OS
//            support (AVX-512, AVX2, else SSE2 on x86-64; scalar elsewhere).
//            Each thread runs independent chains acc = acc * m + c; with
//            kAccumulators chains the multiply and add pipes stay busy despite
//            their latency. Pairs count lanes x vector multiplies.
//   memory   bytes per second for reading one buffer once and writing another
//            once, with ordinary stores as a kernel writes its output; sized by
//            default like W4 (3840 x 2160 x 3 doubles in, half of it out). The
//            N threads of a task_arena each take one of N equal static chunks
//            of both buffers, after both buffers have been touched once.
//
// Both are measured on --threads N threads (default: all) and on one thread,
// each as the median and the minimum of --runs timed runs after --warmup.
#include <tbb/blocked_range.h>
#include <tbb/global_control.h>
#include <tbb/info.h>
#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include <sys/mman.h>

#include "bench_report.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

using benchreport::cpuName;
using benchreport::jsonString;
using benchreport::number;
using benchreport::parseCount;
using benchreport::parseSmall;
using benchreport::Summary;
using benchreport::summarise;
using benchreport::UsageError;

constexpr int kExitUsage = 2;

// Independent chains per thread. A chain does a multiply then an add that
// waits for it; 12 of them cover the latency of both on two multiply and two
// add pipes, and leave registers for the constants with 16 vector registers.
constexpr int kAccumulators = 12;

// acc = acc * scale + offset settles at 1 and stays there: no overflow and no
// subnormal numbers, whatever the number of iterations. Read through volatile
// so the compiler cannot work the chains out ahead of time.
volatile double chainScale = 0.75;
volatile double chainOffset = 0.25;

void printUsage(std::FILE* stream) {
    std::fputs(
        "usage: machine_limits [options]\n"
        "\n"
        "Measures the machine's compute limit (multiply-add pairs of doubles per second,\n"
        "multiply and add separate, widest vector width supported) and memory limit\n"
        "(bytes per second reading one buffer once and writing another once), on N\n"
        "threads and on one thread.\n"
        "\n"
        "  --threads N        N threads (default: all the machine's)\n"
        "  --read-bytes B     bytes read (default 199065600: 3840 x 2160 x 3 doubles)\n"
        "  --write-bytes B    bytes written (default 99532800: half of that)\n"
        "  --iterations N     chain steps per thread in a compute run (default 16777216)\n"
        "  --vector V         use width V instead of the widest: avx512, avx2, sse2, scalar\n"
        "  --runs N           timed runs of each measurement (default 15)\n"
        "  --warmup N         untimed runs before them (default 2)\n"
        "  --json             print one JSON object instead of the report\n"
        "  -h, --help         print this help\n"
        "\n"
        "Sizes are rounded up to whole 64-byte lines. Each figure is the median of the\n"
        "runs; the best is from the fastest run.\n",
        stream);
}

// ------------------------------------------------------------------ compute

// Each returns the sum of its chains so the work cannot be dropped.
double computeScalar(uint64_t iterations) {
    const double scale = chainScale;
    const double offset = chainOffset;
    double acc[kAccumulators];
    for (int k = 0; k < kAccumulators; ++k) acc[k] = 1.0 + 0.001 * k;
    for (uint64_t i = 0; i < iterations; ++i) {
#pragma GCC unroll 16
        for (int k = 0; k < kAccumulators; ++k) acc[k] = acc[k] * scale + offset;
    }
    double sum = 0;
    for (const double a : acc) sum += a;
    return sum;
}

#if defined(__x86_64__)
double computeSse2(uint64_t iterations) {
    const __m128d scale = _mm_set1_pd(chainScale);
    const __m128d offset = _mm_set1_pd(chainOffset);
    __m128d acc[kAccumulators];
    for (int k = 0; k < kAccumulators; ++k) acc[k] = _mm_set1_pd(1.0 + 0.001 * k);
    for (uint64_t i = 0; i < iterations; ++i) {
#pragma GCC unroll 16
        for (int k = 0; k < kAccumulators; ++k) acc[k] = _mm_add_pd(_mm_mul_pd(acc[k], scale), offset);
    }
    double lanes[2];
    double sum = 0;
    for (const __m128d a : acc) {
        _mm_storeu_pd(lanes, a);
        sum += lanes[0] + lanes[1];
    }
    return sum;
}

__attribute__((target("avx2"))) double computeAvx2(uint64_t iterations) {
    const __m256d scale = _mm256_set1_pd(chainScale);
    const __m256d offset = _mm256_set1_pd(chainOffset);
    __m256d acc[kAccumulators];
    for (int k = 0; k < kAccumulators; ++k) acc[k] = _mm256_set1_pd(1.0 + 0.001 * k);
    for (uint64_t i = 0; i < iterations; ++i) {
#pragma GCC unroll 16
        for (int k = 0; k < kAccumulators; ++k) {
            acc[k] = _mm256_add_pd(_mm256_mul_pd(acc[k], scale), offset);
        }
    }
    double lanes[4];
    double sum = 0;
    for (const __m256d a : acc) {
        _mm256_storeu_pd(lanes, a);
        for (const double l : lanes) sum += l;
    }
    return sum;
}

__attribute__((target("avx512f"))) double computeAvx512(uint64_t iterations) {
    const __m512d scale = _mm512_set1_pd(chainScale);
    const __m512d offset = _mm512_set1_pd(chainOffset);
    __m512d acc[kAccumulators];
    for (int k = 0; k < kAccumulators; ++k) acc[k] = _mm512_set1_pd(1.0 + 0.001 * k);
    for (uint64_t i = 0; i < iterations; ++i) {
#pragma GCC unroll 16
        for (int k = 0; k < kAccumulators; ++k) {
            acc[k] = _mm512_add_pd(_mm512_mul_pd(acc[k], scale), offset);
        }
    }
    double lanes[8];
    double sum = 0;
    for (const __m512d a : acc) {
        _mm512_storeu_pd(lanes, a);
        for (const double l : lanes) sum += l;
    }
    return sum;
}
#endif

struct ComputeKernel {
    const char* name;
    int lanes;
    double (*run)(uint64_t iterations);
};

// Widest first. __builtin_cpu_supports reports AVX and AVX-512 only when the
// OS also saves their registers.
std::vector<ComputeKernel> supportedKernels() {
    std::vector<ComputeKernel> kernels;
#if defined(__x86_64__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f")) kernels.push_back({"avx512", 8, computeAvx512});
    if (__builtin_cpu_supports("avx2")) kernels.push_back({"avx2", 4, computeAvx2});
    kernels.push_back({"sse2", 2, computeSse2});
#endif
    kernels.push_back({"scalar", 1, computeScalar});
    return kernels;
}

// ------------------------------------------------------------------- memory

// Page-backed memory, advised for huge pages as the standalone host does for
// large arrays.
class Buffer {
public:
    explicit Buffer(size_t bytes) : bytes_(bytes) {
        constexpr size_t kAlign = size_t{2} << 20;
        const size_t rounded = std::max<size_t>((bytes_ + kAlign - 1) / kAlign * kAlign, kAlign);
        data_ = static_cast<uint64_t*>(std::aligned_alloc(kAlign, rounded));
        if (data_ == nullptr) throw std::bad_alloc();
#if defined(MADV_HUGEPAGE)
        ::madvise(data_, rounded, MADV_HUGEPAGE);
#endif
    }
    ~Buffer() { std::free(data_); }
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
    uint64_t* words() { return data_; }
    size_t bytes() const { return bytes_; }

private:
    size_t bytes_;
    uint64_t* data_;
};

constexpr size_t kLineWords = 8;  // 64 bytes

// [first, last) words of chunk t of n over a buffer of `words` words, cut at
// whole lines.
struct Range {
    size_t first, last;
};

Range chunkOf(size_t words, int t, int n) {
    const size_t lines = words / kLineWords;
    const auto cut = [&](int i) {
        return lines * static_cast<size_t>(i) / static_cast<size_t>(n) * kLineWords;
    };
    return {cut(t), cut(t + 1)};
}

// Reads in[r] once and writes out[w] once, stepping through both together in
// proportion, as a kernel reads its input while it writes its output. Each
// step's stores depend on the step's sum, so the reads cannot be dropped, and
// the stored values vary, so the compiler emits plain vector stores rather
// than a memset (which may use non-temporal stores on large blocks).
uint64_t readWriteChunk(const uint64_t* in, Range r, uint64_t* out, Range w) {
    constexpr size_t kStepWords = 4096;  // 32 KiB of input per step
    const size_t readWords = r.last - r.first;
    const size_t writeWords = w.last - w.first;
    const size_t steps = std::max<size_t>(1, (std::max(readWords, writeWords) + kStepWords - 1) / kStepWords);
    uint64_t total = 0;
    for (size_t s = 0; s < steps; ++s) {
        const size_t readFirst = r.first + readWords * s / steps;
        const size_t readLast = r.first + readWords * (s + 1) / steps;
        uint64_t sum = total;
        for (size_t i = readFirst; i < readLast; ++i) sum += in[i];
        const size_t writeFirst = w.first + writeWords * s / steps;
        const size_t writeLast = w.first + writeWords * (s + 1) / steps;
        for (size_t i = writeFirst; i < writeLast; ++i) out[i] = sum + i;
        total = sum;
    }
    return total;
}

// ------------------------------------------------------------------- timing

// Runs body(t) for t in [0, threads) as one static chunk per thread of a
// task_arena of that many threads, warmup + runs times; times the timed runs.
template <typename Body>
Summary timeChunks(tbb::task_arena& arena, int threads, int warmup, int runs, const Body& body) {
    std::vector<double> times;
    for (int i = 0; i < warmup + runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        arena.execute([&] {
            tbb::parallel_for(
                tbb::blocked_range<int>(0, threads, 1),
                [&](const tbb::blocked_range<int>& range) {
                    for (int t = range.begin(); t < range.end(); ++t) body(t);
                },
                tbb::static_partitioner());
        });
        const auto stop = std::chrono::steady_clock::now();
        if (i >= warmup) times.push_back(std::chrono::duration<double, std::milli>(stop - start).count());
    }
    return summarise(times);
}

struct Options {
    int threads = 0;  // 0: all
    uint64_t readBytes = 199065600, writeBytes = 99532800;
    uint64_t iterations = uint64_t{1} << 24;
    std::string vector;
    int runs = 15;
    int warmup = 2;
    bool json = false;
};

struct Measured {
    int threads;
    Summary compute, memory;
    double pairs, bytes;  // per run, over all threads
};

// Results of the work, kept so the compiler cannot drop it.
volatile double computeSink;
volatile uint64_t memorySink;

Measured measure(const Options& o, const ComputeKernel& kernel, int threads, Buffer& in, Buffer& out) {
    tbb::task_arena arena(threads);
    std::vector<double> computeResults(static_cast<size_t>(threads));
    std::vector<uint64_t> memoryResults(static_cast<size_t>(threads));
    Measured m;
    m.threads = threads;
    m.compute = timeChunks(arena, threads, o.warmup, o.runs, [&](int t) {
        computeResults[static_cast<size_t>(t)] = kernel.run(o.iterations);
    });
    const size_t inWords = in.bytes() / sizeof(uint64_t);
    const size_t outWords = out.bytes() / sizeof(uint64_t);
    m.memory = timeChunks(arena, threads, o.warmup, o.runs, [&](int t) {
        memoryResults[static_cast<size_t>(t)] = readWriteChunk(
            in.words(), chunkOf(inWords, t, threads), out.words(), chunkOf(outWords, t, threads));
    });
    double c = 0;
    for (const double v : computeResults) c += v;
    computeSink = c;
    uint64_t s = 0;
    for (const uint64_t v : memoryResults) s += v;
    memorySink = s;
    m.pairs = static_cast<double>(threads) * static_cast<double>(o.iterations) * kAccumulators *
              kernel.lanes;
    m.bytes = static_cast<double>(in.bytes() + out.bytes());
    return m;
}

// Both buffers touched once, in the chunks the measurement uses, so their
// pages are present before anything is timed.
void touch(Buffer& in, Buffer& out, int threads) {
    tbb::task_arena arena(threads);
    const size_t inWords = in.bytes() / sizeof(uint64_t);
    const size_t outWords = out.bytes() / sizeof(uint64_t);
    arena.execute([&] {
        tbb::parallel_for(
            tbb::blocked_range<int>(0, threads, 1),
            [&](const tbb::blocked_range<int>& range) {
                for (int t = range.begin(); t < range.end(); ++t) {
                    const Range r = chunkOf(inWords, t, threads);
                    for (size_t i = r.first; i < r.last; ++i) in.words()[i] = i * 0x9E3779B97F4A7C15ull;
                    const Range w = chunkOf(outWords, t, threads);
                    std::memset(out.words() + w.first, 0, (w.last - w.first) * sizeof(uint64_t));
                }
            },
            tbb::static_partitioner());
    });
}

// ------------------------------------------------------------------- report

Options parseOptions(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::string inlineValue;
        bool hasInline = false;
        if (const size_t eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            inlineValue = arg.substr(eq + 1);
            hasInline = true;
            arg.resize(eq);
        }
        auto value = [&]() -> std::string {
            if (hasInline) return inlineValue;
            if (i + 1 >= argc) throw UsageError{arg + " needs a value"};
            return argv[++i];
        };
        if (arg == "--threads") {
            o.threads = parseSmall(arg, value(), 1);
        } else if (arg == "--read-bytes") {
            o.readBytes = parseCount(arg, value(), 0);
        } else if (arg == "--write-bytes") {
            o.writeBytes = parseCount(arg, value(), 0);
        } else if (arg == "--iterations") {
            o.iterations = parseCount(arg, value(), 1);
        } else if (arg == "--vector") {
            o.vector = value();
        } else if (arg == "--runs") {
            o.runs = parseSmall(arg, value(), 1);
        } else if (arg == "--warmup") {
            o.warmup = parseSmall(arg, value(), 0);
        } else if (arg == "--json" && !hasInline) {
            o.json = true;
        } else {
            throw UsageError{std::string("unknown option '") + argv[i] + "'"};
        }
    }
    if (o.readBytes + o.writeBytes == 0) throw UsageError{"nothing to read or write"};
    return o;
}

// amount per second from the median run and from the fastest.
std::string summaryJson(const Summary& s, const char* rateName, double amount) {
    std::ostringstream out;
    out << "{\"runs_ms\": [";
    for (size_t i = 0; i < s.runsMs.size(); ++i) out << (i ? ", " : "") << number(s.runsMs[i]);
    out << "], \"median_ms\": " << number(s.medianMs) << ", \"min_ms\": " << number(s.minMs)
        << ", \"" << rateName << "\": " << number(amount / (s.medianMs / 1e3)) << ", \""
        << rateName << "_best\": " << number(amount / (s.minMs / 1e3)) << "}";
    return out.str();
}

int run(const Options& o) {
    const std::vector<ComputeKernel> kernels = supportedKernels();
    ComputeKernel kernel = kernels.front();
    if (!o.vector.empty()) {
        const auto found = std::find_if(kernels.begin(), kernels.end(),
                                        [&](const ComputeKernel& k) { return o.vector == k.name; });
        if (found == kernels.end()) throw UsageError{"vector width '" + o.vector + "' is not supported here"};
        kernel = *found;
    }
    const int hardware = tbb::info::default_concurrency();
    const int threads = o.threads > 0 ? o.threads : hardware;
    // The arenas below may ask for more threads than the default limit.
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism,
                              static_cast<size_t>(std::max(threads, hardware)));

    const auto lineBytes = [](uint64_t bytes) { return (bytes + 63) / 64 * 64; };
    Buffer in(lineBytes(o.readBytes));
    Buffer out(lineBytes(o.writeBytes));
    touch(in, out, threads);

    std::vector<Measured> results;
    results.push_back(measure(o, kernel, threads, in, out));
    if (threads != 1) results.insert(results.begin(), measure(o, kernel, 1, in, out));

    if (o.json) {
        std::ostringstream s;
        s << "{\"cpu\": " << jsonString(cpuName()) << ", \"hardware_threads\": " << hardware
          << ", \"vector\": " << jsonString(kernel.name) << ", \"lanes\": " << kernel.lanes
          << ", \"accumulators\": " << kAccumulators << ", \"iterations\": " << o.iterations
          << ", \"read_bytes\": " << in.bytes() << ", \"write_bytes\": " << out.bytes()
          << ", \"runs\": " << o.runs << ", \"warmup\": " << o.warmup << ", \"by_threads\": [";
        for (size_t i = 0; i < results.size(); ++i) {
            const Measured& m = results[i];
            s << (i ? ", " : "") << "{\"threads\": " << m.threads
              << ", \"pairs_per_run\": " << number(m.pairs)
              << ", \"compute\": " << summaryJson(m.compute, "pairs_per_s", m.pairs)
              << ", \"memory\": " << summaryJson(m.memory, "bytes_per_s", m.bytes) << "}";
        }
        s << "]}\n";
        std::fputs(s.str().c_str(), stdout);
        return 0;
    }

    std::printf("cpu: %s, %d hardware threads\n", cpuName().c_str(), hardware);
    std::printf("compute: %s (%d doubles), %d chains of one multiply and one add per thread, "
                "%llu steps each\n",
                kernel.name, kernel.lanes, kAccumulators,
                static_cast<unsigned long long>(o.iterations));
    std::printf("memory: read %zu bytes once, write %zu bytes once, ordinary stores\n", in.bytes(),
                out.bytes());
    std::printf("%d timed runs after %d warm-up; median (best)\n\n", o.runs, o.warmup);
    std::printf("threads   compute Gpairs/s         memory GB/s\n");
    for (const Measured& m : results) {
        std::printf("%7d   %8.1f (%8.1f)   %7.2f (%7.2f)\n", m.threads,
                    m.pairs / 1e9 / (m.compute.medianMs / 1e3), m.pairs / 1e9 / (m.compute.minMs / 1e3),
                    m.bytes / 1e9 / (m.memory.medianMs / 1e3), m.bytes / 1e9 / (m.memory.minMs / 1e3));
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            printUsage(stdout);
            return 0;
        }
    }
    try {
        return run(parseOptions(argc, argv));
    } catch (const UsageError& e) {
        std::fprintf(stderr, "machine_limits: %s\n", e.message.c_str());
        printUsage(stderr);
        return kExitUsage;
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "machine_limits: out of memory for the buffers\n");
        return 1;
    }
}
