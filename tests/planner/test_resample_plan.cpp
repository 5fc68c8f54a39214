/*
 * Tests for planning a 1-D resampling: makePlan turns an input length, an output length and a
 * kernel into a table of sample indices and weights, with taps entries per output. applyPlan
 * carries out such a plan, so tests can check the resampled signal as well as the table itself.
 * Indices are 1-based and stored as doubles, and positions outside the input are reflected back at
 * the edges. Further tests cover the helpers for reflection, output length and kernel names, and
 * the errors raised for invalid input.
 */
#include "resample_plan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

using planner::Kernel;
using planner::Plan;
using planner::PlanError;

// allKernels parses this list, so a name added here takes part in the tests that loop over its
// result. The names must be lower case, since parseKernel refuses "Box".
const std::vector<std::string> kKernelNames = {"box", "triangle", "cubic",
                                               "lanczos2", "lanczos3"};

std::vector<Kernel> allKernels() {
    std::vector<Kernel> kernels;
    for (const auto& name : kKernelNames) {
        kernels.push_back(planner::parseKernel(name));
    }
    return kernels;
}

// Plain reference of what the module computes for one 1-D signal: output j is
// the in-order sum over k of input[index(k, j) - 1] * weight(k, j).
std::vector<double> applyPlan(const Plan& plan, const std::vector<double>& input) {
    std::vector<double> out(plan.outLength);
    for (uint64_t j = 0; j < plan.outLength; ++j) {
        double sum = 0.0;
        for (uint64_t k = 0; k < plan.taps; ++k) {
            // The entries of one output lie next to each other, with the tap as the faster index:
            // with 4 taps, output j = 3 uses entries 12 to 15.
            const uint64_t e = k + j * plan.taps;
            // The stored index is 1-based, hence the - 1. An index of 0 would wrap to a huge
            // size_t, so a plan must keep its indices at 1 or more.
            sum += input[static_cast<size_t>(plan.indices[e]) - 1] * plan.weights[e];
        }
        out[j] = sum;
    }
    return out;
}

// Input coordinate (1-based) at which output sample u (1-based) is centred.
double centre(uint64_t inLength, uint64_t outLength, uint64_t u) {
    const double scale = static_cast<double>(outLength) / static_cast<double>(inLength);
    // The second term lines up the outer edges of the two grids rather than their first samples.
    // For 16 to 8 the scale is 0.5 and output 4 is centred at 8 - 0.5 = 7.5, midway between
    // samples 7 and 8.
    return static_cast<double>(u) / scale + 0.5 * (1.0 - 1.0 / scale);
}

// Sample i (1-based) has value i, so resampling a ramp with weights that sum to 1 yields the
// weighted mean of the positions read.
std::vector<double> ramp(uint64_t n) {
    std::vector<double> v(n);
    for (uint64_t i = 0; i < n; ++i) v[i] = static_cast<double>(i + 1);
    return v;
}

struct ShapeCase {
    uint64_t in;
    uint64_t out;
    double scale;  // 0: derived
};

