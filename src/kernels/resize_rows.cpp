#include "resize_rows.h"

#include <algorithm>

#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>
#include <tbb/task_arena.h>

#include "byte_estimates.h"
#include "element_types.h"
#include "kernel_dispatch.h"
#include "kept_tables.h"
#include "resize_cols.h"

namespace resizedim {

namespace {

// A call's estimates, and whether they were left out only because the call
// was made once (see KeptTables).
struct RowsTables {
    EstimateTable estimates;
    bool lean;
};

// Calls with up to this many weights keep their tables (see KeptTables).
// Kept past it, wide images (16 x 100000 uint8 along its width) took 1.44
// times the time on one thread and 1.8 at 15 (the kept estimates pay from 16
// rows, and these few rows lost by them), and 1000 x 100000 1.11 at 15 (the
// comparison of 8 MB of weights and indices on the calling thread).
constexpr uint64_t kMaxKeptRowsEntries = uint64_t{1} << 18;

// Short columns (at most kShortColumnRows rows, read by at most
// kShortColumnTaps taps) hand the kernel several blocks at a time: each call
// widens the span of input columns its output columns read into a strip,
// and neighbouring blocks' spans overlap by about the taps, so one strip for
// several blocks widens fewer columns and sets up once. Against a call per
// block, on one thread, 3840 columns x 3 planes halved with 10 taps: four
// blocks of the 1-byte types took 0.86 of the time with 2 to 32 rows (int8
// 0.86), 0.80 with 4 rows and one plane; three blocks of the 2- and 4-byte
// types with 8 to 32 rows 0.85 to 0.96 (8 rows at 4:1 with 20 taps 0.64 to
// 0.74). Taller columns lost (1-byte, 64 rows with 40 taps 1.08, 128
// rows 1.2). The other types' strips hold doubles, and fewer columns: below
// a vector of rows (8) a strip of several blocks that no longer fits sends
// the columns to gathers (single precision with 4 rows at 4:1 took 1.9 times
// the time, 7 rows with 40 taps 3.1), and doubles gained nothing (0.99 to
// 1.01).
constexpr uint64_t kShortColumnRows = 32;
constexpr uint64_t kShortColumnTaps = 64;
constexpr size_t kShortByteBlocksPerCall = 4;
constexpr size_t kShortWiderBlocksPerCall = 3;
constexpr uint64_t kMinShortWiderRows = 8;

// Taller columns hand the kernel several blocks at a time where the call
// enlarges (more output columns than input columns): a block's 8 output
// columns then advance fewer than 8 input columns, so its span is mostly
// the taps' reach and neighbouring blocks widen much the same input columns
// into their strips. How many blocks a call gets depends on the ranges the
// partitioner hands out: a process on one processor gets long ranges, one
// of many processors' threads ranges of one or two blocks. Against a call
// per block, on AVX-512, 2160 x 3840 x 3 to 7680 columns with 6 taps, a
// process on one processor: uint8 took 0.77 of the time, int8 0.77,
// logical 0.78, single 0.88, int16 0.93, double 0.86; with 24 taps 0.85
// (double 0.83), Lanczos-3 0.78; to 5760 columns with cubic weights 0.92,
// to 4000 with 4 taps 0.95; 720 x 1280 to 2560 0.93, 512 x 512 single 0.94
// (AVX2: 0.89 to 0.92, 720 x 1280 0.98). One thread of fifteen processors
// 0.87 (single 0.89), fifteen threads 0.95 to 0.98 (720 x 1280 1.00). Two
// blocks at most gained less (0.86 on one processor). The 1-byte types
// take four from kMinFourByteBlocksRows rows and two below: on one
// processor, four took 0.93 of the time at 80 rows, 0.94 at 100 and 0.90 at
// 160, but 1.04 times it at 40 rows and 0.95 to 0.99 at 36 to 64, where two
// took 0.92 to 0.95 (40 rows 0.995; 80 rows 0.96). A call that shrinks
// keeps one block (two blocks of W2's shape took 1.05 times the time: its
// strips then hold half the rows).
constexpr size_t kUpsampledBlocksPerCall = 4;
constexpr size_t kUpsampledShortByteBlocksPerCall = 2;
constexpr uint64_t kMinFourByteBlocksRows = 80;

template <typename T>
size_t blocksPerKernelCall(uint64_t inRows, uint64_t taps, bool upsampled) {
    if (taps > kShortColumnTaps) return 1;
    if (inRows > kShortColumnRows) {
        if (!upsampled) return 1;
        return kHasEstimates<T> && inRows < kMinFourByteBlocksRows ? kUpsampledShortByteBlocksPerCall
                                                                   : kUpsampledBlocksPerCall;
    }
    if constexpr (kHasEstimates<T>) {
        return kShortByteBlocksPerCall;
    } else if constexpr (sizeof(T) <= 4) {
        return inRows >= kMinShortWiderRows ? kShortWiderBlocksPerCall : 1;
    } else {
        return 1;
    }
}

}  // namespace

template <typename T>
void runResizeRowsWithKernel(RowsKernel<T, T> kernel, const T* input, uint64_t inRows,
                             uint64_t inCols, uint64_t planes, T* output, uint64_t outLength,
                             const double* weights, uint64_t taps, const uint64_t* indexTable,
                             uint64_t streamFromBytes) {
    const uint64_t inputBytes = inRows * inCols * planes * sizeof(T);
    const auto run = [&](const ByteEstimates& estimates) {
        const ResizeRows<T, T> body(input, inRows, inCols, planes, output, outLength, weights, taps,
                                    indexTable, kColumnBlock, kernel, estimates,
                                    inRows * outLength * planes * sizeof(T) >= streamFromBytes,
                                    inputBytes >= std::min(streamFromBytes, kFetchedInputBytes),
                                    blocksPerKernelCall<T>(inRows, taps, outLength > inCols));
        const uint64_t blocks = outLength / kColumnBlock;
        if (blocks >= 1) {
            tbb::parallel_for(tbb::blocked_range<size_t>(0, blocks, 1), body, tbb::auto_partitioner());
        }

        // The last outLength mod kColumnBlock columns, on the calling thread.
        const uint64_t firstTail = blocks * kColumnBlock;
        if (firstTail == outLength || planes == 0) return;
        kernel(body.job(), firstTail, outLength - firstTail);
    };
    // Each output column's weights serve every row of every plane. Only the
    // 1-byte types have a table, kept for the thread's next call; kept, it
    // pays from fewer rows.
    const uint64_t sharers = inRows * planes;
    if constexpr (kHasEstimates<T>) {
        const TableKey key = {tableTypeClass<T>(), outLength, taps, sharers >= kMinEstimateSharers ? 1u : 0u,
                              sharers >= kMinKeptEstimateSharers ? 1u : 0u, 0, 0, 0};
        const auto make = [&](bool repeated) {
            const uint64_t minSharers = repeated ? kMinKeptEstimateSharers : kMinEstimateSharers;
            return RowsTables{EstimateTable::make<T>(weights, taps, outLength, sharers, minSharers),
                              !repeated && sharers >= kMinKeptEstimateSharers && sharers < kMinEstimateSharers};
        };
        KeptTables<RowsTables, kMaxKeptRowsEntries>::with(
            key, weights, indexTable, outLength * taps, make,
            [&](const RowsTables& tables) { run(tables.estimates.view()); });
    } else {
        run(ByteEstimates{nullptr, nullptr, nullptr, false});
    }
}

// Row vectors (see runResizeRowsOnPath) of at most this many pairs of all
// planes go along the first dimension whatever the thread count: their
// second-dimension blocks are too few and too small to gain from the threads.
constexpr uint64_t kRowVectorAlongColumnsPairs = uint64_t{1} << 16;

template <typename T>
void runResizeRowsOnPath(KernelPath path, const T* input, uint64_t inRows, uint64_t inCols,
                         uint64_t planes, T* output, uint64_t outLength, const double* weights,
                         uint64_t taps, const uint64_t* indexTable, uint64_t streamFromBytes) {
    // A row vector lies in memory as one column per plane, and its index
    // table (columns times one row) is that column's: resampled along the
    // first dimension, each column is read as it lies, where the second
    // dimension's lanes gather every tap's samples and weights from other
    // output columns. That leaves one piece of parallel work per plane, so
    // it goes that way where every thread can take a plane, or the call is
    // small. On one thread, 1 x 3840 x 3 uint8 took 0.23 of the time,
    // 1 x 3840 single 0.51, 1 x 40000 x 3 double 0.43, 1 x 1000000 uint8
    // 0.79; at 3 threads 1 x 200000 x 3 uint8 0.72 to 0.83, double 0.86 to
    // 0.89; at 15 threads 1 x 3840 uint8 0.32 to 0.44, single 0.42 to 0.57,
    // double 0.38 to 0.60. Past that it lost: at 2 threads 1 x 1000000
    // double took 1.17 times the time, at 15 1 x 40000 x 3 double 1.3.
    if (inRows == 1 && planes != 0 &&
        (planes >= static_cast<uint64_t>(tbb::this_task_arena::max_concurrency()) ||
         outLength * taps * planes <= kRowVectorAlongColumnsPairs)) {
        runResizeColsOnPath(path, input, inCols, planes, 1, output, outLength, weights, taps, indexTable,
                            streamFromBytes);
        return;
    }
    runResizeRowsWithKernel(rowsKernel<T, T>(path), input, inRows, inCols, planes, output,
                            outLength, weights, taps, indexTable, streamFromBytes);
}

template <typename T>
void runResizeRows(const T* input, uint64_t inRows, uint64_t inCols, uint64_t planes, T* output,
                   uint64_t outLength, const double* weights, uint64_t taps,
                   const uint64_t* indexTable) {
    runResizeRowsOnPath(selectedKernelPath(), input, inRows, inCols, planes, output, outLength,
                        weights, taps, indexTable);
}

#define RESIZEDIM_INSTANTIATE(T)                                                             \
    template void runResizeRows<T>(const T*, uint64_t, uint64_t, uint64_t, T*, uint64_t,      \
                                   const double*, uint64_t, const uint64_t*);                 \
    template void runResizeRowsWithKernel<T>(RowsKernel<T, T>, const T*, uint64_t, uint64_t, \
                                             uint64_t, T*, uint64_t, const double*,          \
                                             uint64_t, const uint64_t*, uint64_t);           \
    template void runResizeRowsOnPath<T>(KernelPath, const T*, uint64_t, uint64_t, uint64_t, \
                                         T*, uint64_t, const double*, uint64_t,              \
                                         const uint64_t*, uint64_t);
RESIZEDIM_FOR_EACH_ELEMENT_TYPE(RESIZEDIM_INSTANTIATE)
#undef RESIZEDIM_INSTANTIATE

}  // namespace resizedim
