// The rounding mode of the calling thread's single-precision arithmetic, as
// the vector kernels perform it, and the estimates' limits that hold in it.
#ifndef RESIZEDIM_KERNELS_FLOAT_ROUNDING_H
#define RESIZEDIM_KERNELS_FLOAT_ROUNDING_H

#include "kernel_job.h"

namespace resizedim {

// Whether single-precision arithmetic on this thread rounds to nearest.
// Compiled for the baseline instruction set (the vector paths' units do not
// define it).
bool singlesRoundToNearest();

// The estimates with the limits of this thread's rounding mode: the nearest
// ones where it rounds to nearest, else those of every mode.
ByteEstimates forThisThread(const ByteEstimates& estimates);

}  // namespace resizedim

#endif
