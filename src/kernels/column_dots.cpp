#include "column_dots.h"

#include <cstring>

#include "dot_weights.h"

namespace resizedim {

ColumnDotsTable ColumnDotsTable::make(uint64_t inRows, uint64_t outLength, uint64_t taps,
                                      const uint64_t* indexTable, const double* weights) {
    constexpr uint64_t kGroup = 16;
    if (outLength < kGroup || taps == 0 || taps > 2 * kMaxDotPairs || inRows == 0 || inRows > kMaxDotColumnRows) {
        return {};
    }
    // Every position's weights are the first one's, bit for bit.
    for (uint64_t i = 1; i < outLength; ++i) {
        if (std::memcmp(weights + i * taps, weights, taps * sizeof(double)) != 0) return {};
    }
    ColumnDotsTable table;
    table.his_.resize((taps + 1) / 2);
    table.los_.resize((taps + 1) / 2);
    table.bound_ = dotWeights(weights, taps, table.his_.data(), table.los_.data());
    if (table.bound_ == kDotUnfit) return {};
    // Position i's first row is 2i + c, c read off a middle position; rows
    // past the column's ends are the pads', each read as one row of it.
    const uint64_t mid = outLength / 2;
    const int64_t c = static_cast<int64_t>(indexTable[mid * taps]) - 2 * static_cast<int64_t>(mid);
    const int64_t lowest = c;
    const int64_t highest = c + 2 * static_cast<int64_t>(outLength - 1) + static_cast<int64_t>(taps - 1);
    const int64_t rows = static_cast<int64_t>(inRows);
    uint64_t padLow = lowest < 0 ? static_cast<uint64_t>(-lowest) : 0;
    const uint64_t padHigh = highest >= rows ? static_cast<uint64_t>(highest - rows + 1) : 0;
    if ((static_cast<int64_t>(padLow) + c) % 2 != 0) ++padLow;  // first even
    if (padLow > kMaxDotPadRows || padHigh > kMaxDotPadRows) return {};
    constexpr uint64_t kUnset = ~uint64_t{0};
    std::vector<uint64_t> pads(padLow + padHigh, kUnset);
    for (uint64_t i = 0; i < outLength; ++i) {
        const uint64_t* idx = indexTable + i * taps;
        for (uint64_t k = 0; k < taps; ++k) {
            const int64_t r = c + 2 * static_cast<int64_t>(i) + static_cast<int64_t>(k);
            if (r >= 0 && r < rows) {
                if (idx[k] != static_cast<uint64_t>(r)) return {};
                continue;
            }
            uint64_t& pad = pads[r < 0 ? static_cast<uint64_t>(static_cast<int64_t>(padLow) + r)
                                       : padLow + static_cast<uint64_t>(r - rows)];
            if (pad != kUnset && pad != idx[k]) return {};
            pad = idx[k];
        }
    }
    for (uint64_t& pad : pads) {
        if (pad == kUnset) pad = 0;  // read by no tap
    }
    table.padRows_ = std::move(pads);
    table.first_ = static_cast<uint64_t>(static_cast<int64_t>(padLow) + c);
    table.padLow_ = padLow;
    table.padHigh_ = padHigh;
    return table;
}

}  // namespace resizedim
