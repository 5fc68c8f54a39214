#include "resize_rows.h"

#include <algorithm>

#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>

#include "byte_estimates.h"
#include "element_types.h"
#include "kernel_dispatch.h"
#include "kept_tables.h"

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
                                    inputBytes >= std::min(streamFromBytes, kFetchedInputBytes));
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
        run(ByteEstimates{nullptr, nullptr, nullptr});
    }
}

template <typename T>
void runResizeRowsOnPath(KernelPath path, const T* input, uint64_t inRows, uint64_t inCols,
                         uint64_t planes, T* output, uint64_t outLength, const double* weights,
                         uint64_t taps, const uint64_t* indexTable, uint64_t streamFromBytes) {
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
