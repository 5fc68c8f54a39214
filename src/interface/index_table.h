#ifndef RESIZEDIM_INTERFACE_INDEX_TABLE_H
#define RESIZEDIM_INTERFACE_INDEX_TABLE_H

#include <cstdint>

#include "ov.h"

namespace resizedim {

// Truncates the dimension value toward zero to a signed 32-bit integer. NaN,
// the infinities and values outside 32 bits give INT32_MIN, never 1.
int32_t dimensionSelector(double value);

// Converts the caller's 1-based indices into a new IndexTable obtained from
// ovMalloc (the caller releases it with ovFree). Each entry is the 0-based
// position along the resized dimension, times inRows for the second
// dimension. An index outside 1 ≤ v < length + 1 (NaN included) is refused
// with indexOutOfRange, where length is inRows for the first dimension and
// inCols for the second.
uint64_t* buildIndexTable(const double* indices, uint64_t count, int32_t dim, uint64_t inRows,
                          uint64_t inCols);

}  // namespace resizedim

#endif
