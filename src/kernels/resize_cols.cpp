#include "resize_cols.h"

#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>

#include "element_types.h"

namespace resizedim {

template <typename T>
void runResizeCols(const T* input, uint64_t inRows, uint64_t inCols, uint64_t planes, T* output,
                   uint64_t outLength, const double* weights, uint64_t taps,
                   const uint64_t* indexTable) {
    const ResizeCols<T, T> body(input, inRows, output, outLength, weights, taps, indexTable);
    const uint64_t columns = inCols * planes;
    if (columns == 0) return;
    tbb::parallel_for(tbb::blocked_range<size_t>(0, columns, 1), body, tbb::auto_partitioner());
}

#define RESIZEDIM_INSTANTIATE(T)                                                        \
    template void runResizeCols<T>(const T*, uint64_t, uint64_t, uint64_t, T*, uint64_t, \
                                const double*, uint64_t, const uint64_t*);
RESIZEDIM_FOR_EACH_ELEMENT_TYPE(RESIZEDIM_INSTANTIATE)
#undef RESIZEDIM_INSTANTIATE

}  // namespace resizedim
