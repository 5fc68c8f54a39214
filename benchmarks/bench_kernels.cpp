// Kernel-level benchmarks: the resampling drivers called directly on buffers
// whose pages are already present, so that only the resampling pass is timed.
//
// Groups (all with 5 repetitions, real time, aggregates only):
//   workload/W1..W5   the reference workloads (see benchmarks/README.md)
//   size/dimD/N       N x N x 3 uint8 halved along dim D with 10 taps, N from
//                     256 to 4096; 8192 and 16384 with --resizedim_large
//   threads/W1|W2/T   W1 and W2 on T threads, 1 up to all
//   type/dimD/T       each element type on 1920 x 1080 x 3 halved
//   taps/dimD/K       K taps, 2 to 40, on 1920 x 1080 x 3 halved
//   shape/...         narrow and tall thin images
//   once/...          calls that do not repeat the one before: two tables
//                     whose first weights differ in their last bit, in turn,
//                     so that no call finds the tables it keeps (see
//                     kept_tables.h) and each makes its own
//   path/P/W1..W5     the workloads on one thread on each kernel path P that
//                     this machine supports (scalar, avx2, avx512)
// Counters: MP/s counts source rows x cols per second, Gpairs/s output
// samples x taps (one multiply and one add each) per second.
#include <benchmark/benchmark.h>
#include <sys/mman.h>
#include <tbb/global_control.h>
#include <tbb/info.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench_report.h"
#include "kernel_path.h"
#include "resize_cols.h"
#include "resize_rows.h"

namespace {

// Page-backed memory, advised for huge pages as the standalone host does for
// large arrays.
class Buffer {
public:
    explicit Buffer(size_t bytes) : bytes_(std::max<size_t>(bytes, 64)) {
        constexpr size_t kAlign = size_t{2} << 20;
        const size_t rounded = (bytes_ + kAlign - 1) / kAlign * kAlign;
        data_ = std::aligned_alloc(kAlign, rounded);
        if (data_ == nullptr) throw std::bad_alloc();
#if defined(MADV_HUGEPAGE)
        ::madvise(data_, rounded, MADV_HUGEPAGE);
#endif
        std::memset(data_, 0, bytes_);
    }
    ~Buffer() { std::free(data_); }
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
    template <typename T> T* as() { return static_cast<T*>(data_); }

private:
    size_t bytes_;
    void* data_;
};

struct Workload {
    uint64_t rows, cols, planes;
    int dim;
    uint64_t out, taps;
};

// taps weights of a bell on the inputs nearest each output sample's centre,
// edges repeated (as resizedim bench makes them); indices as the drivers take
// them (0-based, times inRows for dim 2).
struct Table {
    std::vector<double> weights;
    std::vector<uint64_t> indices;
};

Table makeTable(const Workload& w) {
    const uint64_t inLength = w.dim == 1 ? w.rows : w.cols;
    const uint64_t stride = w.dim == 1 ? 1 : w.rows;
    const benchreport::TapPlan plan = benchreport::tapPlan(inLength, w.out, w.taps, false);
    Table t;
    t.weights = plan.weights;
    t.indices.resize(plan.positions.size());
    for (size_t e = 0; e < plan.positions.size(); ++e) {
        t.indices[e] = static_cast<uint64_t>(plan.positions[e]) * stride;
    }
    return t;
}

template <typename T>
void fill(T* data, size_t count) {
    uint64_t state = 0x9E3779B97F4A7C15u;
    for (size_t i = 0; i < count; ++i) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        if constexpr (std::is_floating_point_v<T>) {
            data[i] = static_cast<T>(static_cast<double>(state >> 11) * 0x1p-53 * 255.0);
        } else {
            data[i] = static_cast<T>(state >> 32);
        }
    }
}

