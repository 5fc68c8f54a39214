// The portable path: the plain in-order loops, one output element at a time.
#include "kernel_job.h"

#include "element_types.h"
#include "sample_conversion.h"

namespace resizedim {
namespace scalar {

// Column a starts at a·inRows in the input and a·outLength in the output with no plane term, so
// disjoint ranges write disjoint outputs. The weight and index tables are reread from their start
// for each column.
template <typename T>
void resizeColsRange(const ColsJob<T, T>& job, uint64_t begin, uint64_t end) {
    for (uint64_t a = begin; a != end; ++a) {
        const T* column = job.input + a * job.inRows;
        T* out = job.output + a * job.outLength;
        const double* w = job.weights;
        const uint64_t* idx = job.indexTable;
        for (uint64_t i = 0; i < job.outLength; ++i) {
            // Starts at +0.0 and adds in tap order; reordering terms could change the rounding and
            // break equality with the vector kernels.
            double sum = 0.0;
            for (uint64_t k = 0; k < job.taps; ++k) {
                sum = accumulate(sum, widen(column[idx[k]]), w[k]);
            }
            w += job.taps;
            idx += job.taps;
            convertSample(out[i], sum);
        }
    }
}

// Index entries are element offsets of whole input columns, so adding r selects the row: with
// inRows = 4, entry 8 and r = 1 read element 9, row 1 of column 2.
template <typename T>
void resizeRowsColumns(const RowsJob<T, T>& job, uint64_t first, uint64_t count) {
    const uint64_t taps = job.taps;
    for (uint64_t p = 0; p < job.planes; ++p) {
        for (uint64_t r = 0; r < job.inRows; ++r) {
            const T* rowInput = job.input + p * job.inRows * job.inCols + r;
            T* out = job.output + (first + p * job.outLength) * job.inRows + r;
            const double* w = job.weights + first * taps;
            const uint64_t* idx = job.indexTable + first * taps;
            for (uint64_t k = 0; k < count; ++k) {
                double sum = 0.0;
                for (uint64_t t = 0; t < taps; ++t) {
                    sum = accumulate(sum, widen(rowInput[idx[t]]), w[t]);
                }
                convertSample(*out, sum);
                w += taps;
                idx += taps;
                // The row's next output sample lies one column, inRows elements, further on.
                out += job.inRows;
            }
        }
    }
}

// The scalar path reads the index table directly and needs no tile.
uint64_t colsTileWidth() { return 0; }
uint64_t colsGroupWidth() { return 0; }

// The templates are defined only in this source file, so other units link against these instances.
#define RESIZEDIM_INSTANTIATE(T)                                                        \
    template void resizeColsRange<T>(const ColsJob<T, T>&, uint64_t, uint64_t);         \
    template void resizeRowsColumns<T>(const RowsJob<T, T>&, uint64_t, uint64_t);
RESIZEDIM_FOR_EACH_ELEMENT_TYPE(RESIZEDIM_INSTANTIATE)
#undef RESIZEDIM_INSTANTIATE

}  // namespace scalar
}  // namespace resizedim