// Shape, normalisation and index range on every kernel, with and without
// antialiasing, over shrinks, enlargements, identity, extreme factors and
// tiny inputs under wide kernels.
TEST(ResamplePlan, WeightsNormalisedAndIndicesInRange) {
    // A given scale need not equal out / in: {4, 2, 1.0} and {9, 4, 0.37} check that lengths and
    // index range hold then as well.
    const std::vector<ShapeCase> cases = {
        {10, 5, 0},      {10, 3, 0},    {7, 20, 0},    {5, 5, 0},
        {1000, 1, 0},    {3000, 3, 0},  {3, 3000, 0},  {1, 1000, 0},
        {1, 1, 0},       {1, 7, 0},     {2, 1, 0},     {2, 9, 0},
        {3, 1, 0},       {3, 2, 0},     {3, 1, 0.001}, {2, 2000, 1000},
        {100, 7, 0},     {4, 2, 1.0},   {2, 4, 1.0},   {9, 4, 0.37},
    };
    for (const Kernel kernel : allKernels()) {
        for (const bool antialias : {true, false}) {
            for (const auto& c : cases) {
                SCOPED_TRACE(std::string(planner::kernelName(kernel)) +
                             " aa=" + std::to_string(antialias) + " in=" +
                             std::to_string(c.in) + " out=" + std::to_string(c.out) +
                             " scale=" + std::to_string(c.scale));
                const Plan plan = planner::makePlan(c.in, c.out, kernel, antialias, c.scale);
                ASSERT_EQ(plan.outLength, c.out);
                ASSERT_GE(plan.taps, 1u);
                // The sizes are asserted, not just expected, because the loops below index by
                // them.
                ASSERT_EQ(plan.weights.size(), plan.taps * plan.outLength);
                ASSERT_EQ(plan.indices.size(), plan.taps * plan.outLength);
                // Tracks which taps carry a nonzero weight for at least one output. A row that is
                // zero for all outputs would only add work, so the plan must have dropped it.
                std::vector<bool> rowUsed(plan.taps, false);
                for (uint64_t j = 0; j < plan.outLength; ++j) {
                    double sum = 0.0;
                    for (uint64_t k = 0; k < plan.taps; ++k) {
                        const double w = plan.weights[k + j * plan.taps];
                        const double idx = plan.indices[k + j * plan.taps];
                        sum += w;
                        if (w != 0.0) rowUsed[k] = true;
                        // Indices are stored as doubles, so being a whole number has to be checked
                        // separately from the range.
                        ASSERT_EQ(idx, std::floor(idx));
                        ASSERT_GE(idx, 1.0);
                        ASSERT_LE(idx, static_cast<double>(c.in));
                    }
                    ASSERT_NEAR(sum, 1.0, 1e-12) << "output " << j;
                }
                for (uint64_t k = 0; k < plan.taps; ++k) {
                    EXPECT_TRUE(rowUsed[k]) << "row " << k << " is zero everywhere";
                }
                // A constant signal stays constant.
                for (const double v : applyPlan(plan, std::vector<double>(c.in, 3.25))) {
                    // This follows from the weights summing to 1, whichever samples are read. 3.25
                    // is exact in binary, so the tolerance covers only rounding in the weights and
                    // the sum.
                    ASSERT_NEAR(v, 3.25, 1e-11);
                }
            }
        }
    }
}

// At scale 1 every kernel is sampled at integers only: one tap of exactly 1.
TEST(ResamplePlan, IdentityIsExactForEveryKernel) {
    for (const Kernel kernel : allKernels()) {
        for (const bool antialias : {true, false}) {
            for (const uint64_t n : {1u, 2u, 3u, 7u, 64u}) {
                // Scale 0 asks for the derived n / n, so both values must lead to the same plan.
                for (const double scale : {0.0, 1.0}) {
                    SCOPED_TRACE(std::string(planner::kernelName(kernel)) +
                                 " n=" + std::to_string(n) + " scale=" +
                                 std::to_string(scale));
                    const Plan plan = planner::makePlan(n, n, kernel, antialias, scale);
                    ASSERT_EQ(plan.taps, 1u);
                    std::vector<double> input(n);
                    for (uint64_t i = 0; i < n; ++i) {
                        // Uneven values make the exact comparison below meaningful: a weight
                        // slightly off 1 or a stray neighbour would change the result.
                        input[i] = std::sin(1.7 * static_cast<double>(i)) * 1e3 + 0.1;
                    }
                    for (uint64_t j = 0; j < n; ++j) {
                        EXPECT_EQ(plan.weights[j], 1.0);
                        EXPECT_EQ(plan.indices[j], static_cast<double>(j + 1));
                    }
                    EXPECT_EQ(applyPlan(plan, input), input);
                }
            }
        }
    }
}

