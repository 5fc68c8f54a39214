#include "column_dots.h"

#include <cstring>
#include <vector>

#include "dot_weights.h"

namespace resizedim {

namespace {

constexpr uint64_t kGroup = 16;

// Whether every position's weights are those of the position period before,
// bit for bit.
bool weightsRepeat(const double* weights, uint64_t outLength, uint64_t taps, uint64_t period) {
    for (uint64_t i = period; i < outLength; ++i) {
        if (std::memcmp(weights + i * taps, weights + (i - period) * taps, taps * sizeof(double)) != 0) return false;
    }
    return true;
}

// The dot products' parts of every position's weights (see dotWeights), and
// their bounds.
struct WeightParts {
    std::vector<int32_t> parts;  // position i's his, then its los, at 2 · pairs · i
    std::vector<int32_t> bounds;
};

// Empty where a position's weights do not fit the dot products.
WeightParts weightParts(const double* weights, uint64_t outLength, uint64_t taps) {
    const uint64_t pairs = (taps + 1) / 2;
    WeightParts made;
    made.parts.resize(2 * pairs * outLength);
    made.bounds.resize(outLength);
    for (uint64_t i = 0; i < outLength; ++i) {
        int32_t* his = made.parts.data() + 2 * pairs * i;
        made.bounds[i] = dotWeights(weights + i * taps, taps, his, his + pairs);
        if (made.bounds[i] == kDotUnfit) return {};
    }
    return made;
}

// Whether every position's parts are those of the position period before.
bool partsRepeat(const WeightParts& made, uint64_t outLength, uint64_t pairs, uint64_t period) {
    const uint64_t each = 2 * pairs;
    return std::memcmp(made.parts.data() + period * each, made.parts.data(),
                       (outLength - period) * each * sizeof(int32_t)) == 0;
}

}  // namespace

ColumnDotsTable ColumnDotsTable::make(uint64_t inRows, uint64_t outLength, uint64_t taps,
                                      const uint64_t* indexTable, const double* weights) {
    if (outLength < kGroup || taps == 0 || taps > 2 * kMaxDotPairs || inRows == 0 || inRows > kMaxDotColumnRows) {
        return {};
    }
    const int64_t rows = static_cast<int64_t>(inRows);
    const uint64_t pairs = (taps + 1) / 2;
    // First the periods with which the weights repeat bit for bit, then
    // those with which only their parts do (each position then has its own
    // bound, and the plan takes the largest).
    WeightParts parts;
    for (int pass = 0; pass < 2; ++pass) {
        const bool bitwise = pass == 0;
        if (!bitwise) {
            parts = weightParts(weights, outLength, taps);
            if (parts.parts.empty()) return {};
        }
        for (uint64_t period = 1; period <= kGroup && 2 * period <= outLength; ++period) {
            if (bitwise ? !weightsRepeat(weights, outLength, taps, period)
                        : !partsRepeat(parts, outLength, pairs, period)) {
                continue;
            }
            // Each phase's first row, read off positions near the middle (b, a
            // multiple of the period, and the period after it): position i's
            // first row is then base[i mod period] + step · (i div period), rows
            // past the column's ends the pads', each read as one row of it.
            uint64_t b = outLength / 2 / period * period;
            if (b + period >= outLength) b -= period;
            const int64_t step =
                static_cast<int64_t>(indexTable[(b + period) * taps]) - static_cast<int64_t>(indexTable[b * taps]);
            // 1:1, and enlargements by 2 or more, take none (or another period).
            const int64_t p = static_cast<int64_t>(period);
            if (step < 1 || step == p || 2 * step <= p) continue;
            // Of the periods that do not divide 16, whose groups start every
            // stride < 16 positions and overlap, 3 and 5 (stride 15) take the
            // plan, enlarging by at most 1.5. Against the single-precision
            // kernels, on one thread (2160-row columns but where said, cubic):
            // 4:3 0.77, 8:5 0.81, 6:5 0.90, 7:5 and 5:3 1.00, 4:5 0.90, 2:3
            // 0.95 to 1.01, 3:5 0.99 to 1.06; 11:7 (2200 rows) 1.00 and 6:7
            // 1.02 (period 7, stride 14), 7:6 (2520 and 2240 rows, period 6,
            // stride 12) 1.15 to 1.18, 10:9 (2000 rows) 1.37 and 11:10 (2200
            // rows) 1.40 (strides 9 and 10), 5:6 1.26, 9:10 1.35.
            if (kGroup % period != 0 && (kGroup / period * period < 15 || (step < p && 2 * p > 3 * step))) continue;
            // Each tap's row from the position's first row, the same for every
            // position (the planner leaves out rows that every position weighs
            // 0, so these need not be consecutive), increasing.
            int64_t offsets[2 * kMaxDotPairs];
            for (uint64_t k = 0; k < taps; ++k) {
                offsets[k] =
                    static_cast<int64_t>(indexTable[b * taps + k]) - static_cast<int64_t>(indexTable[b * taps]);
            }
            bool increasing = true;
            for (uint64_t k = 1; k < taps; ++k) increasing = increasing && offsets[k] > offsets[k - 1];
            if (!increasing || offsets[taps - 1] >= static_cast<int64_t>(kDotPickRows)) continue;
            int64_t base[kGroup];
            for (uint64_t j = 0; j < period; ++j) {
                base[j] = static_cast<int64_t>(indexTable[(b + j) * taps]) - step * static_cast<int64_t>(b / period);
            }
            const auto firstRow = [&](uint64_t i) {
                return base[i % period] + step * static_cast<int64_t>(i / period);
            };
            int64_t lowest = base[0], highest = 0;
            for (uint64_t j = 0; j < period; ++j) {
                lowest = base[j] < lowest ? base[j] : lowest;
                const int64_t last = firstRow(outLength - 1 - j) + offsets[taps - 1];
                highest = last > highest ? last : highest;
            }
            bool consecutive = true;
            for (uint64_t k = 0; k < taps; ++k) consecutive = consecutive && offsets[k] == static_cast<int64_t>(k);
            // The direct layout's exact groups take the one set of weights.
            const bool direct = bitwise && period == 1 && step == 2 && consecutive;
            uint64_t padLow = lowest < 0 ? static_cast<uint64_t>(-lowest) : 0;
            const uint64_t padHigh = highest >= rows ? static_cast<uint64_t>(highest - rows + 1) : 0;
            if (direct && (static_cast<int64_t>(padLow) + base[0]) % 2 != 0) ++padLow;  // first even
            if (padLow > kMaxDotPadRows || padHigh > kMaxDotPadRows) return {};
            constexpr uint64_t kUnset = ~uint64_t{0};
            std::vector<uint64_t> pads(padLow + padHigh, kUnset);
            bool fits = true;
            for (uint64_t i = 0; i < outLength && fits; ++i) {
                const uint64_t* idx = indexTable + i * taps;
                for (uint64_t k = 0; k < taps; ++k) {
                    const int64_t r = firstRow(i) + offsets[k];
                    if (r >= 0 && r < rows) {
                        if (idx[k] != static_cast<uint64_t>(r)) fits = false;
                        continue;
                    }
                    uint64_t& pad = pads[r < 0 ? static_cast<uint64_t>(static_cast<int64_t>(padLow) + r)
                                               : padLow + static_cast<uint64_t>(r - rows)];
                    if (pad != kUnset && pad != idx[k]) fits = false;
                    pad = idx[k];
                }
            }
            if (!fits) continue;
            // Each phase's parts, and its bound: that of its weights, or
            // the largest of its positions'.
            ColumnDotsTable table;
            int32_t his[kGroup][kMaxDotPairs], los[kGroup][kMaxDotPairs], bounds[kGroup];
            for (uint64_t j = 0; j < period; ++j) {
                bounds[j] = dotWeights(weights + j * taps, taps, his[j], los[j]);
                if (bounds[j] == kDotUnfit) return {};
            }
            if (!bitwise) {
                for (uint64_t i = period; i < outLength; ++i) {
                    int32_t& bound = bounds[i % period];
                    bound = parts.bounds[i] > bound ? parts.bounds[i] : bound;
                }
            }
            for (uint64_t j = 0; j < period; ++j) table.bound_ = bounds[j] > table.bound_ ? bounds[j] : table.bound_;
            if (direct) {
                table.his_.assign(his[0], his[0] + pairs);
                table.los_.assign(los[0], los[0] + pairs);
            } else {
                // A group from a position of phase j (its pattern): lane q's pair
                // of rows of pair m from its first row, counted from the start
                // of the window that serves m, 64 rows from the group's first
                // position's first row + windows[m] (a window serves pairs from
                // m0 for as long as their rows lie within it), and its phase's
                // weights. A missing last tap reads its pair's first row.
                int64_t spread = 0;
                for (uint64_t j = 0; j < period; ++j) {
                    for (uint64_t q = 0; q < kGroup; ++q) {
                        const int64_t d = firstRow(j + q) - firstRow(j);
                        if (d < 0) return {};
                        spread = d > spread ? d : spread;
                    }
                }
                const auto pairRow = [&](uint64_t m, uint64_t half) {
                    return offsets[2 * m + half < taps ? 2 * m + half : 2 * m];
                };
                // On consecutive rows every window serves the same number of
                // pairs, pickPairs, and starts at row 2 · m0 (the kernel computes
                // them); with gaps a window serves pairs for as long as they fit.
                if (consecutive) table.pickPairs_ = (kDotPickRows - 2 - static_cast<uint64_t>(spread)) / 2 + 1;
                int64_t window = 0;
                for (uint64_t m = 0; m < pairs; ++m) {
                    if (consecutive) {
                        window = static_cast<int64_t>(m / table.pickPairs_ * table.pickPairs_ * 2);
                    } else if (spread + pairRow(m, 1) - window >= static_cast<int64_t>(kDotPickRows)) {
                        window = pairRow(m, 0);
                    }
                    if (spread + pairRow(m, 1) - window >= static_cast<int64_t>(kDotPickRows)) return {};
                    table.windows_.push_back(static_cast<uint16_t>(window));
                }
                table.windowEnds_.resize(pairs);
                for (uint64_t m = pairs; m-- > 0;) {
                    const bool last = m + 1 == pairs || table.windows_[m + 1] != table.windows_[m];
                    table.windowEnds_[m] = static_cast<uint16_t>(last ? m + 1 : table.windowEnds_[m + 1]);
                }
                // Groups start every groupStride positions, a multiple of
                // the period, so that all but the last are of pattern 0.
                table.groupStride_ = kGroup / period * period;
                const uint64_t stride = table.groupStride_;
                for (uint64_t g = 0; g < (outLength - kGroup + stride - 1) / stride + 1; ++g) {
                    const uint64_t i = g * stride < outLength - kGroup ? g * stride : outLength - kGroup;
                    table.groupRows_.push_back(static_cast<uint32_t>(static_cast<int64_t>(padLow) + firstRow(i)));
                    table.groupPhases_.push_back(static_cast<uint8_t>(i % period));
                }
                if (bitwise) {
                    table.laneWeights_.resize(period * taps * kGroup);
                    for (uint64_t j = 0; j < period; ++j) {
                        for (uint64_t k = 0; k < taps; ++k) {
                            for (uint64_t q = 0; q < kGroup; ++q) {
                                table.laneWeights_[(j * taps + k) * kGroup + q] = weights[(j + q) % period * taps + k];
                            }
                        }
                    }
                }
                table.picks_.resize(period * pairs * 2 * kGroup);
                table.his_.resize(period * pairs * kGroup);
                table.los_.resize(period * pairs * kGroup);
                for (uint64_t j = 0; j < period; ++j) {
                    uint16_t* picks = table.picks_.data() + j * pairs * 2 * kGroup;
                    for (uint64_t m = 0; m < pairs; ++m) {
                        for (uint64_t q = 0; q < kGroup; ++q) {
                            const int64_t d = firstRow(j + q) - firstRow(j) - table.windows_[m];
                            picks[m * 2 * kGroup + 2 * q] = static_cast<uint16_t>(d + pairRow(m, 0));
                            picks[m * 2 * kGroup + 2 * q + 1] = static_cast<uint16_t>(d + pairRow(m, 1));
                        }
                    }
                    for (uint64_t m = 0; m < pairs; ++m) {
                        for (uint64_t q = 0; q < kGroup; ++q) {
                            table.his_[(j * pairs + m) * kGroup + q] = his[(j + q) % period][m];
                            table.los_[(j * pairs + m) * kGroup + q] = los[(j + q) % period][m];
                        }
                    }
                    for (uint64_t q = 0; q < kGroup; ++q) table.laneBounds_.push_back(bounds[(j + q) % period]);
                }
            }
            for (uint64_t& pad : pads) {
                if (pad == kUnset) pad = 0;  // read by no tap
            }
            table.padRows_ = std::move(pads);
            table.first_ = static_cast<uint64_t>(static_cast<int64_t>(padLow) + base[0]);
            table.period_ = period;
            if (direct) table.groupStride_ = kGroup;
            table.padLow_ = padLow;
            table.padHigh_ = padHigh;
            return table;
        }
    }
    return {};
}

}  // namespace resizedim
