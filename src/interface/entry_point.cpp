// The module's one exported entry point.
#include <cstdint>

#include "dispatch_by_class.h"
#include "error_ids.h"
#include "index_table.h"
#include "orv.h"
#include "resize_request.h"
#include "validate_inputs.h"

namespace resizedim {

// Declared [[noreturn]], so callers put no return after a refusal and rely on the host call to
// leave through its own error path.
void refuse(const Refusal& refusal) { orvErrMsgIdAndTxt(refusal.identifier, refusal.message); }

namespace {

// An id up to ovLastTrivialClassId is the class itself; for a larger stored id the array has to
// work the class out.
ovClassID classOf(const ovArray* array) {
    const int32_t stored = array->get_stored_class_id();
    if (stored > ovLastTrivialClassId) return array->_get_class_id_non_trivial();
    return static_cast<ovClassID>(stored);
}

}  // namespace

}  // namespace resizedim

ORV_MODULE_EXPORT void orvFunction(int outputCount, ovArray* outputs[], int inputCount,
                                   const ovArray* inputs[]) {
    using namespace resizedim;
    (void)outputCount;  // the result always goes to the first slot
    // Has to come first: the reads below use inputs[0] to inputs[3] and their lengths without
    // checking again.
    validateInputs(inputCount, inputs);

    const ovArray* image = inputs[0];
    const ovArray* weights = inputs[1];
    const ovArray* indices = inputs[2];

    const uint64_t* imageLengths = image->get_dimensions();
    const uint64_t inRows = imageLengths[0];
    const uint64_t inCols = imageLengths[1];
    // A two-dimensional image has no third length to read, so it counts as one plane.
    const uint64_t planes = (image->get_number_of_dimensions() == 3) ? imageLengths[2] : 1;
    // Weights hold a row per tap and a column per output position: 4 x 200 weights give 4 taps and
    // an output length of 200.
    const uint64_t taps = weights->get_dimensions()[0];
    const uint64_t outLength = ovGetN(weights);
    const int32_t dim = dimensionSelector(ovGetScalar(inputs[3]));

    // Only the resized dimension changes: a 100 x 50 image with outLength 200 becomes 200 x 50 for
    // dim 1 and 100 x 200 otherwise.
    const size_t outputLengths[3] = {dim == 1 ? outLength : inRows,
                                     dim == 1 ? inCols : outLength, planes};
    const auto* weightData = static_cast<const double*>(weights->get_real_data());
    const auto* indexData = static_cast<const double*>(indices->get_real_data());

    const ovClassID classId = classOf(image);
    // Only the output's class changes here; the dispatch still gets the logical id, whose link
    // also runs as unsigned char.
    const ovClassID outputClass = (classId == ovLOGICAL_CLASS) ? ovUINT8_CLASS : classId;
    const ovComplexity complexity =
        (image->is_numeric_or_logical() && image->get_imag_data() != nullptr) ? ovCOMPLEX : ovREAL;
    ovArray* output = ovCreateUninitNumericArray(3, outputLengths, outputClass, complexity);

    uint64_t* indexTable =
        buildIndexTable(indexData, ovGetNumberOfElements(indices), dim, inRows, inCols);

    const ResizeRequest request(image, inRows, inCols, planes, output, outLength, weightData, taps,
                                indexTable, dim);
    dispatchByClass(classId, request);

    // The request merely points at the table, so it is released only after the dispatch has
    // returned.
    ovFree(indexTable);
    outputs[0] = output;
}
