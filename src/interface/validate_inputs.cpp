/*
 * Tests the arguments in sequence and refuses at the first failure, so the order decides which
 * error a call with several bad inputs gets. The count goes first because the four array pointers
 * are read right after it.
 */
#include "validate_inputs.h"

#include <cstdint>

#include "error_ids.h"

namespace resizedim {

namespace {

bool isFullDouble(const ovArray* array) {
    return array->get_stored_class_id() == ovDOUBLE_CLASS && !array->is_sparse();
}

}  // namespace

void validateInputs(int inputCount, const ovArray* inputs[]) {
    if (inputCount != 4) refuse(kWrongInputCount);

    const ovArray* image = inputs[0];
    const ovArray* weights = inputs[1];
    const ovArray* indices = inputs[2];
    const ovArray* dim = inputs[3];

    if (!image->is_numeric_or_logical() || image->is_sparse()) refuse(kInvalidImage);
    if (image->get_number_of_dimensions() > 3) refuse(kTooManyDims);

    if (weights->get_stored_class_id() != ovDOUBLE_CLASS ||
        weights->get_number_of_dimensions() != 2 || weights->is_sparse()) {
        refuse(kBadWeights);
    }
    // The dimension count of the indices is left to the size comparison below.
    if (!isFullDouble(indices)) refuse(kBadIndices);

    const uint64_t dimensionCount = weights->get_number_of_dimensions();
    // Weights are known to have two dimensions here, so three-dimensional indices are refused
    // before any lengths are compared.
    if (indices->get_number_of_dimensions() != dimensionCount) refuse(kSizeMismatch);
    const uint64_t* weightLengths = weights->get_dimensions();
    const uint64_t* indexLengths = indices->get_dimensions();
    for (uint64_t d = 0; d < dimensionCount; ++d) {
        // 4 x 200 weights with 4 x 199 indices pass at d = 0 and are refused at d = 1.
        if (weightLengths[d] != indexLengths[d]) refuse(kSizeMismatch);
    }

    if (!isFullDouble(dim)) refuse(kInvalidDim);
}

}  // namespace resizedim
