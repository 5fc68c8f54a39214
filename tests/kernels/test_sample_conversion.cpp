// convertSample on the boundary values of every element type, and the
// arithmetic of whole samples (order of terms, rounding of each product).
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "sample_conversion.h"

namespace {

using resizedim::accumulate;
using resizedim::convertSample;
using resizedim::widen;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kBelowHalf = 0.49999999999999994;

template <typename T>
T converted(double s) {
    T out{};
    convertSample(out, s);
    return out;
}

// One accumulator value and the element each integer type must store for it,
// in the order uint8, uint16, uint32, int8, int16, int32.
struct IntegerCase {
    double s;
    int64_t u8, u16, u32, i8, i16, i32;
};

const std::vector<IntegerCase> kIntegerCases = {
    // halves
    {0.5, 1, 1, 1, 1, 1, 1},
    {1.5, 2, 2, 2, 2, 2, 2},
    {2.5, 3, 3, 3, 3, 3, 3},
    {-0.5, 0, 0, 0, -1, -1, -1},
    {-1.5, 0, 0, 0, -2, -2, -2},
    {-2.5, 0, 0, 0, -3, -3, -3},
    // just below a half, and well inside
    {kBelowHalf, 1, 1, 1, 1, 1, 1},
    {-kBelowHalf, 0, 0, 0, -1, -1, -1},
    {0.4, 0, 0, 0, 0, 0, 0},
    {-0.4, 0, 0, 0, 0, 0, 0},
    {-0.6, 0, 0, 0, -1, -1, -1},
    // zeros
    {0.0, 0, 0, 0, 0, 0, 0},
    {-0.0, 0, 0, 0, 0, 0, 0},
    // bounds of each type
    {254.49999999999997, 254, 254, 254, 127, 254, 254},
    {254.5, 255, 255, 255, 127, 255, 255},
    {255.4, 255, 255, 255, 127, 255, 255},
    {255.5, 255, 256, 256, 127, 256, 256},
    {126.5, 127, 127, 127, 127, 127, 127},
    {127.5, 128, 128, 128, 127, 128, 128},
    {-127.5, 0, 0, 0, -128, -128, -128},
    {-128.5, 0, 0, 0, -128, -129, -129},
    {65534.5, 255, 65535, 65535, 127, 32767, 65535},
    {65535.5, 255, 65535, 65536, 127, 32767, 65536},
    {32766.5, 255, 32767, 32767, 127, 32767, 32767},
    {32767.5, 255, 32768, 32768, 127, 32767, 32768},
    {-32767.5, 0, 0, 0, -128, -32768, -32768},
    {-32768.5, 0, 0, 0, -128, -32768, -32769},
    {2147483646.5, 255, 65535, 2147483647, 127, 32767, 2147483647},
    {2147483647.5, 255, 65535, 2147483648LL, 127, 32767, 2147483647},
    {-2147483647.5, 0, 0, 0, -128, -32768, -2147483648LL},
    {-2147483648.5, 0, 0, 0, -128, -32768, -2147483648LL},
    {4294967294.5, 255, 65535, 4294967295LL, 127, 32767, 2147483647},
    {4294967295.5, 255, 65535, 4294967295LL, 127, 32767, 2147483647},
    {1e300, 255, 65535, 4294967295LL, 127, 32767, 2147483647},
    {-1e300, 0, 0, 0, -128, -32768, -2147483648LL},
    // non-finite
    {kInf, 255, 65535, 4294967295LL, 127, 32767, 2147483647},
    {-kInf, 0, 0, 0, -128, -32768, -2147483648LL},
    {kNaN, 0, 0, 0, 0, 0, -2147483648LL},
    {-kNaN, 0, 0, 0, 0, 0, -2147483648LL},
};

TEST(ConvertSample, IntegerTypesRoundAndSaturate) {
    for (const IntegerCase& c : kIntegerCases) {
        SCOPED_TRACE(testing::Message() << "s = " << c.s);
        EXPECT_EQ(converted<unsigned char>(c.s), c.u8);
        EXPECT_EQ(converted<unsigned short>(c.s), c.u16);
        EXPECT_EQ(converted<unsigned int>(c.s), c.u32);
        EXPECT_EQ(converted<signed char>(c.s), c.i8);
        EXPECT_EQ(converted<short>(c.s), c.i16);
        EXPECT_EQ(converted<int>(c.s), c.i32);
    }
}

uint32_t bitsOf(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

TEST(ConvertSample, SingleNarrowsToNearestEven) {
    EXPECT_EQ(converted<float>(4294967294.5), 4294967296.0f);
    EXPECT_EQ(converted<float>(1e300), std::numeric_limits<float>::infinity());
    EXPECT_EQ(converted<float>(-1e300), -std::numeric_limits<float>::infinity());
    EXPECT_EQ(bitsOf(converted<float>(-1e-50)), bitsOf(-0.0f));
    EXPECT_EQ(bitsOf(converted<float>(1e-50)), bitsOf(0.0f));
    EXPECT_EQ(converted<float>(kInf), std::numeric_limits<float>::infinity());
    EXPECT_EQ(converted<float>(-kInf), -std::numeric_limits<float>::infinity());
    EXPECT_TRUE(std::isnan(converted<float>(kNaN)));
    // Around the largest single: just below the halfway point rounds down to
    // FLT_MAX, the halfway point itself rounds to infinity (FLT_MAX is odd).
    const double flintMax = std::numeric_limits<float>::max();
    const double halfway = flintMax + std::ldexp(1.0, 103);
    EXPECT_EQ(converted<float>(std::nextafter(halfway, 0.0)), std::numeric_limits<float>::max());
    EXPECT_EQ(converted<float>(halfway), std::numeric_limits<float>::infinity());
    EXPECT_EQ(converted<float>(-halfway), -std::numeric_limits<float>::infinity());
    // A subnormal single and a value between two singles.
    EXPECT_EQ(converted<float>(1e-40), static_cast<float>(1e-40));
    EXPECT_EQ(converted<float>(0.1), 0.1f);
}

TEST(ConvertSample, DoubleIsStoredUnchanged) {
    for (double s : {0.0, -0.0, 1.5, -2.5, 1e300, kInf, -kInf, 5e-324}) {
        const double out = converted<double>(s);
        EXPECT_EQ(std::memcmp(&out, &s, sizeof s), 0) << s;
    }
    EXPECT_TRUE(std::isnan(converted<double>(kNaN)));
}

// A sample formed the way every kernel forms it: +0.0, then one rounded
// product and one rounded addition per term, in order.
double sampleSum(const std::vector<double>& samples, const std::vector<double>& weights) {
    double sum = 0.0;
    for (size_t k = 0; k < samples.size(); ++k) sum = accumulate(sum, samples[k], weights[k]);
    return sum;
}

TEST(SampleSum, TermsAreAddedInTapOrder) {
    EXPECT_EQ(sampleSum({1e16, 1.0, -1e16}, {1.0, 1.0, 1.0}), 0.0);
}

TEST(SampleSum, EachProductIsRoundedBeforeTheAddition) {
    const double eps30 = std::ldexp(1.0, -30);
    // (1 + 2^-30)(1 - 2^-30) = 1 - 2^-60 rounds to 1; a fused multiply-add would keep -2^-60.
    const double sum = sampleSum({-1.0, 1.0 + eps30}, {1.0, 1.0 - eps30});
    EXPECT_EQ(sum, 0.0);
    EXPECT_FALSE(std::signbit(sum));
}

TEST(SampleSum, NoTermsAndNegativeZeroGivePositiveZero) {
    EXPECT_FALSE(std::signbit(sampleSum({}, {})));
    EXPECT_FALSE(std::signbit(sampleSum({-0.0}, {1.0})));
    EXPECT_TRUE(std::isnan(sampleSum({kInf}, {0.0})));
}

template <typename T>
void expectIdentityAtLimits() {
    for (T value : {std::numeric_limits<T>::lowest(), T(0), T(1), std::numeric_limits<T>::max()}) {
        const T out = converted<T>(sampleSum({widen(value)}, {1.0}));
        EXPECT_EQ(out, value);
    }
}

TEST(SampleSum, OneUnitTermReproducesEveryTypeAtItsLimits) {
    expectIdentityAtLimits<double>();
    expectIdentityAtLimits<float>();
    expectIdentityAtLimits<unsigned char>();
    expectIdentityAtLimits<unsigned short>();
    expectIdentityAtLimits<unsigned int>();
    expectIdentityAtLimits<signed char>();
    expectIdentityAtLimits<short>();
    expectIdentityAtLimits<int>();
}

}  // namespace
