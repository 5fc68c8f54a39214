// The plane copies of the C-order resize: every path the CPU has, against the
// two layouts' index formulas.
#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plane_copy.h"

namespace {

using twopass::PlaneCopy;
using twopass::PlaneCopyPath;

// Builds both layouts with plain loops and checks each direction against them separately, so an
// error in Split that Join would undo still shows.
template <typename E>
void expectCopiesOf(PlaneCopyPath path) {
    // The fixed seed gives the same elements on every run, so a failure can be repeated.
    std::mt19937_64 random(11);
    // Pixel counts that end vectors and tasks (16384 pixels) unevenly.
    for (const uint64_t pixels : {1ull, 2ull, 31ull, 97ull, 16384ull + 13}) {
        for (uint64_t planes = 1; planes <= 5; ++planes) {
            const std::string what = std::to_string(sizeof(E)) + " bytes, " + std::to_string(pixels) +
                                     " pixels, " + std::to_string(planes) + " planes";
            std::vector<E> together(pixels * planes), apart(pixels * planes);
            for (E& e : together) e = static_cast<E>(random());
            std::vector<E> split(pixels * planes), joined(pixels * planes);
            for (uint64_t p = 0; p < pixels; ++p) {
                // With 31 pixels and 3 planes, pixel 2 of plane 1 goes from together[7] to
                // apart[33].
                for (uint64_t c = 0; c < planes; ++c) apart[c * pixels + p] = together[p * planes + c];
            }
            twopass::copyPlanes(together.data(), split.data(), pixels, planes, sizeof(E), PlaneCopy::Split, path);
            EXPECT_EQ(split, apart) << what;
            // Join reads apart rather than split, so a wrong Split cannot spoil this check.
            twopass::copyPlanes(apart.data(), joined.data(), pixels, planes, sizeof(E), PlaneCopy::Join, path);
            EXPECT_EQ(joined, together) << what;
        }
    }
}

TEST(PlaneCopy, EveryPathSplitsAndJoinsEveryElementSize) {
    for (const PlaneCopyPath path : {PlaneCopyPath::Portable, PlaneCopyPath::Avx2}) {
        // An unsupported path must be skipped here because copyPlanes throws for it, as the next
        // test expects.
        if (!twopass::planeCopyPathSupported(path)) continue;
        SCOPED_TRACE(path == PlaneCopyPath::Portable ? "portable" : "AVX2");
        expectCopiesOf<uint8_t>(path);
        expectCopiesOf<uint16_t>(path);
        expectCopiesOf<uint32_t>(path);
        expectCopiesOf<uint64_t>(path);
    }
}

TEST(PlaneCopy, RefusesOtherElementSizesAndPathsTheCpuLacks) {
    unsigned char from[12] = {}, to[12] = {};
    // Two pixels of two planes at 3 bytes fill the 12-byte buffers exactly, leaving the element
    // size as the only reason to throw.
    EXPECT_THROW(twopass::copyPlanes(from, to, 2, 2, 3, PlaneCopy::Split), std::invalid_argument);
    if (!twopass::planeCopyPathSupported(PlaneCopyPath::Avx2)) {
        // Element size 1 is accepted elsewhere, so here the path alone causes the throw.
        EXPECT_THROW(twopass::copyPlanes(from, to, 2, 2, 1, PlaneCopy::Split, PlaneCopyPath::Avx2),
                     std::invalid_argument);
    }
    EXPECT_TRUE(twopass::planeCopyPathSupported(twopass::fastestPlaneCopyPath()));
}

}  // namespace