// The half-open box: an antialiased integer shrink averages exactly f
// samples per output; an unstretched box picks exactly one sample.
TEST(ResamplePlan, BoxIntegerShrinkAndEnlarge) {
    for (const uint64_t f : {2u, 3u, 4u}) {
        SCOPED_TRACE("factor " + std::to_string(f));
        // 12 is divisible by each factor, so every output averages a whole block. With f = 3,
        // output j = 1 reads samples 4, 5 and 6 with weight 1/3 each.
        const Plan plan = planner::makePlan(12, 12 / f, Kernel::Box);
        ASSERT_EQ(plan.taps, f);
        for (uint64_t j = 0; j < plan.outLength; ++j) {
            for (uint64_t k = 0; k < f; ++k) {
                EXPECT_EQ(plan.indices[k + j * f], static_cast<double>(f * j + k + 1));
                EXPECT_EQ(plan.weights[k + j * f], 1.0 / static_cast<double>(f));
            }
        }
    }
    // Enlarging by 2 repeats each sample twice.
    const Plan up = planner::makePlan(3, 6, Kernel::Box);
    ASSERT_EQ(up.taps, 1u);
    // The centres are 0.75, 1.25, 1.75, 2.25, 2.75 and 3.25, and each output takes the nearest
    // sample.
    EXPECT_EQ(up.indices, (std::vector<double>{1, 1, 2, 2, 3, 3}));
    EXPECT_EQ(up.weights, std::vector<double>(6, 1.0));
    // Shrinking by 2 without antialiasing keeps one sample of each pair.
    const Plan down = planner::makePlan(6, 3, Kernel::Box, false);
    ASSERT_EQ(down.taps, 1u);
    // The centres 1.5, 3.5 and 5.5 lie exactly between two samples. Because the box is half-open
    // the tie goes to the upper one, instead of giving both samples or none.
    EXPECT_EQ(down.indices, (std::vector<double>{2, 4, 6}));
}

// Linear interpolation at 2x: outputs lie a quarter sample off the inputs;
// the edges reflect (position 0 reads sample 1, position 4 reads sample 3).
// The always-zero outer rows are gone.
TEST(ResamplePlan, TriangleEnlargeWithReflectedEdges) {
    const Plan plan = planner::makePlan(3, 6, Kernel::Triangle);
    EXPECT_EQ(plan.taps, 2u);
    // The first output, at 0.75, takes 1/4 from reflected position 0 and 3/4 from sample 1, both
    // of value 0. The third, at 1.75, gives 0.25 * 0 + 0.75 * 4 = 3. Quarters are exact in binary,
    // so plain equality works.
    EXPECT_EQ(applyPlan(plan, {0, 4, 8}), (std::vector<double>{0, 1, 3, 5, 7, 8}));
}

// Antialiasing stretches the kernel on a shrink: a triangle at 1/2 covers
// four samples (1/8, 3/8, 3/8, 1/8) instead of two (1/2, 1/2).
TEST(ResamplePlan, AntialiasStretchesKernelWhenShrinking) {
    const Plan wide = planner::makePlan(16, 8, Kernel::Triangle, true);
    ASSERT_EQ(wide.taps, 4u);
    const uint64_t j = 3;  // interior: centred at 7.5, covers 6..9
    // The four samples are 1.5, 0.5, 0.5 and 1.5 away from the centre. A triangle stretched by 2
    // gives (1 - 1.5 / 2) / 2 = 0.125 and (1 - 0.5 / 2) / 2 = 0.375.
    EXPECT_EQ(std::vector<double>(wide.weights.begin() + j * 4, wide.weights.begin() + j * 4 + 4),
              (std::vector<double>{0.125, 0.375, 0.375, 0.125}));
    EXPECT_EQ(std::vector<double>(wide.indices.begin() + j * 4, wide.indices.begin() + j * 4 + 4),
              (std::vector<double>{6, 7, 8, 9}));

    const Plan narrow = planner::makePlan(16, 8, Kernel::Triangle, false);
    // Unstretched, the triangle reaches one sample each way, so around the same centre 7.5 only
    // samples 7 and 8 remain, each 0.5 away.
    ASSERT_EQ(narrow.taps, 2u);
    EXPECT_EQ(std::vector<double>(narrow.weights.begin() + j * 2, narrow.weights.begin() + j * 2 + 2),
              (std::vector<double>{0.5, 0.5}));
    EXPECT_EQ(std::vector<double>(narrow.indices.begin() + j * 2, narrow.indices.begin() + j * 2 + 2),
              (std::vector<double>{7, 8}));
}

