#ifndef RESIZEDIM_INTERFACE_INDEX_TABLE_H
#define RESIZEDIM_INTERFACE_INDEX_TABLE_H

#include <cstdint>
#include <memory>

#include "ov.h"

namespace resizedim {

// Truncates the dimension value toward zero to a signed 32-bit integer. NaN,
// the infinities and values outside 32 bits give INT32_MIN, never 1.
int32_t dimensionSelector(double value);

// A call's index table: the caller's 1-based indices converted to entries,
// each the 0-based position along the resized dimension, times inRows for
// the second dimension. An index outside 1 ≤ v < length + 1 (NaN included)
// is refused with indexOutOfRange, where length is inRows for the first
// dimension and inCols for the second.
//
// Each calling thread keeps the table of its last call of up to
// kMaxKeptIndices indices: a call whose indices, length and stride are the
// same byte for byte takes it instead of converting and checking them again
// (on a 2160 x 8 image, repeated, the conversion took a quarter of the call).
// A call nested on the same thread while the kept table is in use converts
// its own.
class IndexTable {
public:
    static constexpr uint64_t kMaxKeptIndices = uint64_t{1} << 18;

    IndexTable(const double* indices, uint64_t count, int32_t dim, uint64_t inRows, uint64_t inCols);
    ~IndexTable();
    IndexTable(const IndexTable&) = delete;
    IndexTable& operator=(const IndexTable&) = delete;

    const uint64_t* entries() const { return entries_; }
    // Nonzero for a kept table: no table with other entries, on any thread,
    // ever has the same serial, so equal serials mean equal entries.
    uint64_t serial() const { return serial_; }

private:
    struct Slot;
    // Releases the kept slot even when the constructor refuses.
    struct SlotHold {
        Slot* slot = nullptr;
        ~SlotHold();
    };

    SlotHold hold_;
    std::unique_ptr<uint64_t[]> own_;
    const uint64_t* entries_ = nullptr;
    uint64_t serial_ = 0;
};

}  // namespace resizedim

#endif
