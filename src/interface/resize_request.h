// The per-call record handed to the class dispatch. Lives in the entry
// point's frame and owns nothing.
#ifndef RESIZEDIM_INTERFACE_RESIZE_REQUEST_H
#define RESIZEDIM_INTERFACE_RESIZE_REQUEST_H

#include <cstdint>

#include "ov.h"
#include "resize_cols.h"
#include "resize_rows.h"

namespace resizedim {

struct ResizeRequest {
    ResizeRequest(const ovArray* input, uint64_t inRows, uint64_t inCols, uint64_t planes,
                  ovArray* output, uint64_t outLength, const double* weights, uint64_t taps,
                  const uint64_t* indexTable, int32_t dim)
        : input(input), output(output), inRows(inRows), inCols(inCols), planes(planes),
          outLength(outLength), taps(taps), indexTable(indexTable), weights(weights), dim(dim) {}

    // Runs the driver of the selected dimension on the real data, then on the
    // imaginary data when the output is complex.
    template <typename T>
    void run() const {
        // An empty output has nothing to compute, but its other lengths may
        // be huge: the drivers would step through them one empty step at a time.
        const uint64_t keptLength = (dim == 1) ? inCols : inRows;
        if (outLength == 0 || keptLength == 0 || planes == 0) return;
        const T* inputReal = static_cast<const T*>(input->get_real_data());
        const T* inputImag = static_cast<const T*>(input->get_imag_data());
        T* outputReal = static_cast<T*>(output->get_real_data());
        T* outputImag = static_cast<T*>(output->get_imag_data());
        const auto driver = (dim == 1) ? &runResizeCols<T> : &runResizeRows<T>;
        driver(inputReal, inRows, inCols, planes, outputReal, outLength, weights, taps, indexTable);
        if (outputImag != nullptr) {
            driver(inputImag, inRows, inCols, planes, outputImag, outLength, weights, taps,
                   indexTable);
        }
    }

    const ovArray* input;
    ovArray* output;
    uint64_t inRows;
    uint64_t inCols;
    uint64_t planes;
    uint64_t outLength;
    uint64_t taps;
    const uint64_t* indexTable;
    const double* weights;
    int32_t dim;
};

}  // namespace resizedim

#endif
