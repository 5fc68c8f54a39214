// Resampling planner: computes, for one dimension, the weights and 1-based
// input positions that the resize module takes. The module only forms the
// weighted sums; the kernel, its stretch and the edge handling live here.
#ifndef RESIZEDIM_PLANNER_RESAMPLE_PLAN_H
#define RESIZEDIM_PLANNER_RESAMPLE_PLAN_H

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace planner {

// Raised for a size, scale or kernel name that cannot be planned.
class PlanError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

enum class Kernel { Box, Triangle, Cubic, Lanczos2, Lanczos3 };

// "box", "triangle", "cubic", "lanczos2", "lanczos3" (exact, lower case).
// Throws PlanError for any other name.
Kernel parseKernel(std::string_view name);
const char* kernelName(Kernel kernel);

// Half-width of the kernel's nonzero region (before any stretch).
double kernelSupport(Kernel kernel);

// The kernel's value at offset x (in input samples, unstretched). Returns
// exactly 0 at nonzero integers for triangle, cubic and the lanczos kernels,
// and exactly 1 at 0, so that an identity plan is exact. The box is 1 on the
// half-open interval [-0.5, 0.5), so that exactly one sample falls under an
// unstretched box wherever it is centred.
double kernelValue(Kernel kernel, double x);

// Maps a 1-based position that may lie outside 1..length back into it by
// symmetric reflection about the edges (0 -> 1, -1 -> 2, length+1 -> length),
// folding with period 2*length so that any distance is handled. length >= 1.
uint64_t mirrorIndex(int64_t index, uint64_t length);

// Output length for an input length and a scale: round(inLength * scale), at
// least 1. Throws PlanError for inLength 0, a non-finite or non-positive scale,
// or a result too large to plan.
uint64_t outputLength(uint64_t inLength, double scale);

// A taps x outLength matrix pair, column-major (element (k, j) at
// k + j * taps): column j holds the weights and the 1-based input positions of
// output sample j. Each column's weights sum to 1; every position is in
// 1..inLength; no row is zero for every output sample.
struct Plan {
    uint64_t taps = 0;
    uint64_t outLength = 0;
    std::vector<double> weights;
    std::vector<double> indices;
};

// Largest taps * outLength a plan may hold.
constexpr uint64_t kMaxPlanEntries = uint64_t{1} << 31;

// Plans resampling of inLength samples to outLength samples. scale is the
// output/input coordinate ratio; 0 derives it as outLength / inLength.
// Output sample u (1-based) is centred at input coordinate
// u / scale + 0.5 * (1 - 1 / scale). When shrinking (scale < 1) with
// antialias, the kernel is stretched by 1 / scale (and its value scaled by
// scale); otherwise it is used as is. Throws PlanError for a zero size, a
// negative or non-finite scale, or a plan beyond kMaxPlanEntries.
Plan makePlan(uint64_t inLength, uint64_t outLength, Kernel kernel,
              bool antialias = true, double scale = 0);

}  // namespace planner

#endif  // RESIZEDIM_PLANNER_RESAMPLE_PLAN_H
