#include "byte_estimates.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

namespace resizedim {

namespace {

// The exponent of the lowest set bit of a nonzero finite double.
int lowestBitExponent(double w) {
    uint64_t bits = 0;
    std::memcpy(&bits, &w, sizeof bits);
    const int biased = static_cast<int>((bits >> 52) & 0x7FF);
    uint64_t mantissa = bits & ((uint64_t{1} << 52) - 1);
    if (biased != 0) mantissa |= uint64_t{1} << 52;  // normal: the implicit bit
    const int lowest = (biased != 0 ? biased : 1) - 1075;
#if defined(__GNUC__)
    return lowest + __builtin_ctzll(mantissa);
#else
    int zeros = 0;
    while (((mantissa >> zeros) & 1u) == 0) ++zeros;
    return lowest + zeros;
#endif
}

// 2^e for 0 ≤ e ≤ 1023, without a library call.
double powerOfTwo(int e) {
    const uint64_t bits = static_cast<uint64_t>(1023 + e) << 52;
    double value = 0.0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

}  // namespace

// With A = sampleBound · Σ|w|, n taps and, in any rounding mode, unit
// roundoff at most u = 2^-23 for single precision (2^-24 where it rounds to
// nearest, for the nearest limits; 2^-52 for double):
//   rounding the weights w to the estimates' single-precision weights f
//     moves the sum by at most sampleBound · Σ|w_t − f_t| (below u·A);
//   every estimate is summed from +0.0 in tap order, so (numbering the taps
//     from 1) product t is rounded once and then carried through the
//     additions of taps max(t, 2) to n: the single-precision dot product
//     errs by at most Σ_t sampleBound·|f_t|·γ(m_t), m_1 = n and
//     m_t = n − t + 2, with γ(m) = m·u/(1 − m·u) ≤ 1.008·m·u for n ≤ 2^16;
//   the exact double sum differs from the real one by ≤ n·2^-52·1.01·A;
//   flushed or gradual underflow adds < 2^-117 per tap;
//   and the conversion's s ± 0.5 rounds by less than 2^-28 for |s| ≤ 2^21.
// Counting each product's own additions, rather than n for every one,
// about halves the bound of a bell of weights, whose largest taps are in
// the middle (10 taps: about 7·u·A, where a bound of n additions for every
// product and u·A for the weights gave 14.5·u·A), and so the estimates
// computed again: on one thread W1 took 0.97 of the time, W2 and W5 0.97 to
// 0.98, W3 0.96 and a lanczos3 kernel along the first dimension 0.95; W1 on
// 15 threads 0.94 to 0.96. Where single precision rounds to nearest (the
// drivers read each thread's mode, see float_rounding.h), u = 2^-24 halves
// the rounding part of the bound again: on one thread W1 took 0.97 to 0.98
// of the time, W2 0.96 to 0.97, W3 0.93, int8 W1 0.99, Lanczos-3 0.97; at 15
// threads W1 0.98.
//
// Exact sums: when every weight is a float whose lowest set bit is at least
// 2^-e and A·2^e ≤ 2^23, every product and partial sum is a multiple of 2^-e
// below 2^24·2^-e in magnitude, so both precisions form the real sum without
// rounding, whatever the rounding mode. The estimate is then the double sum
// itself, ties included (cubic weights at 2:1 are such dyadic fractions).
//
// Equal weights that are not exact (a box of 10 taps: sums of tenths) put
// about one sum in ten on a tie, too many to compute again: never trusted.
namespace {

struct Limits {
    float anyMode;
    float toNearest;
};

// Both limits of estimateLimit, from one pass over the weights.
Limits limitsOf(const double* w, uint64_t taps, double sampleBound) {
    constexpr Limits kNever = {kNeverTrusted, kNeverTrusted};
    if (taps > (uint64_t{1} << 16)) return kNever;
    double magnitude = 0.0;
    int finestBit = 0;  // e: the largest −(exponent of a weight's lowest set bit), at least 0
    bool singles = true;
    bool equal = true;
    for (uint64_t t = 0; t < taps; ++t) {
        if (!std::isfinite(w[t])) return kNever;
        magnitude += std::fabs(w[t]);
        equal = equal && w[t] == w[0];
        if (w[t] == 0.0) continue;
        singles = singles && std::fabs(w[t]) <= 0x1p100 &&
                  static_cast<double>(static_cast<float>(w[t])) == w[t];
        finestBit = std::max(finestBit, -lowestBitExponent(w[t]));
    }
    const double a = magnitude * sampleBound;
    if (singles && finestBit <= 126 && a * powerOfTwo(finestBit) <= 0x1p23) return {kExactEstimate, kExactEstimate};
    if (equal && taps > 1) return kNever;
    if (!(a <= 0x1p20)) return kNever;
    // Each weight fits single precision here (|w| ≤ 2^13), converted as the
    // table converts it, on the same thread and so in the same rounding mode.
    const double n = static_cast<double>(taps);
    double moved = 0.0, carried = 0.0;
    for (uint64_t t = 0; t < taps; ++t) {
        const double f = static_cast<double>(static_cast<float>(w[t]));
        moved += std::fabs(w[t] - f);
        carried += std::fabs(f) * (t == 0 ? n : n - static_cast<double>(t) + 1.0);
    }
    // The bound for single precision's unit roundoff u; the factor covers
    // the rounding of this computation.
    const auto bound = [&](double u) {
        const double b = sampleBound * (moved + carried * u * 1.008) + a * n * 0x1p-52 * 1.01 + n * 0x1p-110 + 0x1p-28;
        return b * (1.0 + 0x1p-20);
    };
    const double anyMode = bound(0x1p-23);
    if (!(anyMode < 0.125)) return kNever;
    // 0.5 − bound in single precision, never above it: the factor takes off
    // more than the conversion can add (2^-24 relative).
    const auto limit = [](double b) { return static_cast<float>((0.5 - b) * (1.0 - 0x1p-20)); };
    return {limit(anyMode), limit(bound(0x1p-24))};
}

}  // namespace

float estimateLimit(const double* w, uint64_t taps, double sampleBound, SingleRounding rounding) {
    const Limits limits = limitsOf(w, taps, sampleBound);
    return rounding == SingleRounding::kToNearest ? limits.toNearest : limits.anyMode;
}

EstimateTable::EstimateTable(const double* weights, uint64_t taps, uint64_t outLength, double sampleBound) {
    if (outLength == 0) return;
    weights_.resize(taps * outLength);
    limits_.resize(outLength);
    nearestLimits_.resize(outLength);
    // A few nanoseconds a weight: on one thread a small part of a call, but
    // on fifteen the table made serially took about a tenth of a W2 call's
    // time, so its positions are shared out. Each position's entries depend
    // on its own weights only.
    constexpr uint64_t kPositionsPerTask = 64;
    tbb::parallel_for(tbb::blocked_range<uint64_t>(0, outLength, kPositionsPerTask),
                      [&](const tbb::blocked_range<uint64_t>& range) {
                          for (uint64_t i = range.begin(); i != range.end(); ++i) {
                              const double* w = weights + i * taps;
                              // A fixed ratio repeats each position's weights
                              // one or two positions on (2:1, 1:2): their
                              // limit is the same.
                              uint64_t like = 0;
                              for (uint64_t back = 1; back <= 2 && like == 0 && taps > 0; ++back) {
                                  if (i >= range.begin() + back &&
                                      std::memcmp(w, w - back * taps, taps * sizeof(double)) == 0) {
                                      like = back;
                                  }
                              }
                              if (like != 0) {
                                  limits_[i] = limits_[i - like];
                                  nearestLimits_[i] = nearestLimits_[i - like];
                              } else {
                                  const Limits limits = limitsOf(w, taps, sampleBound);
                                  limits_[i] = limits.anyMode;
                                  nearestLimits_[i] = limits.toNearest;
                              }
                              // A position never trusted gets zero weights: its own may not fit.
                              const bool never = limits_[i] == kNeverTrusted;
                              for (uint64_t t = 0; t < taps; ++t) {
                                  weights_[t * outLength + i] = never ? 0.0f : static_cast<float>(w[t]);
                              }
                          }
                      });
    const uint64_t neverCount =
        static_cast<uint64_t>(std::count(limits_.begin(), limits_.end(), kNeverTrusted));
    if (neverCount > outLength / 8) {
        weights_.clear();
        limits_.clear();
        nearestLimits_.clear();
    }
    anyExact_ = std::find(limits_.begin(), limits_.end(), kExactEstimate) != limits_.end();
}

}  // namespace resizedim
