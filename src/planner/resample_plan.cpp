#include "resample_plan.h"

#include <cmath>
#include <limits>
#include <string>

namespace planner {

namespace {

// Positions are stored as doubles, so an input length must be exactly
// representable together with every position derived from it.
constexpr uint64_t kMaxInputLength = uint64_t{1} << 53;

constexpr double kPi = 3.14159265358979323846;

// sin(pi * x) reduced to [-0.5, 0.5] first, so that it is exactly 0 at every
// integer (sin(kPi * n) is not).
double sinPi(double x) {
    const double n = std::nearbyint(x);
    const double s = std::sin(kPi * (x - n));
    return std::fmod(n, 2.0) == 0.0 ? s : -s;
}

double lanczos(double x, double lobes) {
    if (x == 0.0) {
        return 1.0;
    }
    if (std::fabs(x) >= lobes) {
        return 0.0;
    }
    return lobes * sinPi(x) * sinPi(x / lobes) / (kPi * kPi * x * x);
}

// Keys cubic convolution with a = -0.5.
double cubic(double x) {
    const double ax = std::fabs(x);
    if (ax <= 1.0) {
        return (1.5 * ax - 2.5) * ax * ax + 1.0;
    }
    if (ax < 2.0) {
        return ((-0.5 * ax + 2.5) * ax - 4.0) * ax + 2.0;
    }
    return 0.0;
}

std::string str(uint64_t v) { return std::to_string(v); }

}  // namespace

Kernel parseKernel(std::string_view name) {
    if (name == "box") return Kernel::Box;
    if (name == "triangle") return Kernel::Triangle;
    if (name == "cubic") return Kernel::Cubic;
    if (name == "lanczos2") return Kernel::Lanczos2;
    if (name == "lanczos3") return Kernel::Lanczos3;
    throw PlanError("unknown kernel '" + std::string(name) +
                    "' (expected box, triangle, cubic, lanczos2 or lanczos3)");
}

const char* kernelName(Kernel kernel) {
    switch (kernel) {
        case Kernel::Box: return "box";
        case Kernel::Triangle: return "triangle";
        case Kernel::Cubic: return "cubic";
        case Kernel::Lanczos2: return "lanczos2";
        case Kernel::Lanczos3: return "lanczos3";
    }
    return "unknown";
}

double kernelSupport(Kernel kernel) {
    switch (kernel) {
        case Kernel::Box: return 0.5;
        case Kernel::Triangle: return 1.0;
        case Kernel::Cubic: return 2.0;
        case Kernel::Lanczos2: return 2.0;
        case Kernel::Lanczos3: return 3.0;
    }
    throw PlanError("unknown kernel");
}

double kernelValue(Kernel kernel, double x) {
    switch (kernel) {
        case Kernel::Box: return (x >= -0.5 && x < 0.5) ? 1.0 : 0.0;
        case Kernel::Triangle: {
            const double ax = std::fabs(x);
            return ax < 1.0 ? 1.0 - ax : 0.0;
        }
        case Kernel::Cubic: return cubic(x);
        case Kernel::Lanczos2: return lanczos(x, 2.0);
        case Kernel::Lanczos3: return lanczos(x, 3.0);
    }
    throw PlanError("unknown kernel");
}

uint64_t mirrorIndex(int64_t index, uint64_t length) {
    if (length == 0 || length > kMaxInputLength) {
        throw PlanError("mirrorIndex: length " + str(length) + " out of range");
    }
    // 0-based position folded into one period [0, 2 * length): the first
    // half maps to itself, the second half runs back down.
    const int64_t period = static_cast<int64_t>(2 * length);
    int64_t r = index % period - 1;  // no overflow even for INT64_MIN
    if (r < 0) {
        r += period;
    }
    if (static_cast<uint64_t>(r) >= length) {
        r = period - 1 - r;
    }
    return static_cast<uint64_t>(r) + 1;
}

uint64_t outputLength(uint64_t inLength, double scale) {
    if (inLength == 0) {
        throw PlanError("input length must be at least 1");
    }
    if (inLength > kMaxInputLength) {
        throw PlanError("input length " + str(inLength) + " is too large");
    }
    if (!std::isfinite(scale) || !(scale > 0.0)) {
        throw PlanError("scale must be finite and positive");
    }
    const double n = std::round(static_cast<double>(inLength) * scale);
    if (!(n <= static_cast<double>(kMaxPlanEntries))) {
        throw PlanError("output length for scale " + std::to_string(scale) +
                        " is too large");
    }
    return n < 1.0 ? 1 : static_cast<uint64_t>(n);
}

Plan makePlan(uint64_t inLength, uint64_t outLength, Kernel kernel,
              bool antialias, double scale) {
    if (inLength == 0 || outLength == 0) {
        throw PlanError("input and output lengths must be at least 1 (got " +
                        str(inLength) + " and " + str(outLength) + ")");
    }
    if (inLength > kMaxInputLength) {
        throw PlanError("input length " + str(inLength) + " is too large");
    }
    if (outLength > kMaxPlanEntries) {
        throw PlanError("output length " + str(outLength) + " is too large");
    }
    const bool derived = (scale == 0.0);
    if (!derived && (!std::isfinite(scale) || !(scale > 0.0))) {
        throw PlanError("scale must be finite and positive (or 0 to derive it)");
    }
    const double inD = static_cast<double>(inLength);
    const double outD = static_cast<double>(outLength);
    // Input samples per output sample. Derived from the lengths directly so
    // that integer shrink factors are exact.
    const double step = derived ? inD / outD : 1.0 / scale;
    if (!std::isfinite(step)) {
        throw PlanError("scale " + std::to_string(scale) + " is too small");
    }
    const double stretch = (antialias && step > 1.0) ? step : 1.0;
    const double support = kernelSupport(kernel) * stretch;
    // Every input sample whose offset lies within the support: the window
    // [floor(x - support), ...] of ceil(2 * support) + 2 samples covers it
    // wherever x falls.
    const double tapsD = std::ceil(2.0 * support) + 2.0;
    const double limit = static_cast<double>(kMaxPlanEntries);
    if (!(tapsD <= limit) || !(tapsD * outD <= limit)) {
        throw PlanError("plan of " + std::to_string(tapsD) + " taps x " +
                        str(outLength) + " outputs exceeds " +
                        str(kMaxPlanEntries) + " entries");
    }
    const uint64_t taps = static_cast<uint64_t>(tapsD);

    Plan plan;
    plan.taps = taps;
    plan.outLength = outLength;
    plan.weights.assign(taps * outLength, 0.0);
    plan.indices.assign(taps * outLength, 0.0);
    std::vector<bool> rowUsed(taps, false);

    // Positions beyond this cannot be resolved to a sample in a double.
    const double maxPosition = static_cast<double>(uint64_t{1} << 52);
    for (uint64_t j = 0; j < outLength; ++j) {
        const double u = static_cast<double>(j + 1);
        // Centre of output sample u in 1-based input coordinates:
        // u / scale + 0.5 * (1 - 1 / scale) = (u - 0.5) / scale + 0.5.
        const double x = derived ? (2.0 * u - 1.0) * inD / (2.0 * outD) + 0.5
                                 : (u - 0.5) / scale + 0.5;
        if (!(std::fabs(x) + support < maxPosition)) {
            throw PlanError("output sample " + str(j + 1) +
                            " maps outside the representable input range");
        }
        const int64_t left = static_cast<int64_t>(std::floor(x - support));
        double* w = &plan.weights[j * taps];
        double* idx = &plan.indices[j * taps];
        // The stretched kernel's value would also be scaled by 1 / stretch;
        // that constant factor cancels in the normalisation below.
        double sum = 0.0;
        for (uint64_t k = 0; k < taps; ++k) {
            const int64_t pos = left + static_cast<int64_t>(k);
            const double t = x - static_cast<double>(pos);
            w[k] = kernelValue(kernel, t / stretch);
            sum += w[k];
        }
        if (!(sum > 0.0) || !std::isfinite(sum)) {
            throw PlanError("kernel weights of output sample " + str(j + 1) +
                            " do not sum to a positive value");
        }
        for (uint64_t k = 0; k < taps; ++k) {
            w[k] /= sum;
            if (w[k] != 0.0) {
                rowUsed[k] = true;
            }
            idx[k] = static_cast<double>(
                mirrorIndex(left + static_cast<int64_t>(k), inLength));
        }
    }

    // Drop rows that are zero for every output sample, keeping the others in
    // order; columns are compacted in place (the write position never passes
    // the read position).
    uint64_t kept = 0;
    for (uint64_t k = 0; k < taps; ++k) {
        kept += rowUsed[k] ? 1 : 0;
    }
    if (kept < taps) {
        uint64_t dst = 0;
        for (uint64_t j = 0; j < outLength; ++j) {
            for (uint64_t k = 0; k < taps; ++k) {
                if (rowUsed[k]) {
                    plan.weights[dst] = plan.weights[j * taps + k];
                    plan.indices[dst] = plan.indices[j * taps + k];
                    ++dst;
                }
            }
        }
        plan.weights.resize(dst);
        plan.indices.resize(dst);
        plan.weights.shrink_to_fit();
        plan.indices.shrink_to_fit();
        plan.taps = kept;
    }
    return plan;
}

}  // namespace planner
