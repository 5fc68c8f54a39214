// The loops that check and convert the caller's indices into IndexTable
// entries for lengths below 2^31 and strides below 2^32 (buildIndexTable's
// common case): a portable one, two at a time where SSE2 is there, and one
// of four at a time for processors with AVX2. buildIndexTable takes the
// fastest this processor and operating system run; tests compare them.
#ifndef RESIZEDIM_INTERFACE_INDEX_CONVERSION_H
#define RESIZEDIM_INTERFACE_INDEX_CONVERSION_H

#include <cstdint>

namespace resizedim {

enum class IndexConversion { Portable, Avx2 };

bool indexConversionSupported(IndexConversion conversion);

// The fastest supported conversion, detected on first use.
IndexConversion selectedIndexConversion();

// Entries [begin, end): table[e] = (floor(indices[e]) − 1) × stride for
// 1 ≤ indices[e] < length + 1. An index outside that range (NaN included)
// gets entry 0 and makes the result false. conversion must be supported.
bool convertSmallIndices(IndexConversion conversion, const double* indices, uint64_t begin, uint64_t end,
                         uint64_t length, uint32_t stride, uint64_t* table);

}  // namespace resizedim

#endif
