// Single-precision estimates of 1-byte sums.
//
// A 1-byte integer output is its exact double sum rounded to an integer and
// saturated, so the sum only needs to be known well enough to tell which
// integer it rounds to. Rounding and saturation change their result only at
// half-integers (s + 0.5 or s ± 0.5 crossing an integer), so an estimate of
// the sum that is closer to the exact double sum than to any half-integer
// decides the output exactly. The vector kernels form such an estimate in
// single precision, eight or sixteen lanes per vector where double gives
// four or eight, and use it only where |estimate − its nearest integer| is
// below the position's limit, 0.5 minus a bound on |estimate − exact double
// sum|; the other lanes are computed exactly.
//
// The bound holds for any rounding mode, with or without flush-to-zero, and
// follows from the weights alone: every 1-byte sample's magnitude is at most
// 255 (uint8) or 128 (int8). Where it holds, a trusted estimate y also gives
// the integer by convertSample's rules as floor(y + 0.5) (or, for signed
// types, the same on |y|): y + 0.5 rounds by at most 2^-23·|y + 0.5|, less
// than y's distance from the half-integers.
//
// Where single precision rounds to nearest, its rounding errors (y + 0.5's
// included) are half as large, and so is that part of the bound: the table
// also holds those wider limits, which the drivers give the kernels on
// threads in that mode.
#ifndef RESIZEDIM_KERNELS_BYTE_ESTIMATES_H
#define RESIZEDIM_KERNELS_BYTE_ESTIMATES_H

#include <cstdint>
#include <limits>
#include <type_traits>
#include <vector>

#include "kernel_job.h"

namespace resizedim {

// An estimate is used where each position's weights serve at least this many
// samples. Making the table takes about 5 ns per weight (shared out across
// the thread pool) and saves about 0.05 ns per product on one thread, so
// below a few hundred sharers it costs more than it saves.
constexpr uint64_t kMinEstimateSharers = 512;

// The same for a table kept for the calls after (see kept_tables.h), which
// costs nothing past the call that makes it.
constexpr uint64_t kMinKeptEstimateSharers = 16;

// The same for the first dimension's column groups (see ColumnGroups), which
// save far more: on a 2160-row column, 10 taps and one thread, they take
// about a seventh of the time of the tiles' exact sums, against a table and
// plan of about 10 ns per weight. Made afresh for each call, they paid from
// about 24 columns on one thread, and from about 64 on fifteen, where the
// tables' parallel loops cost more than their work (kept for the next call,
// see kept_tables.h, they paid from 32 on any count).
constexpr uint64_t kMinColumnGroupSharers = 48;

// The limit of a position whose estimate is exact (every lane trusted, ties
// included), and of one never trusted.
constexpr float kExactEstimate = std::numeric_limits<float>::infinity();
constexpr float kNeverTrusted = 0.0f;

// The limit for one position's taps weights w with samples of magnitude at
// most sampleBound, for an estimate summed from +0.0 in tap order with the
// weights converted to single precision (as every vector kernel forms it):
// kExactEstimate when single precision forms the sum
// exactly; kNeverTrusted when a weight is not finite, the weights are too
// large for a single-precision sum, the bound would reach an eighth, or the
// weights are equal and not exact (ties would be frequent). The limit holds
// in every rounding mode; with SingleRounding::kToNearest, the wider one that
// holds where single precision rounds to nearest (never trusted or exact
// where the other is).
enum class SingleRounding { kAnyMode, kToNearest };
float estimateLimit(const double* w, uint64_t taps, double sampleBound,
                    SingleRounding rounding = SingleRounding::kAnyMode);

// Owns a call's estimates: empty, and view() null, unless T is a 1-byte
// integer, sharers reaches minSharers and at most one position in eight is
// never trusted (each of those costs an estimate and the exact sum).
class EstimateTable {
public:
    template <typename T>
    static EstimateTable make(const double* weights, uint64_t taps, uint64_t outLength,
                              uint64_t sharers, uint64_t minSharers = kMinEstimateSharers) {
        if constexpr (kHasEstimates<T>) {
            if (sharers < minSharers) return EstimateTable();
            return EstimateTable(weights, taps, outLength, std::is_signed_v<T> ? 128.0 : 255.0);
        } else {
            return EstimateTable();
        }
    }

    ByteEstimates view() const {
        if (limits_.empty()) return {nullptr, nullptr, nullptr, false};
        return {weights_.data(), limits_.data(), nearestLimits_.data(), anyExact_};
    }

private:
    EstimateTable() = default;
    EstimateTable(const double* weights, uint64_t taps, uint64_t outLength, double sampleBound);

    std::vector<float> weights_;
    std::vector<float> limits_;
    std::vector<float> nearestLimits_;
    bool anyExact_ = false;
};

}  // namespace resizedim

#endif