// Away from the edges a ramp comes out as the sample centres: triangle and
// cubic reproduce linear signals at any enlargement, and every kernel does at
// integer shrinks (where the taps sit symmetrically about the centre).
TEST(ResamplePlan, InteriorRampFollowsSampleCentres) {
    struct Case {
        Kernel kernel;
        uint64_t in, out;
        bool antialias;
    };
    std::vector<Case> cases = {
        {Kernel::Triangle, 10, 23, true}, {Kernel::Cubic, 10, 23, true},
        {Kernel::Triangle, 9, 10, true},  {Kernel::Cubic, 9, 10, true},
        {Kernel::Triangle, 40, 13, false}, {Kernel::Cubic, 40, 13, false},
    };
    for (const Kernel kernel : allKernels()) {
        for (const uint64_t f : {2u, 3u, 4u}) {
            cases.push_back({kernel, 60, 60 / f, true});
        }
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(planner::kernelName(c.kernel)) + " " +
                     std::to_string(c.in) + "->" + std::to_string(c.out));
        const Plan plan = planner::makePlan(c.in, c.out, c.kernel, c.antialias);
        const std::vector<double> out = applyPlan(plan, ramp(c.in));
        const double step = static_cast<double>(c.in) / static_cast<double>(c.out);
        // Half-width of the kernel in input samples. It grows with the shrink factor only under
        // antialiasing: a shrink by 4 makes it four times as wide, while an enlargement leaves it
        // unchanged.
        const double reach = planner::kernelSupport(c.kernel) *
                             ((c.antialias && step > 1) ? step : 1.0);
        int interior = 0;
        for (uint64_t u = 1; u <= c.out; ++u) {
            const double x = centre(c.in, c.out, u);
            // Skips outputs whose kernel may touch reflected positions. There the ramp turns back
            // on itself and the result is no longer the centre.
            if (x - reach < 1.0 || x + reach > static_cast<double>(c.in)) continue;
            ++interior;
            EXPECT_NEAR(out[u - 1], x, 1e-12) << "output " << u;
        }
        // Without this check the loop could skip every output and the test would pass having
        // compared nothing.
        EXPECT_GT(interior, 0);
    }
}

// A given scale overrides out/in: at scale 1 a 2-sample input stretched to 4
// outputs reads positions 1..4, the last two reflected back.
TEST(ResamplePlan, GivenScaleIsHonoured) {
    for (const Kernel kernel : allKernels()) {
        SCOPED_TRACE(planner::kernelName(kernel));
        EXPECT_EQ(applyPlan(planner::makePlan(2, 4, kernel, true, 1.0), {5, 9}),
                  (std::vector<double>{5, 9, 9, 5}));
        // Only the first two samples are read. With the derived scale of 0.5 the second output
        // would be centred at 3.5 and draw on samples 3 and 4.
        EXPECT_EQ(applyPlan(planner::makePlan(4, 2, kernel, true, 1.0), {5, 9, 1, 2}),
                  (std::vector<double>{5, 9}));
    }
}

TEST(ResamplePlan, MirrorIndexFoldsAnyDistance) {
    struct Case {
        int64_t index;
        uint64_t length;
        uint64_t expected;
    };
    // Reflection repeats the edge sample, so for length 5 index 0 maps to 1 and 6 maps to 5. The
    // pattern has period 2 * length: 11 lands where 11 - 10 = 1 does. With length 1 each index
    // maps to 1.
    const std::vector<Case> cases = {
        {0, 5, 1},  {-1, 5, 2},  {-4, 5, 5}, {-5, 5, 5}, {-6, 5, 4},
        {6, 5, 5},  {7, 5, 4},   {10, 5, 1}, {11, 5, 1}, {12, 5, 2},
        {1, 1, 1},  {-7, 1, 1},  {8, 1, 1},  {3, 2, 2},  {4, 2, 1},
        {5, 2, 1},  {-2, 2, 2},  {3, 5, 3},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(planner::mirrorIndex(c.index, c.length), c.expected)
            << "index " << c.index << " length " << c.length;
    }
    // Against repeated single reflections about the two edges.
    for (uint64_t length = 1; length <= 5; ++length) {
        for (int64_t index = -40; index <= 40; ++index) {
            // Reflects one edge at a time until the position is inside. For length 5, index -7
            // goes to 1 + 7 = 8 and then to 11 - 8 = 3.
            int64_t p = index;
            const int64_t n = static_cast<int64_t>(length);
            while (p < 1 || p > n) p = (p < 1) ? 1 - p : 2 * n + 1 - p;
            EXPECT_EQ(planner::mirrorIndex(index, length), static_cast<uint64_t>(p))
                << "index " << index << " length " << length;
        }
    }
    // For the minimum, 1 - index does not fit in int64_t, so the fold has to manage without that
    // subtraction. Only the range of the result is checked.
    for (const int64_t extreme : {std::numeric_limits<int64_t>::min(),
                                  std::numeric_limits<int64_t>::max()}) {
        const uint64_t m = planner::mirrorIndex(extreme, 7);
        EXPECT_GE(m, 1u);
        EXPECT_LE(m, 7u);
    }
}

