#include "resize_cols.h"

#include <algorithm>
#include <vector>

#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>

#include "element_types.h"
#include "kernel_dispatch.h"

namespace resizedim {

namespace {

// The vector kernels' tables (see ColsJob) for a tile of tileWidth lanes.
struct ColsTables {
    std::vector<uint64_t> chunkWindows;
    std::vector<uint64_t> tileOffsets;
};

ColsTables colsTables(uint64_t outLength, uint64_t taps, const uint64_t* indexTable,
                      uint64_t tileWidth) {
    const uint64_t chunks = (outLength + kColsOutputChunk - 1) / kColsOutputChunk;
    ColsTables tables{std::vector<uint64_t>(2 * chunks, 0), std::vector<uint64_t>(outLength * taps)};
    if (taps == 0) return tables;
    for (uint64_t k = 0; k < chunks; ++k) {
        const uint64_t first = k * kColsOutputChunk * taps;
        const uint64_t last = std::min(outLength, (k + 1) * kColsOutputChunk) * taps;
        const auto [lo, hi] = std::minmax_element(indexTable + first, indexTable + last);
        tables.chunkWindows[2 * k] = *lo;
        tables.chunkWindows[2 * k + 1] = *hi + 1;
        for (uint64_t e = first; e < last; ++e) {
            tables.tileOffsets[e] = (indexTable[e] - *lo) * tileWidth;
        }
    }
    return tables;
}

}  // namespace

template <typename T>
void runResizeColsOnPath(KernelPath path, const T* input, uint64_t inRows, uint64_t inCols,
                         uint64_t planes, T* output, uint64_t outLength, const double* weights,
                         uint64_t taps, const uint64_t* indexTable) {
    const uint64_t columns = inCols * planes;
    if (columns == 0 || outLength == 0) return;
    const uint64_t tileWidth = colsTileWidth(path);
    ColsTables tables;
    if (tileWidth != 0) tables = colsTables(outLength, taps, indexTable, tileWidth);
    const ColsPath<T, T> colsPath{colsKernel<T, T>(path),
                                  tileWidth != 0 ? tables.chunkWindows.data() : nullptr,
                                  tileWidth != 0 ? tables.tileOffsets.data() : nullptr};
    const ResizeCols<T, T> body(input, inRows, output, outLength, weights, taps, indexTable,
                                colsPath);
    tbb::parallel_for(tbb::blocked_range<size_t>(0, columns, 1), body, tbb::auto_partitioner());
}

template <typename T>
void runResizeCols(const T* input, uint64_t inRows, uint64_t inCols, uint64_t planes, T* output,
                   uint64_t outLength, const double* weights, uint64_t taps,
                   const uint64_t* indexTable) {
    runResizeColsOnPath(selectedKernelPath(), input, inRows, inCols, planes, output, outLength,
                        weights, taps, indexTable);
}

#define RESIZEDIM_INSTANTIATE(T)                                                             \
    template void runResizeCols<T>(const T*, uint64_t, uint64_t, uint64_t, T*, uint64_t,      \
                                   const double*, uint64_t, const uint64_t*);                 \
    template void runResizeColsOnPath<T>(KernelPath, const T*, uint64_t, uint64_t, uint64_t, \
                                         T*, uint64_t, const double*, uint64_t,              \
                                         const uint64_t*);
RESIZEDIM_FOR_EACH_ELEMENT_TYPE(RESIZEDIM_INSTANTIATE)
#undef RESIZEDIM_INSTANTIATE

}  // namespace resizedim
