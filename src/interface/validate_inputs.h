#ifndef RESIZEDIM_INTERFACE_VALIDATE_INPUTS_H
#define RESIZEDIM_INTERFACE_VALIDATE_INPUTS_H

#include "ov.h"

namespace resizedim {

// Checks the input count and the four inputs, in a fixed order; returns only
// when every check passes. Reads the inputs and allocates nothing.
void validateInputs(int inputCount, const ovArray* inputs[]);

}  // namespace resizedim

#endif
