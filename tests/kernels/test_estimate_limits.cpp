// The limits of the 1-byte estimates against single-precision arithmetic
// itself: in every rounding mode, an estimate summed as the kernels sum it
// (from +0.0, in tap order, one rounded product and one rounded addition per
// tap) lies within 0.5 − limit of the double sum the outputs are made from,
// and an exact estimate equals it.
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#if defined(__x86_64__)
#include <xmmintrin.h>
#endif

#include <gtest/gtest.h>

#include "byte_estimates.h"
#include "float_rounding.h"

namespace {

enum class Shape { Bell, FirstHeaviest, LastHeaviest, Lobed, Random };

// taps weights of the shape summing to about 1, slightly perturbed so that
// they are not dyadic (which would make the estimate exact).
std::vector<double> weightsOf(Shape shape, uint64_t taps, std::mt19937_64& rng) {
    std::uniform_real_distribution<double> jitter(0.9, 1.1);
    std::vector<double> w(taps);
    double sum = 0.0;
    for (uint64_t t = 0; t < taps; ++t) {
        const double x = (static_cast<double>(t) + 0.5) / static_cast<double>(taps);  // (0, 1)
        double v = 0.0;
        switch (shape) {
            case Shape::Bell: v = std::exp(-12.0 * (x - 0.5) * (x - 0.5)); break;
            case Shape::FirstHeaviest: v = std::exp(-6.0 * x); break;
            case Shape::LastHeaviest: v = std::exp(-6.0 * (1.0 - x)); break;
            case Shape::Lobed: v = std::cos(3.0 * (x - 0.5) * 3.14159265358979); break;  // negative ends
            case Shape::Random: v = std::uniform_real_distribution<double>(-0.3, 1.0)(rng); break;
        }
        w[t] = v * jitter(rng);
        sum += w[t];
    }
    if (sum != 0.0) {
        for (double& v : w) v /= sum;
    }
    return w;
}

// The kernels' order of operations, one lane at a time.
float estimate(const std::vector<double>& w, const std::vector<double>& s) {
    volatile float acc = 0.0f;
    for (size_t t = 0; t < w.size(); ++t) {
        const float product = static_cast<float>(s[t]) * static_cast<float>(w[t]);
        acc = acc + product;
    }
    return acc;
}

double exactSum(const std::vector<double>& w, const std::vector<double>& s) {
    volatile double acc = 0.0;
    for (size_t t = 0; t < w.size(); ++t) acc = acc + s[t] * w[t];
    return acc;
}

TEST(EstimateLimits, BoundTheSinglePrecisionSumsInEveryRoundingMode) {
    const int modes[] = {FE_TONEAREST, FE_DOWNWARD, FE_UPWARD, FE_TOWARDZERO};
    const uint64_t tapCounts[] = {1, 2, 3, 5, 8, 10, 16, 24, 40};
    const Shape shapes[] = {Shape::Bell, Shape::FirstHeaviest, Shape::LastHeaviest, Shape::Lobed, Shape::Random};
    const int savedMode = std::fegetround();
    uint64_t checked = 0;
    for (const int mode : modes) {
        ASSERT_EQ(std::fesetround(mode), 0);
        std::mt19937_64 rng(static_cast<uint64_t>(mode) + 5);
        for (const uint64_t taps : tapCounts) {
            for (const Shape shape : shapes) {
                for (int trial = 0; trial < 40; ++trial) {
                    const std::vector<double> w = weightsOf(shape, taps, rng);
                    for (const double sampleBound : {255.0, 128.0}) {
                        // Where single precision rounds to nearest, its
                        // wider limits hold too.
                        const float limit = resizedim::estimateLimit(
                            w.data(), taps, sampleBound,
                            mode == FE_TONEAREST ? resizedim::SingleRounding::kToNearest
                                                 : resizedim::SingleRounding::kAnyMode);
                        if (limit == resizedim::kNeverTrusted) continue;
                        // Samples at the bound with the weights' signs (every
                        // product of one sign, the partial sums largest), then
                        // random ones.
                        for (int pick = 0; pick < 8; ++pick) {
                            std::vector<double> s(taps);
                            for (uint64_t t = 0; t < taps; ++t) {
                                const double magnitude =
                                    pick == 0 ? sampleBound
                                              : std::floor(std::uniform_real_distribution<double>(0.0, sampleBound +
                                                                                                      1.0)(rng));
                                s[t] = std::signbit(w[t]) && sampleBound == 128.0 ? -magnitude : magnitude;
                            }
                            const double error = std::fabs(static_cast<double>(estimate(w, s)) - exactSum(w, s));
                            if (limit == resizedim::kExactEstimate) {
                                EXPECT_EQ(error, 0.0) << taps << " taps, mode " << mode;
                            } else {
                                EXPECT_LT(error, 0.5 - static_cast<double>(limit))
                                    << taps << " taps, shape " << static_cast<int>(shape) << ", mode " << mode
                                    << ", samples " << pick;
                            }
                            ++checked;
                        }
                    }
                }
            }
        }
    }
    std::fesetround(savedMode);
    EXPECT_GT(checked, 1000u);  // most weights got a limit: the check ran
}

// The limits where single precision rounds to nearest are at least as wide,
// and never trusted or exact exactly where the others are.
TEST(EstimateLimits, NearestLimitsWidenTheOthers) {
    std::mt19937_64 rng(11);
    std::vector<std::vector<double>> all = {
        {0.25, 0.5, 0.25}, {0.1, 0.1, 0.1}, {1.0, std::nan("")}, {0.2, 0.3, 0.5}};
    for (const uint64_t taps : {2u, 10u, 40u}) all.push_back(weightsOf(Shape::Bell, taps, rng));
    uint64_t wider = 0;
    for (const std::vector<double>& w : all) {
        const float any = resizedim::estimateLimit(w.data(), w.size(), 255.0);
        const float nearest =
            resizedim::estimateLimit(w.data(), w.size(), 255.0, resizedim::SingleRounding::kToNearest);
        if (any == resizedim::kNeverTrusted || any == resizedim::kExactEstimate) {
            EXPECT_EQ(nearest, any);
        } else {
            EXPECT_GT(nearest, any);
            EXPECT_LT(nearest, 0.5f);
            ++wider;
        }
    }
    EXPECT_GE(wider, 3u);
}

// The drivers give the kernels the limits of the rounding mode of the thread
// they run on, read from the vector unit's own control register: a mode set
// there alone (not through fesetround, which also sets the x87 unit's) counts.
TEST(EstimateLimits, KernelsTakeTheLimitsOfTheirThreadsRoundingMode) {
    const float weights[1] = {0.5f}, limits[1] = {0.25f}, nearestLimits[1] = {0.375f};
    const resizedim::ByteEstimates estimates{weights, limits, nearestLimits, false};
    const int savedMode = std::fegetround();
    for (const int mode : {FE_TONEAREST, FE_DOWNWARD, FE_UPWARD, FE_TOWARDZERO}) {
        ASSERT_EQ(std::fesetround(mode), 0);
        const resizedim::ByteEstimates here = resizedim::forThisThread(estimates);
        EXPECT_EQ(here.weights, weights);
        EXPECT_EQ(here.limits, mode == FE_TONEAREST ? nearestLimits : limits) << "mode " << mode;
        EXPECT_EQ(here.nearestLimits, nearestLimits);
    }
    std::fesetround(savedMode);
    // Without nearest limits, the others stay.
    EXPECT_EQ(resizedim::forThisThread({weights, limits, nullptr, false}).limits, limits);
#if defined(__x86_64__)
    const unsigned saved = _mm_getcsr();
    _mm_setcsr((saved & ~0x6000u) | 0x4000u);  // upward, in MXCSR only
    const bool nearestInMxcsrOnly = resizedim::singlesRoundToNearest();
    _mm_setcsr(saved);
    EXPECT_FALSE(nearestInMxcsrOnly);
    EXPECT_EQ(std::fegetround(), savedMode);
#endif
}

}  // namespace
