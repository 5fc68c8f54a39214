// Weights for estimates of unsigned-byte sums by 16-bit integer dot
// products (the avx512vnni path's kernels).
//
// Samples are taken two at a time, side by side as 16-bit halves of a
// 32-bit lane, and one instruction (vpdpwssd) adds both products with a
// pair of 16-bit weights to a 32-bit sum. Each weight w is taken as the
// integer q near w · 2^22, in two 16-bit parts q = hi · 2^11 + lo
// (0 ≤ lo < 2^11); each pair of samples is summed once with its his and
// once with its los, and V = H · 2^11 + L is then Σ sample · q exactly.
// V · 2^-22 differs from the exact double sum by at most the position's
// bound: 255 · Σ|w − q · 2^-22| for the weights' parts left out, plus the
// double sum's own rounding. convertSample's integer of that sum is
// floor(sum + 1/2); it is floor((V + 2^21) · 2^-22) wherever the fraction
// (V + 2^21) mod 2^22 lies at least the bound (in units of 2^-22) from 0 and
// from 2^22, and such lanes are trusted; the others are computed exactly.
// Where every weight is a multiple of 2^-22, the double sum forms its
// products and partial sums exactly (at most 31 significant bits each, none
// subnormal), so it is V · 2^-22 itself and every lane is trusted, ties
// included: binary fractions such as a cubic kernel's at 2:1 put a tie in
// about one sum in 128.
// No floating-point operation forms an estimate or its test, so they hold
// in every rounding mode.
#ifndef RESIZEDIM_KERNELS_DOT_WEIGHTS_H
#define RESIZEDIM_KERNELS_DOT_WEIGHTS_H

#include <cstdint>

namespace resizedim {

constexpr int kDotScaleBits = 22;      // q ≈ w · 2^22
constexpr int kDotSplitBits = 11;      // q = hi · 2^11 + lo
constexpr uint64_t kMaxDotPairs = 16;  // taps of at most 32

// Splits taps weights w into (taps + 1) / 2 pairs: his[m] holds the his of
// taps 2m and 2m + 1 as its low and high 16 bits (a missing last tap 0), los
// the same of the los. Returns the weights' bound in units of 2^-22, in
// [0, 2^20) (0: exact), or kDotUnfit where they do not fit: a weight not
// within (−2, 2) (or NaN), or sums that could pass 2^31.
constexpr int32_t kDotUnfit = -1;
inline int32_t dotWeights(const double* w, uint64_t taps, int32_t* his, int32_t* los) {
    constexpr double kScale = static_cast<double>(int64_t{1} << kDotScaleBits);
    double dropped = 0.0;    // Σ |w · 2^22 − q|
    double magnitude = 0.0;  // Σ |w|
    double reach = 0.0;      // Σ (|q| + 2^11): bounds |hi| · 2^11 and |q| summed
    for (uint64_t m = 0; 2 * m < taps; ++m) {
        uint32_t hiPair = 0, loPair = 0;
        for (uint64_t k = 0; k < 2 && 2 * m + k < taps; ++k) {
            const double weight = w[2 * m + k];
            if (!(weight > -2.0 && weight < 2.0)) return kDotUnfit;
            const double x = weight * kScale;  // exact: a power of two
            const int64_t q = static_cast<int64_t>(x < 0 ? x - 0.5 : x + 0.5);
            const double off = x - static_cast<double>(q);  // exact: |x| < 2^23
            dropped += off < 0 ? -off : off;
            magnitude += weight < 0 ? -weight : weight;
            reach += static_cast<double>(q < 0 ? -q : q) + (1 << kDotSplitBits);
            const int64_t hi = q >> kDotSplitBits;  // floor, so that lo ≥ 0
            const int64_t lo = q - hi * (int64_t{1} << kDotSplitBits);
            hiPair |= static_cast<uint32_t>(static_cast<uint16_t>(hi)) << (16 * k);
            loPair |= static_cast<uint32_t>(static_cast<uint16_t>(lo)) << (16 * k);
        }
        his[m] = static_cast<int32_t>(hiPair);
        los[m] = static_cast<int32_t>(loPair);
    }
    // Every 32-bit sum stays below 2^31: |H| · 2^11, |L| and |V| + 2^21.
    if (255.0 * reach + (1 << (kDotScaleBits - 1)) >= 2147483648.0) return kDotUnfit;
    if (dropped == 0.0) return 0;
    // The double sum's own error is at most taps · 2^-52 · Σ|sample · w| in
    // any rounding mode (flushed products add far less than a unit); one
    // unit more covers this sum's rounding.
    const double bound = 255.0 * dropped * (1.0 + 0x1p-40) +
                         255.0 * magnitude * static_cast<double>(taps + 2) * 0x1p-30 + 1.0;
    if (!(bound < static_cast<double>(1 << (kDotScaleBits - 2)))) return kDotUnfit;
    return static_cast<int32_t>(bound) + 1;
}

}  // namespace resizedim

#endif