TEST(ResamplePlan, OutputLengthRoundsAndKeepsAtLeastOne) {
    struct Case {
        uint64_t in;
        double scale;
        uint64_t expected;
    };
    // 3 * 0.001 would round to 0 and is raised to 1, and 3 * 0.5 = 1.5 goes up to 2. The products
    // 3.4 and 3.6 fall on either side of the rounding point.
    const std::vector<Case> cases = {
        {10, 0.5, 5}, {3, 0.001, 1}, {3, 0.5, 2}, {100, 1000, 100000},
        {7, 1.0, 7},  {10, 0.34, 3}, {10, 0.36, 4},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(planner::outputLength(c.in, c.scale), c.expected)
            << c.in << " x " << c.scale;
    }
}

TEST(ResamplePlan, RefusesInvalidInput) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Equal lengths of 2^40 give scale 1, and even one tap per output would need 2^40 weights of 8
    // bytes, 8 TiB. Such a plan has to be refused rather than allocated.
    const uint64_t huge = uint64_t{1} << 40;
    // The small scales fail for different reasons. The reciprocal of 1e-310 exceeds the double
    // range; that of 1e-300 is finite, but the sample positions it leads to fit no 64-bit integer;
    // and 1e-9 stretches the kernel over billions of samples. outputLength(huge, 1e6) is about
    // 1.1e18, which would still fit in 64 bits, so its limit lies lower than that.
    const std::vector<std::pair<std::string, std::function<void()>>> cases = {
        {"zero input length", [] { planner::makePlan(0, 5, Kernel::Box); }},
        {"zero output length", [] { planner::makePlan(5, 0, Kernel::Box); }},
        {"negative scale", [] { planner::makePlan(5, 5, Kernel::Cubic, true, -1.0); }},
        {"NaN scale", [&] { planner::makePlan(5, 5, Kernel::Cubic, true, nan); }},
        {"infinite scale", [&] { planner::makePlan(5, 5, Kernel::Cubic, true, inf); }},
        {"denormal scale", [] { planner::makePlan(5, 5, Kernel::Box, true, 1e-310); }},
        {"too many entries", [&] { planner::makePlan(huge, huge, Kernel::Box); }},
        {"input too long", [] {
             planner::makePlan(std::numeric_limits<uint64_t>::max(), 1, Kernel::Box);
         }},
        {"stretch too wide", [] { planner::makePlan(10, 1, Kernel::Lanczos3, true, 1e-9); }},
        {"position out of range", [] { planner::makePlan(10, 5, Kernel::Box, false, 1e-300); }},
        {"outputLength zero input", [] { planner::outputLength(0, 1.0); }},
        {"outputLength zero scale", [] { planner::outputLength(10, 0.0); }},
        {"outputLength negative scale", [] { planner::outputLength(10, -2.0); }},
        {"outputLength NaN scale", [&] { planner::outputLength(10, nan); }},
        {"outputLength infinite scale", [&] { planner::outputLength(10, inf); }},
        {"outputLength too large", [&] { planner::outputLength(huge, 1e6); }},
        {"mirrorIndex zero length", [] { planner::mirrorIndex(1, 0); }},
        {"unknown kernel", [] { planner::parseKernel("gaussian"); }},
        {"empty kernel name", [] { planner::parseKernel(""); }},
        {"kernel name case", [] { planner::parseKernel("Box"); }},
    };
    for (const auto& [what, call] : cases) {
        EXPECT_THROW(call(), PlanError) << what;
    }
    // EXPECT_THROW does not look at the message, so this block checks that the refused name
    // appears in it.
    try {
        planner::parseKernel("lanczos4");
        ADD_FAILURE() << "lanczos4 accepted";
    } catch (const PlanError& e) {
        EXPECT_NE(std::string(e.what()).find("lanczos4"), std::string::npos) << e.what();
    }
}

}  // namespace
