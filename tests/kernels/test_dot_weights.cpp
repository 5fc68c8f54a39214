// The 16-bit dot products' weights and bound against arithmetic itself: the
// pairs put back together are integers q near w · 2^22; Σ sample · q,
// formed exactly, lies within the bound (in units of 2^-22) of the double
// sum the outputs are made from, in every rounding mode; weights that are
// multiples of 2^-22 give that sum itself; weights the sums cannot hold
// are refused.
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "dot_weights.h"

namespace {

using resizedim::dotWeights;
using resizedim::kDotUnfit;

// The weight of tap 2m + k as the kernels see it: hi · 2^11 + lo.
int64_t weightOf(const std::vector<int32_t>& his, const std::vector<int32_t>& los, uint64_t t) {
    // An even tap sits in the low 16 bits of its pair and an odd tap in the high 16. The pair is
    // made unsigned first, so the shift brings in zeros and not copies of the sign.
    const auto half = [t](int32_t pair) {
        return static_cast<int16_t>(static_cast<uint32_t>(pair) >> (16 * (t % 2)) & 0xFFFF);
    };
    // The high part is signed and the low part is read back as unsigned, so a negative weight
    // borrows from its high part: hi = −1 and lo = 2047 give −2048 + 2047 = −1.
    return int64_t{half(his[t / 2])} * 2048 + static_cast<uint16_t>(half(los[t / 2]));
}

double doubleSum(const std::vector<double>& w, const std::vector<double>& s) {
    // volatile makes every partial sum a real load and store, so the additions run one by one in
    // tap order under the rounding mode set at that moment.
    volatile double sum = 0.0;
    for (size_t t = 0; t < w.size(); ++t) sum = sum + s[t] * w[t];
    return sum;
}

std::vector<double> randomWeights(uint64_t taps, std::mt19937_64& rng) {
    std::vector<double> w(taps);
    double total = 0.0;
    for (double& v : w) {
        v = std::uniform_real_distribution<double>(-0.4, 1.0)(rng);
        total += v;
    }
    // Scales the weights to sum to about 1. A total near zero makes them very large, which is one
    // way dotWeights comes to refuse a set.
    for (double& v : w) v /= total == 0.0 ? 1.0 : total;
    return w;
}

TEST(DotWeights, PairsHoldTheWeightsAndTheSumsStayWithinTheBoundInEveryRoundingMode) {
    std::mt19937_64 rng(5);
    const int modes[] = {FE_TONEAREST, FE_DOWNWARD, FE_UPWARD, FE_TOWARDZERO};
    int fitted = 0;
    for (const int mode : modes) {
        ASSERT_EQ(std::fesetround(mode), 0);
        for (uint64_t taps = 1; taps <= 2 * resizedim::kMaxDotPairs; ++taps) {
            for (int trial = 0; trial < 20; ++trial) {
                const std::vector<double> w = randomWeights(taps, rng);
                std::vector<int32_t> his((taps + 1) / 2), los((taps + 1) / 2);
                const int32_t bound = dotWeights(w.data(), taps, his.data(), los.data());
                if (bound == kDotUnfit) continue;  // large sums of random weights
                bool multiples = true;
                // Scaling by 4194304 = 2^22 only changes the exponent, so comparing with the
                // nearest integer tells whether the weight itself is a multiple of 2^-22.
                for (const double v : w) multiples = multiples && v * 4194304.0 == std::nearbyint(v * 4194304.0);
                EXPECT_EQ(bound == 0, multiples);
                ++fitted;
                for (uint64_t t = 0; t < taps; ++t) {
                    // A whole unit is allowed because the directed modes can round further than
                    // the half unit of rounding to nearest.
                    EXPECT_LE(std::fabs(w[t] * 4194304.0 - static_cast<double>(weightOf(his, los, t))), 1.0);
                }
                if (taps % 2 != 0) {
                    // With 5 taps there are 3 pairs, and index 5 is the upper half of the last
                    // one. It has no sample of its own, so it must weigh 0.
                    EXPECT_EQ(weightOf(his, los, taps), 0) << "the missing last tap";
                }
                for (int draw = 0; draw < 50; ++draw) {
                    std::vector<double> s(taps);
                    // The first ten draws alternate between all 0 and all 255, the ends of the
                    // byte range; the rest are random bytes.
                    for (double& v : s) v = draw < 10 ? 255.0 * (draw % 2) : static_cast<double>(rng() % 256);
                    int64_t v = 0;
                    for (uint64_t t = 0; t < taps; ++t) v += static_cast<int64_t>(s[t]) * weightOf(his, los, t);
                    // 1 << 21 is half of the 2^22 scale, so the check leaves room to add a
                    // rounding half and still fit a signed 32-bit sum.
                    ASSERT_LT(std::llabs(v) + (1 << 21), int64_t{1} << 31);
                    const double off = std::fabs(static_cast<double>(v) - doubleSum(w, s) * 4194304.0);
                    if (bound == 0) {
                        EXPECT_EQ(off, 0.0) << "taps " << taps << " mode " << mode;
                    } else {
                        EXPECT_LT(off, static_cast<double>(bound)) << "taps " << taps << " mode " << mode;
                    }
                }
            }
        }
    }
    std::fesetround(FE_TONEAREST);
    // Refused sets are skipped above, so this count keeps the test from passing with next to
    // nothing checked.
    EXPECT_GT(fitted, 1000);
}

TEST(DotWeights, MultiplesOfTheScaleGiveTheExactSum) {
    // Each weight is a multiple of 1/128 and thus of 2^-22: −0.0234375 becomes −98304. Sums of
    // bytes times these are exact in double, so equality can be asked for below.
    const std::vector<double> cubic = {-0.0234375, -0.0703125, 0.2265625, 0.8671875 - 0.5, 0.3671875, 0.09375};
    std::vector<int32_t> his(3), los(3);
    ASSERT_EQ(dotWeights(cubic.data(), cubic.size(), his.data(), los.data()), 0);
    std::mt19937_64 rng(9);
    for (int draw = 0; draw < 1000; ++draw) {
        std::vector<double> s(cubic.size());
        for (double& v : s) v = static_cast<double>(rng() % 256);
        int64_t v = 0;
        for (uint64_t t = 0; t < cubic.size(); ++t) v += static_cast<int64_t>(s[t]) * weightOf(his, los, t);
        EXPECT_EQ(static_cast<double>(v), doubleSum(cubic, s) * 4194304.0);
    }
}

TEST(DotWeights, WeightsTheSumsCannotHoldAreRefused) {
    std::vector<int32_t> his(16), los(16);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Size alone does not decide: 1.5 and 1.5 on samples of 255 reach 3 · 255 · 2^22 = 3208642560,
    // past 2^31 = 2147483648. The accepted pair 1.2 and −0.2 has magnitudes of 1.4 in all and
    // stays near 1.5 · 10^9.
    const std::vector<std::vector<double>> refused = {
        {0.5, 2.0}, {-2.0, 0.5}, {nan, 0.5}, {0.5, inf}, {1.5, 1.5}, std::vector<double>(32, 0.1)};
    for (const std::vector<double>& w : refused) {
        EXPECT_EQ(dotWeights(w.data(), w.size(), his.data(), los.data()), kDotUnfit);
    }
    const std::vector<double> fits = {1.2, -0.2};
    EXPECT_NE(dotWeights(fits.data(), fits.size(), his.data(), los.data()), kDotUnfit);
}

}  // namespace
