// The plain in-order loop every kernel path must equal bit for bit.
#ifndef RESIZEDIM_TESTS_REFERENCE_RESIZE_H
#define RESIZEDIM_TESTS_REFERENCE_RESIZE_H

#include <cstdint>
#include <vector>

#include "sample_conversion.h"

namespace testing_support {

// indices are the caller's 1-based positions; dim 1 resizes within columns.
template <typename T>
std::vector<T> referenceResize(const std::vector<T>& input, uint64_t rows, uint64_t cols,
                               uint64_t planes, const std::vector<double>& weights,
                               const std::vector<double>& indices, uint64_t taps,
                               uint64_t outLength, bool firstDim) {
    const uint64_t outRows = firstDim ? outLength : rows;
    const uint64_t outCols = firstDim ? cols : outLength;
    std::vector<T> output(outRows * outCols * planes);
    for (uint64_t p = 0; p < planes; ++p) {
        for (uint64_t q = 0; q < outCols; ++q) {
            for (uint64_t r = 0; r < outRows; ++r) {
                const uint64_t j = firstDim ? r : q;
                double sum = 0.0;
                for (uint64_t k = 0; k < taps; ++k) {
                    // Entry j * taps + k is term k of output position j, since each table holds
                    // one position's terms side by side. The cast truncates before 1 is taken off,
                    // so 2.7 reads zero-based position 1. Nothing is range-checked here: an index
                    // of 0 would wrap to a huge unsigned position, so callers must pass indices
                    // that address the image.
                    const uint64_t pos = static_cast<uint64_t>(indices[j * taps + k]) - 1;
                    const uint64_t inR = firstDim ? pos : r;
                    const uint64_t inQ = firstDim ? q : pos;
                    // Samples are column-major with planes last: in a 3 by 2 image, zero-based row
                    // 1 of column 1 is element 1 + 1 * 3 = 4.
                    const T x = input[inR + inQ * rows + p * rows * cols];
                    sum = resizedim::accumulate(sum, resizedim::widen(x), weights[j * taps + k]);
                }
                resizedim::convertSample(output[r + q * outRows + p * outRows * outCols], sum);
            }
        }
    }
    return output;
}

}  // namespace testing_support

#endif
