// Exact division by shift and inverse: every multiple of each divisor, up to
// the largest that fits 64 bits, divides back to its factor.
#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

#include "exact_division.h"

namespace {

TEST(ExactDivision, EveryMultipleDividesBackToItsFactor) {
    const uint64_t divisors[] = {1, 2, 3, 7, 8, 12, 33, 2160, 3840, 65535, 1000003, (uint64_t{3} << 40),
                                 uint64_t{1} << 63, std::numeric_limits<uint64_t>::max()};
    for (const uint64_t d : divisors) {
        const resizedim::ExactDivision divide(d);
        const uint64_t largest = std::numeric_limits<uint64_t>::max() / d;
        for (const uint64_t q : {uint64_t{0}, uint64_t{1}, uint64_t{2}, uint64_t{5}, uint64_t{4097}, largest / 3,
                                 largest - 1, largest}) {
            if (q > largest) continue;
            EXPECT_EQ(divide(q * d), q) << q << " x " << d;
        }
    }
}

}  // namespace
