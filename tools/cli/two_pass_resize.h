// Resizing both dimensions of a host array with two module calls, one along
// each dimension, in the order that costs less. Shared by the resizedim
// command line and the C interface behind the Python package.
#ifndef RESIZEDIM_TOOLS_CLI_TWO_PASS_RESIZE_H
#define RESIZEDIM_TOOLS_CLI_TWO_PASS_RESIZE_H

#include <cstdint>

#include "resample_plan.h"
#include "standalone_host.h"

namespace twopass {

// Work of the two orders, counted as output samples times taps of each pass:
// the first pass runs on the original, the second on the intermediate.
// Saturates instead of wrapping.
struct PassCosts {
    uint64_t firstDimFirst = 0;   // dimension 1, then dimension 2
    uint64_t secondDimFirst = 0;  // dimension 2, then dimension 1
};

PassCosts passCosts(uint64_t inRows, uint64_t inCols, uint64_t planes, uint64_t outRows,
                    uint64_t outCols, uint64_t rowTaps, uint64_t colTaps);

// True when dimension 1 goes first: the cheaper order, dimension 1 on a tie.
inline bool firstDimFirst(const PassCosts& costs) {
    return costs.firstDimFirst <= costs.secondDimFirst;
}

struct ResizeOptions {
    planner::Kernel kernel = planner::Kernel::Cubic;
    bool antialias = true;
};

// One module call, output = orvFunction(image, weights, indices, dim). Throws
// standalone::HostError, with the identifier and message, on a refusal.
standalone::ArrayPtr callModule(orvFunctionType module, const ovArray* image, const ovArray* weights,
                                const ovArray* indices, const ovArray* dim);

// Resizes a 2-D or 3-D host array (rows x cols x planes, any class the module
// takes) to outRows x outCols, every plane alike, each dimension planned from
// its own lengths. The result has the module's class rules (logical becomes
// uint8). Throws planner::PlanError for lengths that cannot be planned and
// standalone::HostError, with the module's identifier and message, when the
// module or the host refuses, and std::invalid_argument for more than three
// dimensions.
standalone::ArrayPtr resize(orvFunctionType module, const ovArray* image, uint64_t outRows,
                            uint64_t outCols, const ResizeOptions& options);

// As resize, for an image whose samples lie in C order: image's lengths are
// rows x cols (x planes), and sample (r, c, p) is element (r·cols + c)·planes
// + p of its data (numpy's and the image files' layout). The passes run in
// the order resize takes for the image itself: the rows' along the second
// dimension of the samples as they lie (a (planes·cols) x rows column-major
// matrix), the columns' on the planes copied apart (each the column-major
// cols x rows array of its transpose). The samples are those resize gives
// for the same image held column-major.
// The result lies in C order as well, outRows x outCols x planes; its
// lengths are those of the same data read column-major: planes x outCols x
// outRows, or outCols x outRows for a single plane (whose resized transpose
// is returned as it is, with no copy either way).
standalone::ArrayPtr resizeCOrder(orvFunctionType module, const ovArray* image, uint64_t outRows,
                                  uint64_t outCols, const ResizeOptions& options);

// The module's own call, for an image whose samples lie in C order (as for
// resizeCOrder): the samples, and any refusal, are those of the call on the
// same image held column-major; the result lies in C order with its lengths
// read column-major as resizeCOrder's. Along the rows the samples are
// resized as they lie; along the columns of several planes, the planes are
// copied apart and back together.
standalone::ArrayPtr callCOrder(orvFunctionType module, const ovArray* image, const ovArray* weights,
                                const ovArray* indices, const ovArray* dim);

// As resize, for an image whose last plane is alpha (uint8, uint16, single or
// double; at least two planes). The colour planes are multiplied by alpha,
// all planes are resized in single precision, then the colour is divided by
// the resized alpha and every sample is rounded and saturated back to the
// image's class (integer alpha spans 0..max of its type, floating alpha
// 0..1). Where the resized alpha is zero or below, the colour is 0. Throws
// std::invalid_argument for another class or a single plane.
standalone::ArrayPtr resizePremultiplied(orvFunctionType module, const ovArray* image,
                                         uint64_t outRows, uint64_t outCols,
                                         const ResizeOptions& options);

// Bytes of host arrays a resize of these lengths holds at its peak (input,
// intermediate and output; plus the single-precision planes when
// premultiplied), saturating. For refusing work that cannot fit in memory
// before any of it is done.
uint64_t peakBytes(uint64_t inRows, uint64_t inCols, uint64_t planes, uint64_t outRows,
                   uint64_t outCols, uint64_t elementBytes, bool premultiplied);

}  // namespace twopass

#endif
