// Resampling along the second dimension: each output column is a weighted sum
// of whole input columns of the same plane. The parallel loop runs over blocks
// of kColumnBlock output columns; the driver computes the remaining columns.
#ifndef RESIZEDIM_KERNELS_RESIZE_ROWS_H
#define RESIZEDIM_KERNELS_RESIZE_ROWS_H

#include <cstddef>
#include <cstdint>

#include <tbb/blocked_range.h>

#include "sample_conversion.h"

namespace resizedim {

constexpr uint64_t kColumnBlock = 8;

// Output element (r, j, p): the in-order sum over the taps of output column j.
// rowInput points at row r of input column 0 of plane p.
template <typename TIn, typename TOut>
inline void resizeRowsElement(const TIn* rowInput, TOut& out, const double* w,
                              const uint64_t* idx, uint64_t taps) {
    double sum = 0.0;
    for (uint64_t t = 0; t < taps; ++t) {
        sum = accumulate(sum, widen(rowInput[idx[t]]), w[t]);
    }
    convertSample(out, sum);
}

// Body of the parallel loop over blocks of output columns. A plain copyable
// record: TBB copies it into its tasks.
template <typename TIn, typename TOut>
class ResizeRows {
public:
    ResizeRows(const TIn* input, uint64_t inRows, uint64_t inCols, uint64_t planes, TOut* output,
               uint64_t outLength, const double* weights, uint64_t taps,
               const uint64_t* indexTable, uint64_t columnBlock)
        : input_(input), output_(output), weights_(weights), indexTable_(indexTable),
          inCols_(inCols), outLength_(outLength), taps_(taps), inRows_(inRows),
          planes_(planes), columnBlock_(columnBlock) {}

    void operator()(const tbb::blocked_range<size_t>& range) const {
        for (size_t b = range.begin(); b != range.end(); ++b) {
            const uint64_t firstColumn = b * columnBlock_;
            const double* blockWeights = weights_ + firstColumn * taps_;
            const uint64_t* blockIndices = indexTable_ + firstColumn * taps_;
            for (uint64_t p = 0; p < planes_; ++p) {
                for (uint64_t r = 0; r < inRows_; ++r) {
                    const TIn* rowInput = input_ + p * inRows_ * inCols_ + r;
                    TOut* out = output_ + (firstColumn + p * outLength_) * inRows_ + r;
                    const double* w = blockWeights;
                    const uint64_t* idx = blockIndices;
                    for (uint64_t k = 0; k < columnBlock_; ++k) {
                        resizeRowsElement(rowInput, *out, w, idx, taps_);
                        w += taps_;
                        idx += taps_;
                        out += inRows_;
                    }
                }
            }
        }
    }

private:
    const TIn* input_;
    TOut* output_;
    const double* weights_;
    const uint64_t* indexTable_;
    uint64_t inCols_;
    uint64_t outLength_;
    uint64_t taps_;
    uint64_t inRows_;
    uint64_t planes_;
    uint64_t columnBlock_;
};

// Resamples every row of input (inRows × inCols × planes) into output
// (inRows × outLength × planes). Returns when every output element is written.
template <typename T>
void runResizeRows(const T* input, uint64_t inRows, uint64_t inCols, uint64_t planes, T* output,
                   uint64_t outLength, const double* weights, uint64_t taps,
                   const uint64_t* indexTable);

}  // namespace resizedim

#endif