// threads 0: the TBB default (every core); path: the kernel path, or the
// one the module selects when not given.
template <typename T>
void runWorkload(benchmark::State& state, Workload w, int threads,
                 resizedim::KernelPath path = resizedim::selectedKernelPath(), bool madeOnce = false) {
    // A thread count runs the passes in an arena of that many threads, where
    // TBB cuts the work for those threads (under the global limit alone it
    // cuts it for every core of the machine, see resizedim bench).
    std::unique_ptr<tbb::global_control> limit;
    std::unique_ptr<tbb::task_arena> arena;
    if (threads > 0) {
        limit = std::make_unique<tbb::global_control>(tbb::global_control::max_allowed_parallelism,
                                                      static_cast<size_t>(threads));
        arena = std::make_unique<tbb::task_arena>(threads);
    }
    const uint64_t inCount = w.rows * w.cols * w.planes;
    const uint64_t outCount = inCount / (w.dim == 1 ? w.rows : w.cols) * w.out;
    Buffer input(inCount * sizeof(T));
    Buffer output(outCount * sizeof(T));
    fill(input.as<T>(), inCount);
    Table tables[2] = {makeTable(w), makeTable(w)};
    if (!tables[1].weights.empty()) {
        tables[1].weights[0] = std::nextafter(tables[1].weights[0], 2.0);
    }
    size_t calls = 0;
    auto pass = [&] {
        const Table& table = tables[madeOnce ? calls++ % 2 : 0];
        const auto run = [&] {
            if (w.dim == 1) {
                resizedim::runResizeColsOnPath<T>(path, input.as<T>(), w.rows, w.cols, w.planes,
                                                  output.as<T>(), w.out, table.weights.data(), w.taps,
                                                  table.indices.data());
            } else {
                resizedim::runResizeRowsOnPath<T>(path, input.as<T>(), w.rows, w.cols, w.planes,
                                                  output.as<T>(), w.out, table.weights.data(), w.taps,
                                                  table.indices.data());
            }
        };
        if (arena) {
            arena->execute(run);
        } else {
            run();
        }
    };
    pass();  // output pages present, caches and thread pool warm
    for (auto _ : state) {
        pass();
        benchmark::DoNotOptimize(output.as<T>());
        benchmark::ClobberMemory();
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["MP/s"] = benchmark::Counter(
        static_cast<double>(w.rows * w.cols) * iterations / 1e6, benchmark::Counter::kIsRate);
    state.counters["Gpairs/s"] = benchmark::Counter(
        static_cast<double>(outCount * w.taps) * iterations / 1e9, benchmark::Counter::kIsRate);
    state.SetBytesProcessed(static_cast<int64_t>((inCount + outCount) * sizeof(T)) * state.iterations());
}

enum class Type { F64, F32, U8, U16, U32, I8, I16, I32 };

const char* typeName(Type t) {
    switch (t) {
        case Type::F64: return "double";
        case Type::F32: return "single";
        case Type::U8: return "uint8";
        case Type::U16: return "uint16";
        case Type::U32: return "uint32";
        case Type::I8: return "int8";
        case Type::I16: return "int16";
        case Type::I32: return "int32";
    }
    return "";
}

void add(const std::string& name, Type type, Workload w, int threads = 0,
         resizedim::KernelPath path = resizedim::selectedKernelPath(), bool madeOnce = false) {
    auto* b = benchmark::RegisterBenchmark(name.c_str(), [type, w, threads, path, madeOnce](benchmark::State& s) {
        switch (type) {
            case Type::F64: runWorkload<double>(s, w, threads, path, madeOnce); break;
            case Type::F32: runWorkload<float>(s, w, threads, path, madeOnce); break;
            case Type::U8: runWorkload<unsigned char>(s, w, threads, path, madeOnce); break;
            case Type::U16: runWorkload<unsigned short>(s, w, threads, path, madeOnce); break;
            case Type::U32: runWorkload<unsigned int>(s, w, threads, path, madeOnce); break;
            case Type::I8: runWorkload<signed char>(s, w, threads, path, madeOnce); break;
            case Type::I16: runWorkload<short>(s, w, threads, path, madeOnce); break;
            case Type::I32: runWorkload<int>(s, w, threads, path, madeOnce); break;
        }
    });
    b->Repetitions(5)->UseRealTime()->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
}

void registerAll(bool large) {
    const Workload w1{2160, 3840, 3, 1, 1080, 10};
    const Workload w2{2160, 3840, 3, 2, 1920, 10};
    const Workload w3{2160, 3840, 3, 1, 4320, 6};
    const Workload w5{8192, 8192, 3, 2, 4096, 10};
    add("workload/W1", Type::U8, w1);
    add("workload/W2", Type::U8, w2);
    add("workload/W3", Type::U8, w3);
    add("workload/W4", Type::F64, w1);
    add("workload/W5", Type::U8, w5);

    std::vector<uint64_t> sizes = {256, 512, 1024, 2048, 4096};
    if (large) {
        sizes.push_back(8192);
        sizes.push_back(16384);
    }
    for (const int dim : {1, 2}) {
        for (const uint64_t n : sizes) {
            add("size/dim" + std::to_string(dim) + "/" + std::to_string(n), Type::U8,
                {n, n, 3, dim, n / 2, 10});
        }
    }

    const int cores = tbb::info::default_concurrency();
    std::vector<int> threadCounts;
    for (int t = 1; t < cores; t *= 2) threadCounts.push_back(t);
    threadCounts.push_back(cores);
    for (const int t : threadCounts) {
        add("threads/W1/" + std::to_string(t), Type::U8, w1, t);
        add("threads/W2/" + std::to_string(t), Type::U8, w2, t);
    }

    for (const int dim : {1, 2}) {
        const Workload hd{1080, 1920, 3, dim, dim == 1 ? 540u : 960u, 10};
        for (const Type t : {Type::F64, Type::F32, Type::U8, Type::U16, Type::U32, Type::I8,
                             Type::I16, Type::I32}) {
            add("type/dim" + std::to_string(dim) + "/" + typeName(t), t, hd);
        }
        for (const uint64_t taps : {2u, 4u, 6u, 10u, 20u, 40u}) {
            Workload k = hd;
            k.taps = taps;
            add("taps/dim" + std::to_string(dim) + "/" + std::to_string(taps), Type::U8, k);
        }
    }

    // A few columns, resized along either dimension; a single tall column.
    add("shape/narrow/dim1", Type::U8, {65536, 3, 1, 1, 32768, 10});
    add("shape/narrow/dim2", Type::U8, {65536, 8, 1, 2, 4, 4});
    add("shape/tall/dim1", Type::F32, {1u << 20, 1, 1, 1, 1u << 19, 10});
    add("shape/wide/dim2", Type::U8, {3, 1u << 18, 1, 2, 1u << 17, 10});

    // Calls made once: W1, a few tall columns, a row vector.
    const resizedim::KernelPath selected = resizedim::selectedKernelPath();
    add("once/W1", Type::U8, w1, 0, selected, true);
    add("once/tall/dim1", Type::U8, {100000, 1, 1, 1, 50000, 10}, 0, selected, true);
    add("once/narrow/dim1", Type::F32, {100000, 4, 1, 1, 50000, 10}, 0, selected, true);
    add("once/rowvector/dim2", Type::U8, {1, 3840, 3, 2, 1920, 10}, 0, selected, true);

    using resizedim::KernelPath;
    for (const KernelPath path : {KernelPath::Scalar, KernelPath::Avx2, KernelPath::Avx512, KernelPath::Avx512Vnni}) {
        if (!resizedim::kernelPathSupported(path)) continue;
        const std::string prefix = std::string("path/") + resizedim::kernelPathName(path) + "/";
        add(prefix + "W1", Type::U8, w1, 1, path);
        add(prefix + "W2", Type::U8, w2, 1, path);
        add(prefix + "W3", Type::U8, w3, 1, path);
        add(prefix + "W4", Type::F64, w1, 1, path);
        add(prefix + "W5", Type::U8, w5, 1, path);
    }
}

}  // namespace

int main(int argc, char** argv) {
    // --resizedim_large adds the 8192 and 16384 sizes (several GiB, minutes).
    bool large = false;
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--resizedim_large") == 0) {
            large = true;
        } else {
            args.push_back(argv[i]);
        }
    }
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
    registerAll(large);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
