#include "two_pass_resize.h"

#include "plane_copy.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <type_traits>
#include <vector>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

namespace twopass {

namespace {

constexpr uint64_t kMax64 = std::numeric_limits<uint64_t>::max();

uint64_t mulSat(uint64_t a, uint64_t b) {
    if (a != 0 && b > kMax64 / a) return kMax64;
    return a * b;
}

uint64_t addSat(uint64_t a, uint64_t b) { return (b > kMax64 - a) ? kMax64 : a + b; }

ovClassID classOf(const ovArray* array) {
    const int32_t stored = array->get_stored_class_id();
    if (stored > ovLastTrivialClassId) return array->_get_class_id_non_trivial();
    return static_cast<ovClassID>(stored);
}

struct Lengths {
    uint64_t rows, cols, planes;
};

Lengths lengthsOf(const ovArray* array) {
    const uint64_t* d = array->get_dimensions();
    const uint64_t n = array->get_number_of_dimensions();
    return {d[0], d[1], n >= 3 ? d[2] : 1};
}

standalone::ArrayPtr doubleMatrix(uint64_t rows, uint64_t cols, const std::vector<double>& values) {
    standalone::ArraySpec layout;
    layout.dimensions = {rows, cols};
    standalone::ArrayPtr array = standalone::createArray(layout);
    if (!values.empty()) {
        std::memcpy(array->get_real_data(), values.data(), values.size() * sizeof(double));
    }
    return array;
}

// The host arrays of one pass's plan.
struct PassInputs {
    standalone::ArrayPtr weights, indices, dim;
};

PassInputs passInputs(const planner::Plan& plan, int dim) {
    return {doubleMatrix(plan.taps, plan.outLength, plan.weights),
            doubleMatrix(plan.taps, plan.outLength, plan.indices),
            doubleMatrix(1, 1, {static_cast<double>(dim)})};
}

standalone::ArrayPtr callPass(orvFunctionType module, const ovArray* image, const PassInputs& pass) {
    return callModule(module, image, pass.weights.get(), pass.indices.get(), pass.dim.get());
}

// Rounds half up and saturates to 0..max, as the module rounds unsigned samples.
template <typename T>
T roundToUnsigned(double s) {
    constexpr double kUpper = static_cast<double>(std::numeric_limits<T>::max());
    const double t = s + 0.5;
    if (!(t >= 0.0)) return 0;  // also NaN
    if (t > kUpper) return std::numeric_limits<T>::max();
    return static_cast<T>(t);
}

template <typename T>
void storeSample(T& out, double value) {
    if constexpr (std::is_floating_point_v<T>) {
        out = static_cast<T>(value);
    } else {
        out = roundToUnsigned<T>(value);
    }
}

// Full alpha of a class: the type's maximum for integers, 1 for floating point.
template <typename T>
constexpr double opaque() {
    if constexpr (std::is_floating_point_v<T>) {
        return 1.0;
    } else {
        return static_cast<double>(std::numeric_limits<T>::max());
    }
}

// Calls pixel(p) for every p below pixels, shared out over the thread pool.
template <typename PixelFn>
void forEachPixel(uint64_t pixels, const PixelFn& pixel) {
    constexpr uint64_t kPixelsPerTask = 16384;
    tbb::parallel_for(tbb::blocked_range<uint64_t>(0, pixels, kPixelsPerTask),
                      [&](const tbb::blocked_range<uint64_t>& range) {
                          for (uint64_t p = range.begin(); p != range.end(); ++p) pixel(p);
                      });
}

template <typename T>
standalone::ArrayPtr premultipliedAs(orvFunctionType module, const ovArray* image, ovClassID classId,
                                     uint64_t outRows, uint64_t outCols, const ResizeOptions& options) {
    const Lengths in = lengthsOf(image);
    const uint64_t pixels = in.rows * in.cols;
    const uint64_t colourPlanes = in.planes - 1;
    const double full = opaque<T>();

    // Premultiplied single-precision copy; alpha is kept as is.
    standalone::ArraySpec layout;
    layout.classId = ovSINGLE_CLASS;
    layout.dimensions = {in.rows, in.cols, in.planes};
    standalone::ArrayPtr premultiplied = standalone::createArray(layout);
    {
        const T* src = static_cast<const T*>(image->get_real_data());
        float* dst = static_cast<float*>(premultiplied->get_real_data());
        const T* alpha = src + colourPlanes * pixels;
        forEachPixel(pixels, [=](uint64_t p) {
            const double a = static_cast<double>(alpha[p]) / full;
            for (uint64_t c = 0; c < colourPlanes; ++c) {
                dst[c * pixels + p] = static_cast<float>(static_cast<double>(src[c * pixels + p]) * a);
            }
            dst[colourPlanes * pixels + p] = static_cast<float>(alpha[p]);
        });
    }

    standalone::ArrayPtr resized = resize(module, premultiplied.get(), outRows, outCols, options);
    premultiplied.reset();

    layout.classId = classId;
    layout.dimensions = {outRows, outCols, in.planes};
    standalone::ArrayPtr output = standalone::createArray(layout);
    const uint64_t outPixels = outRows * outCols;
    const float* src = static_cast<const float*>(resized->get_real_data());
    T* dst = static_cast<T*>(output->get_real_data());
    const float* alpha = src + colourPlanes * outPixels;
    forEachPixel(outPixels, [=](uint64_t p) {
        // Ringing can push alpha outside 0..full; colour is divided by the clamped value.
        const double a = std::min(static_cast<double>(alpha[p]), full);
        for (uint64_t c = 0; c < colourPlanes; ++c) {
            double colour = (a > 0.0) ? static_cast<double>(src[c * outPixels + p]) * full / a : 0.0;
            if constexpr (!std::is_floating_point_v<T>) colour = std::clamp(colour, 0.0, full);
            storeSample(dst[c * outPixels + p], colour);
        }
        storeSample(dst[colourPlanes * outPixels + p], std::max(a, 0.0));
    });
    return output;
}

// The plans of an image's two passes and whether its rows go first (the
// cheaper order, dimension 1 on a tie).
struct PassPlans {
    planner::Plan rows, cols;
    bool rowsFirst;
};

PassPlans planPasses(const Lengths& in, uint64_t outRows, uint64_t outCols, const ResizeOptions& options) {
    PassPlans plans{planner::makePlan(in.rows, outRows, options.kernel, options.antialias),
                    planner::makePlan(in.cols, outCols, options.kernel, options.antialias), true};
    plans.rowsFirst = firstDimFirst(
        passCosts(in.rows, in.cols, in.planes, outRows, outCols, plans.rows.taps, plans.cols.taps));
    return plans;
}

// The two module calls: first along dimension 1 with dim1Plan when dim1First,
// else along dimension 2 with dim2Plan, then the other.
standalone::ArrayPtr runPasses(orvFunctionType module, const ovArray* image, const planner::Plan& dim1Plan,
                               const planner::Plan& dim2Plan, bool dim1First) {
    const PassInputs first = dim1First ? passInputs(dim1Plan, 1) : passInputs(dim2Plan, 2);
    standalone::ArrayPtr intermediate = callPass(module, image, first);
    const PassInputs second = dim1First ? passInputs(dim2Plan, 2) : passInputs(dim1Plan, 1);
    return callPass(module, intermediate.get(), second);
}

// Whether an image's planes can be copied apart for the module: a copy would
// lose the sparse flag, and elements of other sizes have no copy, both of
// which the module refuses.
bool copiesPlanesOf(const ovArray* image) {
    return copiesPlanes(standalone::elementSize(classOf(image))) && !image->is_sparse();
}

// A copy of an array's samples into a new array of the given lengths, with
// each pixel's planes taken apart (Split) or put together (Join).
standalone::ArrayPtr copiedPlanes(const ovArray* from, const std::vector<uint64_t>& lengths, uint64_t pixels,
                                  uint64_t planes, PlaneCopy copy) {
    standalone::ArraySpec layout;
    layout.classId = classOf(from);
    layout.complex = from->get_imag_data() != nullptr;
    layout.dimensions = lengths;
    layout.zeroFilled = false;  // every sample is copied in (the fills took an eighth of a 4K resize)
    standalone::ArrayPtr to = standalone::createArray(layout);
    const size_t bytes = standalone::elementSize(layout.classId);
    copyPlanes(from->get_real_data(), to->get_real_data(), pixels, planes, bytes, copy);
    if (layout.complex) copyPlanes(from->get_imag_data(), to->get_imag_data(), pixels, planes, bytes, copy);
    return to;
}

// The planes of a C-ordered rows x cols x planes image (column-major, a
// planes x cols x rows array) copied apart: a cols x rows x planes array.
standalone::ArrayPtr splitPlanes(const ovArray* image, const Lengths& in) {
    return copiedPlanes(image, {in.cols, in.rows, in.planes}, mulSat(in.rows, in.cols), in.planes,
                        PlaneCopy::Split);
}

// The inverse: the planes of a cols x rows x planes array put together in a
// planes x cols x rows array, a C-ordered rows x cols x planes image.
standalone::ArrayPtr joinPlanes(const ovArray* planar, const Lengths& out) {
    return copiedPlanes(planar, {out.planes, out.cols, out.rows}, mulSat(out.rows, out.cols), out.planes,
                        PlaneCopy::Join);
}

}  // namespace

standalone::ArrayPtr callModule(orvFunctionType module, const ovArray* image, const ovArray* weights,
                              const ovArray* indices, const ovArray* dim) {
    standalone::CallResult result = standalone::callModule(module, 1, {image, weights, indices, dim});
    if (!result.ok) throw standalone::HostError(result.identifier, result.message);
    if (result.outputs.empty() || !result.outputs[0]) {
        throw standalone::HostError("resizedim:noOutput", "The module returned without an output.");
    }
    return std::move(result.outputs[0]);
}

PassCosts passCosts(uint64_t inRows, uint64_t inCols, uint64_t planes, uint64_t outRows,
                    uint64_t outCols, uint64_t rowTaps, uint64_t colTaps) {
    const uint64_t outSamples = mulSat(mulSat(outRows, outCols), planes);
    PassCosts costs;
    costs.firstDimFirst = addSat(mulSat(mulSat(mulSat(outRows, inCols), planes), rowTaps),
                                 mulSat(outSamples, colTaps));
    costs.secondDimFirst = addSat(mulSat(mulSat(mulSat(inRows, outCols), planes), colTaps),
                                  mulSat(outSamples, rowTaps));
    return costs;
}

standalone::ArrayPtr resize(orvFunctionType module, const ovArray* image, uint64_t outRows,
                            uint64_t outCols, const ResizeOptions& options) {
    if (image->get_number_of_dimensions() > 3) {
        throw std::invalid_argument("only 2-D and 3-D arrays can be resized");
    }
    const PassPlans plans = planPasses(lengthsOf(image), outRows, outCols, options);
    return runPasses(module, image, plans.rows, plans.cols, plans.rowsFirst);
}

standalone::ArrayPtr resizeCOrder(orvFunctionType module, const ovArray* image, uint64_t outRows,
                                  uint64_t outCols, const ResizeOptions& options) {
    if (image->get_number_of_dimensions() > 3) {
        throw std::invalid_argument("only 2-D and 3-D arrays can be resized");
    }
    const Lengths in = lengthsOf(image);
    // Its rows are the view's second dimension, and go first where they would
    // for the image itself.
    const PassPlans plans = planPasses(in, outRows, outCols, options);
    if (in.planes == 1 || !copiesPlanesOf(image)) {
        // One plane in C order is its transpose, column-major: a header over
        // the same data. (An image the module refuses goes so too.)
        uint64_t lengths[3] = {in.cols, in.rows, in.planes};
        ovArray view = *image;
        view.numberOfDimensions = in.planes == 1 ? 2 : 3;
        view.dimensions = lengths;
        return runPasses(module, &view, plans.cols, plans.rows, !plans.rowsFirst);
    }
    // Column-major, the image is a (planes · cols) x rows matrix: its rows'
    // pass can run along that matrix's second dimension as the samples lie,
    // while its columns' pass needs the planes apart. The rows' pass runs on
    // whichever side of the plane copy has fewer samples to copy.
    const PassInputs rowsPass = passInputs(plans.rows, 2);
    const PassInputs colsPass = passInputs(plans.cols, 1);
    // Each intermediate array goes as soon as the next is made.
    standalone::ArrayPtr planar;
    if (plans.rowsFirst) {
        if (outRows < in.rows) {
            uint64_t lengths[2] = {mulSat(in.planes, in.cols), in.rows};
            ovArray view = *image;
            view.numberOfDimensions = 2;
            view.dimensions = lengths;
            planar = splitPlanes(callPass(module, &view, rowsPass).get(), {outRows, in.cols, in.planes});
        } else {
            planar = callPass(module, splitPlanes(image, in).get(), rowsPass);
        }
        planar = callPass(module, planar.get(), colsPass);
        return joinPlanes(planar.get(), {outRows, outCols, in.planes});
    }
    planar = callPass(module, splitPlanes(image, in).get(), colsPass);
    if (outRows > in.rows) {
        standalone::ArrayPtr joined = joinPlanes(planar.get(), {in.rows, outCols, in.planes});
        planar.reset();
        standalone::reshapeArray(joined.get(), {mulSat(in.planes, outCols), in.rows});
        joined = callPass(module, joined.get(), rowsPass);
        standalone::reshapeArray(joined.get(), {in.planes, outCols, outRows});
        return joined;
    }
    planar = callPass(module, planar.get(), rowsPass);
    return joinPlanes(planar.get(), {outRows, outCols, in.planes});
}

standalone::ArrayPtr callCOrder(orvFunctionType module, const ovArray* image, const ovArray* weights,
                                const ovArray* indices, const ovArray* dim) {
    // The dimension as the module reads it (a value that truncates to 1
    // resizes the rows, any other the columns), where it will take it: a dim
    // of another class it refuses whichever the image's layout, so that goes
    // as it is.
    const bool readable = dim->get_stored_class_id() == ovDOUBLE_CLASS && !dim->is_sparse();
    if (image->get_number_of_dimensions() > 3 || !readable || !copiesPlanesOf(image)) {
        // Refused by the module, for the same reason in either layout.
        return callModule(module, image, weights, indices, dim);
    }
    const Lengths in = lengthsOf(image);
    const double value = ovGetScalar(dim);
    const bool alongRows = value >= 1.0 && value < 2.0;  // truncated toward zero, 1
    const standalone::ArrayPtr viewDim = doubleMatrix(1, 1, {alongRows ? 2.0 : 1.0});
    ovArray view = *image;
    if (in.planes == 1 || alongRows) {
        // The rows' pass along the second dimension of the samples as they
        // lie; the columns' of a single plane along the first.
        uint64_t lengths[2] = {mulSat(in.planes, in.cols), in.rows};
        view.numberOfDimensions = 2;
        view.dimensions = lengths;
        standalone::ArrayPtr output = callModule(module, &view, weights, indices, viewDim.get());
        if (in.planes > 1) {
            const uint64_t outRows = output->get_dimensions()[1];
            standalone::reshapeArray(output.get(), {in.planes, in.cols, outRows});
        }
        return output;
    }
    const standalone::ArrayPtr planar = splitPlanes(image, in);
    const standalone::ArrayPtr resized = callModule(module, planar.get(), weights, indices, viewDim.get());
    return joinPlanes(resized.get(), {in.rows, resized->get_dimensions()[0], in.planes});
}

standalone::ArrayPtr resizePremultiplied(orvFunctionType module, const ovArray* image,
                                         uint64_t outRows, uint64_t outCols,
                                         const ResizeOptions& options) {
    if (image->get_number_of_dimensions() != 3 || lengthsOf(image).planes < 2 ||
        image->get_imag_data() != nullptr) {
        throw std::invalid_argument("a premultiplied resize needs a real image with colour and alpha planes");
    }
    const ovClassID classId = classOf(image);
    switch (classId) {
        case ovUINT8_CLASS:
            return premultipliedAs<unsigned char>(module, image, classId, outRows, outCols, options);
        case ovUINT16_CLASS:
            return premultipliedAs<unsigned short>(module, image, classId, outRows, outCols, options);
        case ovSINGLE_CLASS:
            return premultipliedAs<float>(module, image, classId, outRows, outCols, options);
        case ovDOUBLE_CLASS:
            return premultipliedAs<double>(module, image, classId, outRows, outCols, options);
        default:
            throw std::invalid_argument("a premultiplied resize takes uint8, uint16, single or double images");
    }
}

uint64_t peakBytes(uint64_t inRows, uint64_t inCols, uint64_t planes, uint64_t outRows,
                   uint64_t outCols, uint64_t elementBytes, bool premultiplied) {
    const uint64_t inSamples = mulSat(mulSat(inRows, inCols), planes);
    const uint64_t outSamples = mulSat(mulSat(outRows, outCols), planes);
    const uint64_t between = std::max(mulSat(mulSat(outRows, inCols), planes),
                                      mulSat(mulSat(inRows, outCols), planes));
    const uint64_t passBytes = premultiplied ? 4 : elementBytes;
    // The input stays alive throughout; the first pass's input and output and
    // the second pass's output are the rest.
    uint64_t bytes = mulSat(inSamples, elementBytes);
    if (premultiplied) bytes = addSat(bytes, mulSat(inSamples, 4));
    bytes = addSat(bytes, mulSat(addSat(between, outSamples), passBytes));
    if (premultiplied) bytes = addSat(bytes, mulSat(outSamples, elementBytes));
    return bytes;
}

}  // namespace twopass
