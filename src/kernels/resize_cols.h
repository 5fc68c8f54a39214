// Resampling along the first dimension: each column of each plane is
// resampled on its own, and each column is one index of a parallel loop.
#ifndef RESIZEDIM_KERNELS_RESIZE_COLS_H
#define RESIZEDIM_KERNELS_RESIZE_COLS_H

#include <cstddef>
#include <cstdint>

#include <tbb/blocked_range.h>

#include "sample_conversion.h"

namespace resizedim {

// Body of the parallel loop over columns. A plain copyable record: TBB copies
// it into its tasks.
template <typename TIn, typename TOut>
class ResizeCols {
public:
    ResizeCols(const TIn* input, uint64_t inRows, TOut* output, uint64_t outLength,
               const double* weights, uint64_t taps, const uint64_t* indexTable)
        : input_(input), output_(output), weights_(weights), indexTable_(indexTable),
          inRows_(inRows), outLength_(outLength), taps_(taps) {}

    void operator()(const tbb::blocked_range<size_t>& range) const {
        for (size_t a = range.begin(); a != range.end(); ++a) {
            const TIn* column = input_ + a * inRows_;
            TOut* out = output_ + a * outLength_;
            const double* w = weights_;
            const uint64_t* idx = indexTable_;
            for (uint64_t i = 0; i < outLength_; ++i) {
                double sum = 0.0;
                for (uint64_t k = 0; k < taps_; ++k) {
                    sum = accumulate(sum, widen(column[idx[k]]), w[k]);
                }
                w += taps_;
                idx += taps_;
                convertSample(out[i], sum);
            }
        }
    }

private:
    const TIn* input_;
    TOut* output_;
    const double* weights_;
    const uint64_t* indexTable_;
    uint64_t inRows_;
    uint64_t outLength_;
    uint64_t taps_;
};

// Resamples every column of input (inRows × inCols × planes) into output
// (outLength × inCols × planes). Returns when every output element is written.
template <typename T>
void runResizeCols(const T* input, uint64_t inRows, uint64_t inCols, uint64_t planes, T* output,
                   uint64_t outLength, const double* weights, uint64_t taps,
                   const uint64_t* indexTable);

}  // namespace resizedim

#endif
