#include "dot_weights.h"

namespace resizedim {

int32_t dotWeights(const double* w, uint64_t taps, int32_t* his, int32_t* los) {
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
