#include "resize_rows.h"

#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>

#include "element_types.h"

namespace resizedim {

template <typename T>
void runResizeRows(const T* input, uint64_t inRows, uint64_t inCols, uint64_t planes, T* output,
                   uint64_t outLength, const double* weights, uint64_t taps,
                   const uint64_t* indexTable) {
    const ResizeRows<T, T> body(input, inRows, inCols, planes, output, outLength, weights, taps,
                                indexTable, kColumnBlock);
    const uint64_t blocks = outLength / kColumnBlock;
    if (blocks >= 1) {
        tbb::parallel_for(tbb::blocked_range<size_t>(0, blocks, 1), body, tbb::auto_partitioner());
    }

    // The last outLength mod kColumnBlock columns, on the calling thread.
    const uint64_t firstTail = blocks * kColumnBlock;
    if (firstTail == outLength || planes == 0) return;
    for (uint64_t p = 0; p < planes; ++p) {
        for (uint64_t r = 0; r < inRows; ++r) {
            const T* rowInput = input + p * inRows * inCols + r;
            T* out = output + p * inRows * outLength + firstTail * inRows + r;
            const double* w = weights + firstTail * taps;
            const uint64_t* idx = indexTable + firstTail * taps;
            for (uint64_t j = firstTail; j < outLength; ++j) {
                resizeRowsElement(rowInput, *out, w, idx, taps);
                w += taps;
                idx += taps;
                out += inRows;
            }
        }
    }
}

#define RESIZEDIM_INSTANTIATE(T)                                                        \
    template void runResizeRows<T>(const T*, uint64_t, uint64_t, uint64_t, T*, uint64_t, \
                                const double*, uint64_t, const uint64_t*);
RESIZEDIM_FOR_EACH_ELEMENT_TYPE(RESIZEDIM_INSTANTIATE)
#undef RESIZEDIM_INSTANTIATE

}  // namespace resizedim
