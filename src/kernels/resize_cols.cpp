#include "resize_cols.h"

#include <algorithm>
#include <utility>
#include <vector>

#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>

#include "byte_estimates.h"
#include "element_types.h"
#include "kernel_dispatch.h"

namespace resizedim {

namespace {

// The vector kernels' tables (see ColsJob) for a tile of at most maxRows
// rows. Chunks are formed greedily: a chunk takes the next positions while it
// has fewer than kColsOutputChunk and its window still fits the tile; a
// position whose own window does not fit is a chunk alone.
struct ColsTables {
    std::vector<uint64_t> chunkWindows;
    std::vector<uint8_t> consecutiveTaps;
};

ColsTables colsTables(uint64_t outLength, uint64_t taps, const uint64_t* indexTable,
                      uint64_t maxRows) {
    ColsTables tables;
    tables.consecutiveTaps.assign(outLength, 0);
    for (uint64_t i = 0; i < outLength && taps != 0; ++i) {
        const uint64_t* idx = indexTable + i * taps;
        uint64_t t = 1;
        while (t < taps && idx[t] == idx[0] + t) ++t;
        tables.consecutiveTaps[i] = t == taps ? 1 : 0;
    }
    if (taps == 0) {
        for (uint64_t i = 0; i < outLength; i += kColsOutputChunk) {
            tables.chunkWindows.insert(tables.chunkWindows.end(),
                                       {i, std::min(outLength, i + kColsOutputChunk), 0, 0});
        }
        return tables;
    }
    const auto window = [&](uint64_t i) {
        const auto [lo, hi] = std::minmax_element(indexTable + i * taps, indexTable + (i + 1) * taps);
        return std::pair<uint64_t, uint64_t>(*lo, *hi + 1);
    };
    uint64_t i = 0;
    while (i < outLength) {
        const uint64_t first = i;
        auto [lo, hi] = window(i++);
        if (hi - lo <= maxRows) {
            while (i < outLength && i - first < kColsOutputChunk) {
                const auto [plo, phi] = window(i);
                const uint64_t nlo = std::min(lo, plo);
                const uint64_t nhi = std::max(hi, phi);
                if (nhi - nlo > maxRows) break;
                lo = nlo;
                hi = nhi;
                ++i;
            }
        }
        tables.chunkWindows.insert(tables.chunkWindows.end(), {first, i, lo, hi});
    }
    return tables;
}

}  // namespace

template <typename T>
void runResizeColsWithKernel(ColsKernel<T, T> kernel, uint64_t tileWidth, const T* input,
                             uint64_t inRows, uint64_t inCols, uint64_t planes, T* output,
                             uint64_t outLength, const double* weights, uint64_t taps,
                             const uint64_t* indexTable) {
    const uint64_t columns = inCols * planes;
    if (columns == 0 || outLength == 0) return;
    ColsTables tables;
    // Each position's weights serve every column.
    const EstimateTable estimates = EstimateTable::make<T>(weights, taps, outLength,
                                                           tileWidth != 0 ? columns : 0);
    if (tileWidth != 0) {
        tables = colsTables(outLength, taps, indexTable, kColsTileDoubles / tileWidth);
    }
    const ColsPath<T, T> colsPath{kernel,
                                  tileWidth != 0 ? tables.chunkWindows.data() : nullptr,
                                  tileWidth != 0 ? tables.consecutiveTaps.data() : nullptr,
                                  estimates.view()};
    const ResizeCols<T, T> body(input, inRows, output, outLength, weights, taps, indexTable,
                                colsPath);
    tbb::parallel_for(tbb::blocked_range<size_t>(0, columns, 1), body, tbb::auto_partitioner());
}

template <typename T>
void runResizeColsOnPath(KernelPath path, const T* input, uint64_t inRows, uint64_t inCols,
                         uint64_t planes, T* output, uint64_t outLength, const double* weights,
                         uint64_t taps, const uint64_t* indexTable) {
    runResizeColsWithKernel(colsKernel<T, T>(path), colsTileWidth(path), input, inRows, inCols,
                            planes, output, outLength, weights, taps, indexTable);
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
    template void runResizeColsWithKernel<T>(ColsKernel<T, T>, uint64_t, const T*, uint64_t, \
                                             uint64_t, uint64_t, T*, uint64_t,               \
                                             const double*, uint64_t, const uint64_t*);      \
    template void runResizeColsOnPath<T>(KernelPath, const T*, uint64_t, uint64_t, uint64_t, \
                                         T*, uint64_t, const double*, uint64_t,              \
                                         const uint64_t*);
RESIZEDIM_FOR_EACH_ELEMENT_TYPE(RESIZEDIM_INSTANTIATE)
#undef RESIZEDIM_INSTANTIATE

}  // namespace resizedim
