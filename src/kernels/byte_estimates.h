// Single-precision estimates of 1-byte sums.
//
// A 1-byte integer output is its exact double sum rounded to an integer and
// saturated, so the sum only needs to be known well enough to tell which
// integer it rounds to. Rounding and saturation change their result only at
// half-integers (s + 0.5 or s ± 0.5 crossing an integer), so an estimate of
// the sum that is closer to the exact double sum than to any half-integer
// decides the output exactly. The vector kernels form such an estimate in
// single precision, eight or sixteen lanes per vector where double gives
// four or eight, and use it only when it lies farther than the position's
// margin from every half-integer; other lanes are computed exactly.
//
// margin bounds |estimate − exact double sum| plus what the double
// conversion's s + 0.5 can round away, for any rounding mode and with or
// without flush-to-zero, from the weights alone: every 1-byte sample's
// magnitude is at most 255 (uint8) or 128 (int8).
#ifndef RESIZEDIM_KERNELS_BYTE_ESTIMATES_H
#define RESIZEDIM_KERNELS_BYTE_ESTIMATES_H

#include <cstdint>
#include <type_traits>
#include <vector>

#include "kernel_job.h"

namespace resizedim {

// An estimate is used where each position's weights serve at least this many
// samples; below it, making the table costs about as much as it saves.
constexpr uint64_t kMinEstimateSharers = 16;

// The margin of a position whose estimate is exact: every lane is trusted.
constexpr float kExactEstimate = -1.0f;

// The margin for one position's taps weights w with samples of magnitude at
// most sampleBound: kExactEstimate when single precision forms the sum
// exactly; +inf (never trusted) when a weight is not finite, the weights are
// too large for a single-precision sum, the margin would reach an eighth, or
// the weights are equal and not exact (ties would be frequent).
float estimateMargin(const double* w, uint64_t taps, double sampleBound);

// Owns a call's estimates: empty, and view() null, unless T is a 1-byte
// integer and sharers reaches kMinEstimateSharers.
class EstimateTable {
public:
    template <typename T>
    static EstimateTable make(const double* weights, uint64_t taps, uint64_t outLength,
                              uint64_t sharers) {
        if constexpr (std::is_integral_v<T> && sizeof(T) == 1) {
            return EstimateTable(weights, taps, outLength, sharers,
                                 std::is_signed_v<T> ? 128.0 : 255.0);
        } else {
            return EstimateTable();
        }
    }

    ByteEstimates view() const {
        if (margins_.empty()) return {nullptr, nullptr};
        return {weights_.data(), margins_.data()};
    }

private:
    EstimateTable() = default;
    EstimateTable(const double* weights, uint64_t taps, uint64_t outLength, uint64_t sharers,
                  double sampleBound);

    std::vector<float> weights_;
    std::vector<float> margins_;
};

}  // namespace resizedim

#endif
