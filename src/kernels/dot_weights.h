// Weights for estimates of byte sums by 16-bit integer dot products (the
// avx512vnni path's kernels).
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
// For signed bytes (|sample| ≤ 128, within the same bound) convertSample
// rounds half away from zero: the integer is sign(V) · floor((|V| + 2^21) ·
// 2^-22), under the same test of |V|.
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
// Compiled for any x86-64 (a function of the vector paths' units would be a
// weak symbol the linker could take for every caller).
int32_t dotWeights(const double* w, uint64_t taps, int32_t* his, int32_t* los);

}  // namespace resizedim

#endif
