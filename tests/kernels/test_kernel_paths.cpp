// Every kernel path this machine supports against the scalar path and the
// plain in-order loop, bit for bit: every element type, both dimensions, 2-D
// and 3-D, lengths around every vector width, random data over each type's
// whole range, overshooting and non-finite weights, and sums on the
// conversion boundaries. Paths the processor lacks are skipped; the vector
// paths' shared code also runs over an emulated eight-lane instruction set,
// so its eight-lane logic is checked on any processor.
#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>
#include <tbb/global_control.h>
#include <tbb/task_arena.h>

#if defined(__x86_64__) || defined(_M_X64)
#include <xmmintrin.h>
#endif

#include "byte_estimates.h"
#include "column_dots.h"
#include "emulated_lanes.h"
#include "kernel_dispatch.h"
#include "kernel_path.h"
#include "reference_resize.h"
#include "resize_cols.h"
#include "resize_rows.h"

namespace {

using resizedim::KernelPath;

// A kernel path of the module, or the vector paths' shared code over the
// emulated eight lanes.
struct PathUnderTest {
    bool emulated;
    KernelPath path;  // when not emulated
};

const PathUnderTest kScalarPath{false, KernelPath::Scalar};

std::string nameOf(const PathUnderTest& p) {
    return p.emulated ? "emulated8" : resizedim::kernelPathName(p.path);
}

uint64_t tileWidthOf(const PathUnderTest& p) {
    return p.emulated ? resizedim::emulated8::colsTileWidth() : resizedim::colsTileWidth(p.path);
}

template <typename F>
void forEachElementType(F&& f) {
    f(double{});
    f(float{});
    f(static_cast<unsigned char>(0));
    f(static_cast<unsigned short>(0));
    f(0u);
    f(static_cast<signed char>(0));
    f(static_cast<short>(0));
    f(0);
}

template <typename T>
const char* typeName() {
    if constexpr (std::is_same_v<T, double>) return "double";
    if constexpr (std::is_same_v<T, float>) return "single";
    if constexpr (std::is_same_v<T, unsigned char>) return "uint8";
    if constexpr (std::is_same_v<T, unsigned short>) return "uint16";
    if constexpr (std::is_same_v<T, unsigned int>) return "uint32";
    if constexpr (std::is_same_v<T, signed char>) return "int8";
    if constexpr (std::is_same_v<T, short>) return "int16";
    if constexpr (std::is_same_v<T, int>) return "int32";
}

// Integers uniform over the whole type; floating-point values with random
// sign and exponent over the whole finite range, with −0.0, zeros and
// infinities mixed in.
template <typename T>
std::vector<T> randomSamples(size_t count, std::mt19937_64& rng) {
    std::vector<T> values(count);
    for (T& v : values) {
        if constexpr (std::is_floating_point_v<T>) {
            const int maxExp = std::numeric_limits<T>::max_exponent;
            const int minExp = std::numeric_limits<T>::min_exponent - std::numeric_limits<T>::digits;
            const uint64_t kind = rng() % 16;
            if (kind == 0) {
                v = T(-0.0);
            } else if (kind == 1) {
                v = T(0);
            } else if (kind == 2) {
                v = (rng() & 1) ? std::numeric_limits<T>::infinity() : -std::numeric_limits<T>::infinity();
            } else if (kind < 8) {
                v = static_cast<T>(std::uniform_real_distribution<double>(-300.0, 300.0)(rng));
            } else {
                const double m = std::uniform_real_distribution<double>(0.5, 1.0)(rng);
                const int e = std::uniform_int_distribution<int>(minExp, maxExp - 1)(rng);
                v = static_cast<T>((rng() & 1 ? -1.0 : 1.0) * std::ldexp(m, e));
            }
        } else {
            v = static_cast<T>(std::uniform_int_distribution<long long>(
                std::numeric_limits<T>::min(), std::numeric_limits<T>::max())(rng));
        }
    }
    return values;
}

// Two NaNs with different bits: the quiet NaN and the processor's default NaN.
double nanWithSign(bool negative) {
    return negative ? -std::numeric_limits<double>::quiet_NaN() : std::numeric_limits<double>::quiet_NaN();
}

// Weights that overshoot (so integer sums saturate); with nonFinite, some are
// NaN, ±inf, −0.0 or huge.
double randomWeight(std::mt19937_64& rng, bool nonFinite) {
    if (nonFinite) {
        switch (rng() % 24) {
            case 0: return nanWithSign(false);
            case 1: return nanWithSign(true);
            case 2: return std::numeric_limits<double>::infinity();
            case 3: return -std::numeric_limits<double>::infinity();
            case 4: return -0.0;
            case 5: return 1e300;
            default: break;
        }
    }
    return std::uniform_real_distribution<double>(-0.6, 1.4)(rng);
}

struct Problem {
    uint64_t rows, cols, planes;
    bool firstDim;
    uint64_t outLength, taps;
};

// Positions are the caller's 1-based indices: either anywhere in the
// dimension, or a band that moves along it as a real resampling kernel does.
// With scatteredEvery, every scatteredEvery-th output position of a banded
// plan takes scattered positions instead.
struct Plan {
    std::vector<double> weights, positions;
    std::vector<uint64_t> table;  // what the kernels read
};

Plan randomPlan(const Problem& pr, bool banded, bool nonFinite, std::mt19937_64& rng,
                uint64_t scatteredEvery = 0) {
    const uint64_t length = pr.firstDim ? pr.rows : pr.cols;
    const uint64_t stride = pr.firstDim ? 1 : pr.rows;
    Plan plan;
    const size_t count = pr.taps * pr.outLength;
    plan.weights.resize(count);
    plan.positions.resize(count);
    plan.table.resize(count);
    for (uint64_t i = 0; i < pr.outLength; ++i) {
        const double centre = (static_cast<double>(i) + 0.5) * static_cast<double>(length) /
                              static_cast<double>(pr.outLength);
        for (uint64_t t = 0; t < pr.taps; ++t) {
            uint64_t pos;
            if (banded && (scatteredEvery == 0 || i % scatteredEvery != 0)) {
                const double p = std::floor(centre) + static_cast<double>(t) - static_cast<double>(pr.taps / 2);
                pos = static_cast<uint64_t>(std::fmin(std::fmax(p, 0.0), static_cast<double>(length - 1)));
            } else {
                pos = rng() % length;
            }
            const size_t e = i * pr.taps + t;
            plan.positions[e] = static_cast<double>(pos + 1) + 0.25;
            plan.table[e] = pos * stride;
            plan.weights[e] = randomWeight(rng, nonFinite);
        }
    }
    return plan;
}

template <typename T>
std::vector<T> runOnPath(const PathUnderTest& path, const Problem& pr, const std::vector<T>& input,
                         const Plan& plan, uint64_t streamFromBytes = resizedim::kStreamedOutputBytes) {
    const uint64_t outCount =
        (pr.firstDim ? pr.outLength * pr.cols : pr.rows * pr.outLength) * pr.planes;
    std::vector<T> out(outCount);
    if (!out.empty()) std::memset(out.data(), 0xA5, out.size() * sizeof(T));  // unwritten elements show
    if (path.emulated && pr.firstDim) {
        resizedim::runResizeColsWithKernel<T>(&resizedim::emulated8::resizeColsRange<T>,
                                              resizedim::emulated8::colsTileWidth(),
                                              resizedim::emulated8::colsGroupWidth(), input.data(),
                                              pr.rows, pr.cols, pr.planes, out.data(), pr.outLength,
                                              plan.weights.data(), pr.taps, plan.table.data(), streamFromBytes);
    } else if (path.emulated) {
        resizedim::runResizeRowsWithKernel<T>(&resizedim::emulated8::resizeRowsColumns<T>, input.data(),
                                              pr.rows, pr.cols, pr.planes, out.data(), pr.outLength,
                                              plan.weights.data(), pr.taps, plan.table.data(), streamFromBytes);
    } else {
        const auto driver = pr.firstDim ? &resizedim::runResizeColsOnPath<T> : &resizedim::runResizeRowsOnPath<T>;
        driver(path.path, input.data(), pr.rows, pr.cols, pr.planes, out.data(), pr.outLength,
               plan.weights.data(), pr.taps, plan.table.data(), streamFromBytes);
    }
    return out;
}

template <typename T>
std::string bitsOf(const T& value) {
    unsigned char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    std::string hex;
    for (size_t k = sizeof(T); k-- > 0;) {
        hex += "0123456789abcdef"[bytes[k] >> 4];
        hex += "0123456789abcdef"[bytes[k] & 15];
    }
    return hex;
}

// Bit-for-bit equality; a failure names the first element that differs.
template <typename T>
testing::AssertionResult sameBits(const std::vector<T>& actual, const std::vector<T>& expected) {
    if (actual.size() != expected.size()) {
        return testing::AssertionFailure() << actual.size() << " elements, expected " << expected.size();
    }
    for (size_t e = 0; e < actual.size(); ++e) {
        if (std::memcmp(&actual[e], &expected[e], sizeof(T)) != 0) {
            return testing::AssertionFailure() << "element " << e << " has bits " << bitsOf(actual[e])
                                               << ", expected " << bitsOf(expected[e]);
        }
    }
    return testing::AssertionSuccess();
}

// Lets an arena of sixteen have its threads on any machine (TBB's default
// limit is the core count), for the whole test run.
void allowSixteenThreads() {
    static const tbb::global_control allowSixteen(tbb::global_control::max_allowed_parallelism, 16);
}

// A call along each dimension unlike any problem's (its one weight a NaN
// with a payload no plan holds), so that the thread's next call makes its
// tables as a call made once does, and the call after repeats it.
template <typename T>
void forgetKeptTables(const PathUnderTest& path) {
    const double weight = [] {
        const uint64_t bits = 0x7ff000000000beefULL;
        double w;
        std::memcpy(&w, &bits, sizeof w);
        return w;
    }();
    const Plan plan{{weight}, {1.0}, {0}};
    const std::vector<T> input(1);
    for (const bool firstDim : {true, false}) (void)runOnPath(path, Problem{1, 1, 1, firstDim, 1, 1}, input, plan);
}

// Runs the problem on path and on the scalar path, and compares both with
// the plain loop. The path runs on one thread, where the partitioner hands
// the drivers long ranges (whole vector groups of columns), and on sixteen
// threads, more than a small machine has, where ranges are short, down to
// one column (padded groups). Which groups occur thus does not depend on the
// machine the tests run on. On one thread a range holds about a 64th of the
// columns, so the problems that must reach whole groups of two vectors have
// a thousand columns or more (and 832 columns give ranges of 13). On each,
// the call runs once as a call made once and then repeated, which keeps
// tables that pay only when kept (a column plan for a few columns).
template <typename T>
void expectSameAsPlainLoop(const PathUnderTest& path, const Problem& pr, const std::vector<T>& input,
                           const Plan& plan, uint64_t streamFromBytes = resizedim::kStreamedOutputBytes) {
    const std::vector<T> expected =
        testing_support::referenceResize(input, pr.rows, pr.cols, pr.planes, plan.weights,
                                         plan.positions, pr.taps, pr.outLength, pr.firstDim);
    allowSixteenThreads();
    for (const int threads : {1, 16}) {
        tbb::task_arena arena(threads);
        arena.execute([&] {
            forgetKeptTables<T>(path);
            for (const char* call : {"made once", "repeated"}) {
                EXPECT_TRUE(sameBits(runOnPath(path, pr, input, plan, streamFromBytes), expected))
                    << nameOf(path) << " path, arena of " << threads << ", call " << call;
            }
        });
    }
    if (path.emulated || path.path != KernelPath::Scalar) {
        EXPECT_TRUE(sameBits(runOnPath(kScalarPath, pr, input, plan), expected)) << "scalar path";
    }
}

class EveryPath : public testing::TestWithParam<PathUnderTest> {
protected:
    void SetUp() override {
        if (!GetParam().emulated && !resizedim::kernelPathSupported(GetParam().path)) {
            GTEST_SKIP() << "the " << nameOf(GetParam())
                         << " path is not built or this processor and operating system cannot run it";
        }
    }
};

// Lengths around every vector width (4 and 8 doubles) and its multiples.
const std::vector<uint64_t> kAwkwardLengths = {1, 2, 3, 7, 8, 9, 15, 16, 17, 31, 33};
const std::vector<uint64_t> kOutLengths = {0, 1, 7, 8, 9, 17};
const std::vector<uint64_t> kTaps = {0, 1, 2, 3, 9, 40};

TEST_P(EveryPath, AwkwardShapesMatchThePlainLoopOnEveryType) {
    forEachElementType([&](auto zero) {
        using T = decltype(zero);
        std::mt19937_64 rng(2024);
        for (bool firstDim : {true, false}) {
            // The lane dimension (columns for the first dimension, rows for
            // the second) takes every awkward length; the other one is short.
            for (uint64_t lanes : kAwkwardLengths) {
                for (uint64_t other : {uint64_t{1}, uint64_t{5}, uint64_t{33}}) {
                    for (uint64_t planes : {uint64_t{1}, uint64_t{3}}) {
                        const uint64_t rows = firstDim ? other : lanes;
                        const uint64_t cols = firstDim ? lanes : other;
                        const std::vector<T> input = randomSamples<T>(rows * cols * planes, rng);
                        for (uint64_t outLength : kOutLengths) {
                            for (uint64_t taps : kTaps) {
                                const Problem pr{rows, cols, planes, firstDim, outLength, taps};
                                const bool banded = (rng() & 1) != 0;
                                const bool nonFinite = (rng() & 1) != 0;
                                SCOPED_TRACE(testing::Message()
                                             << typeName<T>() << " " << rows << "x" << cols << "x" << planes
                                             << " dim " << (firstDim ? 1 : 2) << " out " << outLength
                                             << " taps " << taps << (banded ? " banded" : " scattered")
                                             << (nonFinite ? " non-finite weights" : ""));
                                expectSameAsPlainLoop(GetParam(), pr, input, randomPlan(pr, banded, nonFinite, rng));
                            }
                        }
                    }
                }
            }
        }
    });
}

// Every problem on every element type, with banded positions and with
// scattered ones (those with non-finite weights).
void expectProblemsAsPlainLoop(const PathUnderTest& path, const std::vector<Problem>& problems, uint64_t seed,
                               uint64_t streamFromBytes = resizedim::kStreamedOutputBytes) {
    forEachElementType([&](auto zero) {
        using T = decltype(zero);
        std::mt19937_64 rng(seed);
        for (const Problem& pr : problems) {
            const std::vector<T> input = randomSamples<T>(pr.rows * pr.cols * pr.planes, rng);
            for (bool banded : {true, false}) {
                SCOPED_TRACE(testing::Message() << typeName<T>() << " " << pr.rows << "x" << pr.cols << "x"
                                                << pr.planes << " dim " << (pr.firstDim ? 1 : 2)
                                                << (banded ? " banded" : " scattered"));
                expectSameAsPlainLoop(path, pr, input, randomPlan(pr, banded, !banded, rng), streamFromBytes);
            }
        }
    });
}

// Sizes past the kernels' internal blocking: several chunks of output
// positions per column, row strips longer than one strip, many columns split
// into uneven ranges across threads, and, on one thread, ranges of whole
// groups.
TEST_P(EveryPath, LargerShapesMatchThePlainLoopOnEveryType) {
    const std::vector<Problem> problems = {
        {1000, 37, 2, true, 300, 9},   {257, 70, 3, true, 1030, 6},  {4100, 3, 1, true, 2050, 3},
        {4111, 13, 1, false, 21, 5},   {600, 70, 3, false, 45, 40},  {9, 2000, 1, false, 1003, 4},
        {33, 1100, 2, true, 17, 7},    {21, 416, 2, true, 11, 5},    {8300, 3, 1, false, 2, 3},
        {300, 80, 2, false, 20, 2},    {300, 80, 1, false, 40, 2},   {130, 64, 1, false, 32, 4},
        // A row vector large enough to stay on the second dimension's
        // blocks at sixteen threads; on one it goes as columns.
        {1, 20000, 2, false, 9000, 5},
        // Short columns whose ranges on one thread hold several blocks,
        // handed to the kernel a few at a time, and a last short block.
        {16, 4000, 1, false, 2001, 4},
        // Enlarged along the second dimension: taller columns go to the
        // kernel up to four blocks at a time (enough blocks that a thread's
        // ranges hold several), the 1-byte types from 80 rows (at 40 two).
        {90, 1100, 1, false, 2300, 4}, {40, 1000, 2, false, 2100, 6},
    };
    expectProblemsAsPlainLoop(GetParam(), problems, 77);
}

// Tall images along their length with more weights (2^20 + 2) than a thread
// keeps tables for: with up to four columns the call takes the plain loop
// on any path, with five the path's own kernels make their tables for the
// one call. Banded positions only, in three types (the estimates' and the
// exact vector code): scattered ones over half a million rows make windows
// no tile holds, which the larger shapes already cover.
TEST_P(EveryPath, TallCallsPastTheKeptTablesMatchThePlainLoop) {
    const auto check = [&](auto zero) {
        using T = decltype(zero);
        std::mt19937_64 rng(61);
        for (const Problem& pr : {Problem{1048578, 1, 1, true, 524289, 2}, Problem{1048578, 2, 2, true, 524289, 2},
                                  Problem{1048578, 5, 1, true, 524289, 2}}) {
            SCOPED_TRACE(testing::Message() << typeName<T>() << " " << pr.rows << "x" << pr.cols << "x" << pr.planes);
            const std::vector<T> input = randomSamples<T>(pr.rows * pr.cols * pr.planes, rng);
            expectSameAsPlainLoop(GetParam(), pr, input, randomPlan(pr, true, false, rng));
        }
    };
    check(double{});
    check(float{});
    check(static_cast<unsigned char>(0));
}

// Weights that repeat with the position, as a fixed ratio gives them: one
// set for every position (2:1, 1:1) or two in turn (1:2), with every 25th
// position and a few others given weights of their own, so that a vector of
// positions whose whole run repeats takes two weights per tap, and one that
// holds a position of its own, at any offset, a weight per position. The
// base sets hold NaNs with payloads, infinities and signed zeros in one
// round. At 3:2 the 1-byte types estimate in tiles (the column plan takes
// 2:1, 1:1 and 1:2 only).
TEST_P(EveryPath, RepeatingWeightsAlongTheColumnsMatchThePlainLoopOnEveryType) {
    const std::vector<Problem> problems = {
        {520, 1030, 1, true, 260, 10}, {130, 1030, 1, true, 260, 6}, {300, 70, 3, true, 300, 4},
        {261, 37, 2, true, 131, 9},    {630, 1030, 1, true, 420, 8},
    };
    forEachElementType([&](auto zero) {
        using T = decltype(zero);
        std::mt19937_64 rng(4242);
        for (const Problem& pr : problems) {
            const std::vector<T> input = randomSamples<T>(pr.rows * pr.cols * pr.planes, rng);
            for (const uint64_t period : {1, 2}) {
                for (const bool nonFinite : {false, true}) {
                    Plan plan = randomPlan(pr, true, nonFinite, rng);
                    for (uint64_t i = period; i < pr.outLength; ++i) {
                        // Weights of its own: every 25th position, which
                        // falls at every offset in a vector, and a few more.
                        if (i % 25 == 3 || rng() % 40 == 0) continue;
                        for (uint64_t t = 0; t < pr.taps; ++t) {
                            plan.weights[i * pr.taps + t] = plan.weights[(i % period) * pr.taps + t];
                        }
                    }
                    SCOPED_TRACE(testing::Message() << typeName<T>() << " " << pr.rows << "x" << pr.cols << "x"
                                                    << pr.planes << " out " << pr.outLength << " period " << period
                                                    << (nonFinite ? " with non-finite weights" : ""));
                    expectSameAsPlainLoop(GetParam(), pr, input, plan);
                }
            }
        }
    });
}

// The column plan's three layouts (2:1, 1:1, 1:2) with enough columns for
// the plan: on sixteen threads the ranges of one column go along it on every
// type, with samples held in single precision or in double; on one thread
// 192 to 352 columns give ranges of three to six, whose columns go along it
// too where a vector holds eight or more (five and six for the types held in
// single precision). The longer columns lie either side of the length taken
// as one chunk (with their edge rows, 2280 rows fit it and 2320 do not).
// 1100 short columns give one thread ranges of whole groups of columns, and
// 760 ranges of 9 to 15, which the 1-byte types take in tiles at 2:1 and 1:2
// (1:1 along the plan).
TEST_P(EveryPath, FixedRatiosAlongTheColumnsMatchThePlainLoopOnEveryType) {
    static_assert(resizedim::kMinColumnGroupSharers <= 60);
    static_assert(resizedim::kWholeColumnRows == 2304);
    const std::vector<Problem> problems = {
        {90, 60, 1, true, 45, 6},       {50, 60, 1, true, 50, 5},       {40, 30, 2, true, 80, 4},
        {2280, 50, 1, true, 1140, 6},   {2320, 50, 1, true, 1160, 6},   {1140, 50, 1, true, 2280, 4},
        {90, 192, 1, true, 45, 6},      {50, 256, 1, true, 50, 5},      {40, 110, 2, true, 80, 4},
        {60, 352, 1, true, 30, 6},      {40, 1100, 1, true, 20, 6},     {30, 1100, 1, true, 60, 4},
        {50, 1100, 1, true, 50, 5},     {36, 760, 1, true, 18, 5},
    };
    expectProblemsAsPlainLoop(GetParam(), problems, 515);
}

// A calling thread keeps its last call's tables for its next call with the
// same weights and indices. Calls in turn on one thread that differ from the
// one before only in their last weight, a weight half way along, their last
// index or the length of the resampled dimension must each get tables of
// their own, and a call like
// an earlier one its kept tables (2:1, so that 1-byte types along the first
// dimension take phased column groups).
TEST_P(EveryPath, CallsInTurnMatchThePlainLoopWhateverTheCallBefore) {
    forEachElementType([&](auto zero) {
        using T = decltype(zero);
        // 50 columns take the column groups; 520 rows, the estimates of the
        // second dimension, whose last position is in a whole block; a tall
        // image along its length, with 300010 weights, tables kept past the
        // second dimension's limit of 2^18 weights.
        static_assert(resizedim::kMinColumnGroupSharers <= 50 && resizedim::kMinEstimateSharers <= 520);
        for (const Problem& pr : {Problem{66, 50, 1, true, 33, 6}, Problem{520, 64, 1, false, 32, 6},
                                  Problem{60002, 3, 1, true, 30001, 10}}) {
            const bool firstDim = pr.firstDim;
            std::mt19937_64 rng(99);
            Problem longer = pr;
            (firstDim ? longer.rows : longer.cols) += 1;
            const uint64_t length = firstDim ? pr.rows : pr.cols;
            const uint64_t stride = firstDim ? 1 : pr.rows;

            const Plan base = randomPlan(pr, true, false, rng);
            Plan weight = base;
            weight.weights.back() += 0.5;
            Plan middle = base;  // a weight in a middle task of a large table's comparison
            middle.weights[middle.weights.size() / 2] += 0.5;
            Plan index = base;
            const uint64_t moved = (index.table.back() / stride + 5) % length;
            index.table.back() = moved * stride;
            index.positions.back() = static_cast<double>(moved + 1) + 0.25;

            const std::vector<T> input = randomSamples<T>(pr.rows * pr.cols, rng);
            const std::vector<T> longerInput = randomSamples<T>(longer.rows * longer.cols, rng);
            const struct {
                const char* what;
                const Problem& problem;
                const Plan& plan;
                const std::vector<T>& samples;
            } calls[] = {{"first", pr, base, input},
                         {"last index changed", pr, index, input},
                         {"as the first", pr, base, input},
                         {"last weight changed", pr, weight, input},
                         {"as the first again", pr, base, input},
                         {"middle weight changed", pr, middle, input},
                         {"as the first after it", pr, base, input},
                         {"longer dimension", longer, base, longerInput},
                         {"as the first once more", pr, base, input}};
            for (const auto& call : calls) {
                SCOPED_TRACE(testing::Message() << typeName<T>() << " " << pr.rows << "x" << pr.cols << " dim "
                                                << (firstDim ? 1 : 2) << ", " << call.what);
                const Problem& p = call.problem;
                const std::vector<T> expected = testing_support::referenceResize(
                    call.samples, p.rows, p.cols, p.planes, call.plan.weights, call.plan.positions, p.taps,
                    p.outLength, p.firstDim);
                EXPECT_TRUE(sameBits(runOnPath(GetParam(), p, call.samples, call.plan), expected));
            }
        }
    });
}

// Outputs streamed past the caches: whole vectors at aligned addresses go
// around the caches and the rest are stored as usual, so odd lengths put
// columns of both kinds side by side, and the outputs must be the plain
// loop's all the same. The same threshold has the first dimension's tiles
// fetch their input ahead, across chunks and into the next group's columns,
// and the second dimension's doubles go through strips (odd-length columns
// of many strips: 1001 rows).
TEST_P(EveryPath, StreamedOutputsMatchThePlainLoopOnEveryType) {
    // Streamed whatever their size (a threshold of 0 bytes).
    const std::vector<Problem> problems = {
        {200, 37, 2, true, 99, 7}, {161, 21, 1, true, 128, 10}, {67, 50, 2, false, 25, 6},
        {256, 40, 1, false, 20, 3}, {33, 1100, 1, true, 17, 4},  {1000, 20, 1, true, 300, 9},
        {1001, 20, 1, false, 9, 5}, {300, 80, 1, false, 20, 2}, {130, 64, 2, false, 32, 4},
    };
    expectProblemsAsPlainLoop(GetParam(), problems, 4242, 0);
}

// Finite samples of moderate size (integers over the whole type), so that
// sums over thousands of taps stay finite and their low bits show the order
// of the additions.
template <typename T>
std::vector<T> moderateSamples(size_t count, std::mt19937_64& rng) {
    if constexpr (std::is_floating_point_v<T>) {
        std::vector<T> values(count);
        for (T& v : values) v = static_cast<T>(std::uniform_real_distribution<double>(-300.0, 300.0)(rng));
        return values;
    } else {
        return randomSamples<T>(count, rng);
    }
}

// Row windows past the vector kernels' bounds. First dimension: the tile
// holds kColsTileDoubles / (tile width) rows, so chunks of output positions
// end early when their window would outgrow it, and a position whose own taps
// span more rows (a 1/1000-style downscale, scattered positions) is computed
// without it; taps of exactly the bound and one more sit on either side.
// Second dimension: blocks whose 1-byte strip or tap offsets would outgrow
// theirs take the direct path. Few columns, to stay fast.
TEST_P(EveryPath, WindowsPastTheKernelBoundsMatchThePlainLoopOnEveryType) {
    const uint64_t tileWidth = tileWidthOf(GetParam());
    const uint64_t bound = tileWidth != 0 ? resizedim::kColsTileDoubles / tileWidth : 1024;
    struct Case {
        Problem pr;
        bool banded;
        uint64_t scatteredEvery;
        bool nonFinite;
    };
    const std::vector<Case> cases = {
        {{20000, 5, 2, true, 20, 2000}, true, 0, false},     // each position ~2000 rows
        {{5000, 3, 1, true, 40, 7}, false, 0, true},         // every position spans the column
        {{3000, 9, 2, true, 300, 9}, true, 37, false},       // windows grow past the tile; some wide
        {{3 * bound, 9, 1, true, 3, bound}, true, 0, false},  // a window of exactly the bound
        {{3 * bound, 9, 1, true, 3, bound + 1}, true, 0, false},
        {{40, 2000, 1, false, 9, 300}, true, 0, false},     // 2400 taps in a block
        {{40, 640, 2, false, 16, 200}, true, 0, false},     // ~480 columns in a block
        {{300, 200, 1, false, 17, 100}, true, 0, false},    // ~190 columns in a block
    };
    forEachElementType([&](auto zero) {
        using T = decltype(zero);
        std::mt19937_64 rng(4242);
        for (const Case& c : cases) {
            const Problem& pr = c.pr;
            const std::vector<T> input = moderateSamples<T>(pr.rows * pr.cols * pr.planes, rng);
            SCOPED_TRACE(testing::Message() << typeName<T>() << " " << pr.rows << "x" << pr.cols << "x"
                                            << pr.planes << " dim " << (pr.firstDim ? 1 : 2) << " out "
                                            << pr.outLength << " taps " << pr.taps
                                            << (c.banded ? " banded" : " scattered"));
            expectSameAsPlainLoop(GetParam(), pr, input,
                                  randomPlan(pr, c.banded, c.nonFinite, rng, c.scatteredEvery));
        }
    });
}

// Sums placed exactly on the conversion boundaries: an image of ones and one
// tap, so each sum is its weight. The values move through every lane.
std::vector<double> boundarySums() {
    std::vector<double> sums = {0.0, -0.0, 0.5, -0.5, 1.5, -1.5, 2.5, -2.5, 0.49999999999999994,
                                -0.49999999999999994, 0.4, -0.6, 5e-324, -5e-324, 1e-40,
                                std::numeric_limits<double>::infinity(),
                                -std::numeric_limits<double>::infinity(), nanWithSign(false),
                                nanWithSign(true), 1e300, -1e300};
    const double bounds[] = {127.0, 128.0, 255.0, 256.0, 32767.0, 32768.0, 65535.0, 65536.0,
                             2147483647.0, 2147483648.0, 4294967295.0, 4294967296.0};
    for (double b : bounds) {
        for (double s : {b, -b, b - 1.0, -b - 1.0}) {
            for (double d : {-0.5, 0.5}) {
                const double h = s + d;
                sums.insert(sums.end(), {h, std::nextafter(h, 0.0), std::nextafter(h, 1e300),
                                         std::nextafter(h, -1e300)});
            }
        }
    }
    // Around the single-precision overflow threshold and the largest single.
    const double flt = std::numeric_limits<float>::max();
    const double halfway = flt + std::ldexp(1.0, 103);
    for (double s : {flt, halfway}) {
        for (double v : {s, std::nextafter(s, 0.0), std::nextafter(s, 1e308)}) sums.insert(sums.end(), {v, -v});
    }
    return sums;
}

TEST_P(EveryPath, SumsOnConversionBoundariesConvertAsTheScalarRules) {
    const std::vector<double> sums = boundarySums();
    forEachElementType([&](auto zero) {
        using T = decltype(zero);
        for (bool firstDim : {true, false}) {
            // Each output position is one boundary sum; 9 columns (or rows)
            // put each position in a different lane of some vector.
            const uint64_t lanes = 9;
            const uint64_t length = 3;
            const Problem pr{firstDim ? length : lanes, firstDim ? lanes : length, 1, firstDim,
                             sums.size(), 1};
            const std::vector<T> ones(pr.rows * pr.cols, T(1));
            for (uint64_t shift = 0; shift < 3; ++shift) {
                Plan plan;
                for (size_t i = 0; i < sums.size(); ++i) {
                    const uint64_t pos = (i + shift) % length;
                    plan.weights.push_back(sums[(i + shift) % sums.size()]);
                    plan.positions.push_back(static_cast<double>(pos + 1));
                    plan.table.push_back(firstDim ? pos : pos * pr.rows);
                }
                SCOPED_TRACE(testing::Message() << typeName<T>() << " dim " << (firstDim ? 1 : 2)
                                                << " shift " << shift);
                expectSameAsPlainLoop(GetParam(), pr, ones, plan);
            }
        }
    });
}

// 1-byte types: the vector paths decide most outputs from a single-precision
// estimate and compute the rest exactly. Each position's weights come from a
// family that puts sums on ties (dyadic weights, which the estimate forms
// exactly), within every distance of a tie (halves plus a small offset),
// near ties often (tenths), anywhere (overshooting), far outside the range
// (weights up to 30, which saturate), in subnormal single precision, dyadic but too fine to be
// formed exactly, or never trusted (a NaN or infinite weight, one position
// in ten). Every vector mixes families.
double tieWeight(uint64_t family, uint64_t t, std::mt19937_64& rng) {
    static const double kDyadic[] = {0.5, 0.25, -0.125, 0.375, 0.0234375, -0.0703125, 0.8671875, 1.0};
    static const double kOffsets[] = {0x1p-40, 0x1p-30, 0x1p-24, 1e-7, 1e-5, 2e-4, 1e-3};
    switch (family) {
        case 0: return kDyadic[rng() % 8];
        case 1: {
            const double d = kOffsets[rng() % 7] * ((rng() & 1) ? 1.0 : -1.0);
            return t == 0 ? 0.5 + d : t == 1 ? 0.5 - d : 0.0;
        }
        case 2: return 0.1 * static_cast<double>(1 + t % 4);
        case 3: return randomWeight(rng, false);
        case 4: return (t % 2 ? -1.0 : 1.0) * std::ldexp(1.0 + static_cast<double>(rng() % 8) / 8.0, 2 + static_cast<int>(rng() % 3));
        case 5: return t == 0 ? 1e-40 : t == 1 ? 0x1p-130 : 0.5;
        // Dyadic, but too fine for single precision to form the sum exactly.
        case 6: return std::ldexp(static_cast<double>(rng() % (1u << 17)), -18) + (t == 0 ? 0.5 : 0.0);
        default: return t == 1 ? ((rng() & 1) ? nanWithSign(rng() & 2) : std::numeric_limits<double>::infinity()) : 0.25;
    }
}

// Banded, scattered, or sliding: position i reads i, i + 1, ..., so that the
// last windows end at the last input, where a kernel reading whole vectors
// must stop short of it.
// Banded positions repeat the edge rows where the band runs past the ends;
// Mirrored ones reflect them there instead (row -1 is row 0, -2 is row 1),
// so that near the ends some positions read consecutive rows but for one or
// two taps.
enum class Layout { Banded, Scattered, Sliding, Mirrored };

Plan tiePlan(const Problem& pr, Layout layout, bool neverTrusted, std::mt19937_64& rng) {
    Plan plan = randomPlan(pr, layout == Layout::Banded || layout == Layout::Mirrored, false, rng);
    if (layout == Layout::Mirrored) {
        const int64_t length = static_cast<int64_t>(pr.firstDim ? pr.rows : pr.cols);
        const uint64_t stride = pr.firstDim ? 1 : pr.rows;
        for (uint64_t i = 0; i < pr.outLength; ++i) {
            const double centre = (static_cast<double>(i) + 0.5) * static_cast<double>(length) /
                                  static_cast<double>(pr.outLength);
            for (uint64_t t = 0; t < pr.taps; ++t) {
                int64_t pos = static_cast<int64_t>(std::floor(centre)) + static_cast<int64_t>(t) -
                              static_cast<int64_t>(pr.taps / 2);
                if (pos < 0) pos = -pos - 1;
                if (pos >= length) pos = 2 * length - 1 - pos;
                pos = std::clamp<int64_t>(pos, 0, length - 1);
                plan.positions[i * pr.taps + t] = static_cast<double>(pos + 1);
                plan.table[i * pr.taps + t] = static_cast<uint64_t>(pos) * stride;
            }
        }
    }
    if (layout == Layout::Sliding) {
        const uint64_t length = pr.firstDim ? pr.rows : pr.cols;
        const uint64_t stride = pr.firstDim ? 1 : pr.rows;
        for (uint64_t i = 0; i < pr.outLength; ++i) {
            for (uint64_t t = 0; t < pr.taps; ++t) {
                const uint64_t pos = std::min(i + t, length - 1);
                plan.positions[i * pr.taps + t] = static_cast<double>(pos + 1);
                plan.table[i * pr.taps + t] = pos * stride;
            }
        }
    }
    for (uint64_t i = 0; i < pr.outLength; ++i) {
        const uint64_t family = neverTrusted && i % 10 == 9 ? 7 : rng() % 7;
        for (uint64_t t = 0; t < pr.taps; ++t) plan.weights[i * pr.taps + t] = tieWeight(family, t, rng);
    }
    return plan;
}

// Bytes over the whole range, a quarter of them the extremes.
template <typename T>
std::vector<T> byteSamples(size_t count, std::mt19937_64& rng) {
    std::vector<T> values = randomSamples<T>(count, rng);
    for (T& v : values) {
        if (rng() % 4 == 0) v = (rng() & 1) ? std::numeric_limits<T>::max() : std::numeric_limits<T>::min();
    }
    return values;
}

// Enough columns (first dimension) or rows (second) share each position's
// weights for the estimates to be made; one- and two-column planes give
// short ranges, 2100 columns whole groups on one thread and 832 ranges of 13
// (a padded group of more than half a vector); the second-dimension
// problems cover the strip path and, with a long column, several strips.
const std::vector<Problem> kTieProblems = {
    {40, 37, 14, true, 45, 4},    {300, 19, 27, true, 130, 3}, {40, 1, 520, true, 38, 3},
    {41, 2, 260, true, 32, 10},   {37, 40, 14, false, 45, 4},  {300, 60, 2, false, 29, 6},
    {5000, 9, 1, false, 9, 2},    {24, 700, 3, true, 12, 5},   {20, 26, 32, true, 9, 4},
};

// First-dimension groups along the columns, without positions never
// trusted (every group of sixteen would hold one and be computed again):
// 2:1 with even and odd taps and 1:2 (runs of groups in the phased layouts;
// sliding positions give 1:1), 41 to 32 (lanes picked by permutation),
// clamped edges (each tap's lanes apart), a last group overlapping the one
// before, and 1100 rows (two chunks of rows per column). Runs of whole
// batches with 17 taps (1:1, sliding), 16 (1:2) and 32 (2:1, sixteen in each
// phase) start their taps at every offset within a cache line of the phased
// rows. Short columns in ranges of whole groups of columns (1100 columns on
// one thread) take the tiles instead, their last columns as the tiles'
// rests go.
const std::vector<Problem> kColumnGroupProblems = {
    {160, 4, 128, true, 80, 10}, {48, 2, 256, true, 98, 6},     {1100, 1, 512, true, 550, 5},
    {41, 2, 260, true, 32, 10},  {300, 1, 512, true, 280, 17},  {150, 1, 512, true, 300, 16},
    {420, 1, 512, true, 210, 32}, {44, 1100, 1, true, 22, 5},   {20, 1100, 1, true, 40, 4},
};
static_assert(resizedim::kMinEstimateSharers <= 512, "the tie problems have 512 sharers or more");

// How the weights of a tie plan vary: by position (families mixed); with the
// position's parity only, as a resampling at a fixed ratio gives them (whole
// vector groups then share their weights); all dyadic, so that every
// position has the same limit but its own weights; or not at all, as an
// exact ratio with one phase gives them (the first dimension's dot-product
// plan, whose padded columns the mirrored layout fills with rows of their
// own).
enum class TieWeights { Mixed, Periodic, Dyadic, Uniform };

// Samples over the whole range, or only 0 and 1 (a binary image, whose sums
// fall on or near ties so often that ranges give up the estimates and go on
// exactly).
enum class TieSamples { Bytes, Binary };

template <typename T>
void expectTiesAsPlainLoop(const PathUnderTest& path, const std::vector<Problem>& problems, bool neverTrusted,
                           TieWeights kind, std::mt19937_64& rng, TieSamples samples = TieSamples::Bytes) {
    for (const Problem& pr : problems) {
        for (Layout layout : {Layout::Banded, Layout::Scattered, Layout::Sliding, Layout::Mirrored}) {
            std::vector<T> input = byteSamples<T>(pr.rows * pr.cols * pr.planes, rng);
            if (samples == TieSamples::Binary) {
                for (T& v : input) v = static_cast<T>(rng() & 1);
            }
            Plan plan = tiePlan(pr, layout, neverTrusted, rng);
            for (uint64_t e = 0; e < plan.weights.size(); ++e) {
                if (kind == TieWeights::Periodic && e >= 2 * pr.taps) plan.weights[e] = plan.weights[e % (2 * pr.taps)];
                if (kind == TieWeights::Dyadic) plan.weights[e] = tieWeight(0, e % pr.taps, rng);
                if (kind == TieWeights::Uniform && e >= pr.taps) plan.weights[e] = plan.weights[e % pr.taps];
            }
            // The call takes the estimates (too many positions never trusted
            // would turn them off).
            const uint64_t sharers = (pr.firstDim ? pr.cols : pr.rows) * pr.planes;
            ASSERT_NE(resizedim::EstimateTable::make<T>(plan.weights.data(), pr.taps, pr.outLength, sharers)
                          .view()
                          .weights,
                      nullptr);
            SCOPED_TRACE(testing::Message() << typeName<T>() << " " << pr.rows << "x" << pr.cols << "x"
                                            << pr.planes << " dim " << (pr.firstDim ? 1 : 2) << " out "
                                            << pr.outLength << " taps " << pr.taps << " layout "
                                            << static_cast<int>(layout)
                                            << (neverTrusted ? "" : " all positions trusted")
                                            << " weights " << static_cast<int>(kind)
                                            << (samples == TieSamples::Binary ? " binary" : ""));
            expectSameAsPlainLoop(path, pr, input, plan);
        }
    }
}

// The column-group problems take every way of varying the weights, or (for
// the runs in every rounding mode, which decide the same groups the same
// way) the mixed one only (the dot products' integer sums do not depend on
// the mode; their bound is checked in every mode on its own).
template <typename T>
void expectTiesAsPlainLoop(const PathUnderTest& path, uint64_t seed, bool everyWeightKind) {
    std::mt19937_64 rng(seed);
    expectTiesAsPlainLoop<T>(path, kTieProblems, true, TieWeights::Mixed, rng);
    for (const TieWeights kind : {TieWeights::Mixed, TieWeights::Periodic, TieWeights::Dyadic, TieWeights::Uniform}) {
        if (kind == TieWeights::Mixed || everyWeightKind) {
            expectTiesAsPlainLoop<T>(path, kColumnGroupProblems, false, kind, rng);
        }
    }
    if (everyWeightKind) {
        expectTiesAsPlainLoop<T>(path, kColumnGroupProblems, false, TieWeights::Periodic, rng, TieSamples::Binary);
    }
}

TEST_P(EveryPath, OneByteSumsAtAndNearTiesMatchThePlainLoop) {
    for (uint64_t seed = 1; seed <= 4; ++seed) {
        expectTiesAsPlainLoop<unsigned char>(GetParam(), seed, true);
        expectTiesAsPlainLoop<signed char>(GetParam(), seed, true);
    }
}

// Weights that repeat with the period, each phase's from a tie family the
// dot products take (at most 1.5 in all: halved, which keeps them dyadic,
// where more). Where perturbed, phase 0 is dyadic and repeats bit for bit,
// so that its sums decide their ties, and the other phases' weights of each
// position past the first period are one unit in the last place off theirs
// at some taps, which leaves the dot products' parts of them as they are.
void periodicDotWeights(Plan& plan, uint64_t period, uint64_t taps, bool perturbed, std::mt19937_64& rng) {
    for (uint64_t j = 0; j < period; ++j) {
        static const uint64_t kFamilies[] = {0, 1, 2, 3, 6};
        const uint64_t family = perturbed && j == 0 ? 0 : kFamilies[rng() % 5];
        double* w = plan.weights.data() + j * taps;
        double total = 0.0;
        for (uint64_t t = 0; t < taps; ++t) {
            w[t] = tieWeight(family, t, rng);
            total += std::fabs(w[t]);
        }
        for (; total > 1.5; total *= 0.5) {
            for (uint64_t t = 0; t < taps; ++t) w[t] *= 0.5;
        }
    }
    const uint64_t repeat = period * taps;
    for (uint64_t e = repeat; e < plan.weights.size(); ++e) {
        plan.weights[e] = plan.weights[e % repeat];
        if (perturbed && (e / taps) % period != 0 && plan.weights[e] != 0.0 && rng() % 2 == 0) {
            plan.weights[e] = std::nextafter(plan.weights[e], (rng() & 1) ? 2.0 : -2.0);
        }
    }
}

// Fixed ratios along the first dimension whose positions repeat with a
// period of 1 to 16 positions, with weights that repeat with them, as the
// dot products take them along the columns: 3:1, 4:1 with 16 taps and 3:1
// with 19 (several windows of rows per group, the last for a last odd tap),
// 3:2, 5:3, 5:4, 8:5, 17:16 and 3:4, and 3:1 and 3:2 with taps that leave out
// every third row (as the planner leaves out rows that every position weighs
// 0), so that a pair's rows need not be neighbours; clamped and mirrored
// edges; weights of the tie families that fit the dot products, with sums at
// and near ties, so that some groups are computed again exactly; 5:3 and 8:5
// put the last group, which overlaps the one before, at another phase than
// the groups before it.
TEST_P(EveryPath, OneByteRatiosOfRepeatingPositionsMatchThePlainLoop) {
    struct Ratio {
        uint64_t rows, outLength, taps, period;
        uint64_t gaps;  // 0: consecutive taps; 1: at 0, 1, 3, 4, 6, ...; 2: at 0, 2, 3, 5, 6, ...
    };
    const std::vector<Ratio> ratios = {
        {300, 100, 9, 1, 0}, {640, 160, 16, 1, 0}, {300, 200, 6, 2, 0}, {250, 150, 7, 3, 0}, {250, 200, 4, 4, 0},
        {400, 250, 8, 5, 0}, {340, 320, 3, 16, 0}, {300, 100, 19, 1, 0}, {300, 100, 8, 1, 1}, {300, 100, 9, 1, 2},
        {300, 200, 7, 2, 2}, {300, 400, 4, 4, 0},
    };
    std::mt19937_64 rng(33);
    for (const Ratio& r : ratios) {
        const Problem pr{r.rows, 40, 14, true, r.outLength, r.taps};
        for (const Layout layout : {Layout::Banded, Layout::Mirrored}) {
            Plan plan = tiePlan(pr, layout, false, rng);
            if (r.gaps != 0) {  // the band's taps spread out, clamped or mirrored at the ends
                const int64_t length = static_cast<int64_t>(pr.rows);
                for (uint64_t i = 0; i < pr.outLength; ++i) {
                    const int64_t first = static_cast<int64_t>(i * pr.rows / pr.outLength) - 4;
                    for (uint64_t t = 0; t < pr.taps; ++t) {
                        int64_t pos = first + static_cast<int64_t>(r.gaps == 1 ? t + t / 2 : t + (t + 1) / 2);
                        if (layout == Layout::Mirrored) {
                            pos = pos < 0 ? -pos - 1 : pos >= length ? 2 * length - 1 - pos : pos;
                        }
                        pos = std::clamp<int64_t>(pos, 0, length - 1);
                        plan.positions[i * pr.taps + t] = static_cast<double>(pos + 1);
                        plan.table[i * pr.taps + t] = static_cast<uint64_t>(pos);
                    }
                }
            }
            periodicDotWeights(plan, r.period, r.taps, false, rng);
            SCOPED_TRACE(testing::Message() << r.rows << " to " << r.outLength << " rows, " << r.taps << " taps, layout "
                                            << static_cast<int>(layout));
            expectSameAsPlainLoop(GetParam(), pr, byteSamples<unsigned char>(pr.rows * pr.cols * pr.planes, rng), plan);
            expectSameAsPlainLoop(GetParam(), pr, byteSamples<signed char>(pr.rows * pr.cols * pr.planes, rng), plan);
        }
    }
}

// The same where the weights repeat only in their dot products' parts, as
// at ratios whose positions' centres are not binary fractions (2:3, 4:3):
// groups computed again exactly take each position's own weights, and the
// phase whose weights are multiples of 2^-22 its ties as the sums give them.
// Periods 3 and 5, whose groups start every 15 positions, shrinking (4:3,
// 6:5, 8:5) and enlarging (2:3, 4:5), and periods 1 and 2 (2:1, 3:2), which
// take picked lanes as the weights do not repeat bit for bit. The plan is
// checked to take each of them.
TEST_P(EveryPath, OneByteRatiosOfWeightsRepeatingInTheirPartsMatchThePlainLoop) {
    struct Ratio {
        uint64_t rows, outLength, taps, period;
    };
    const std::vector<Ratio> ratios = {
        {300, 225, 6, 3}, {200, 300, 4, 3}, {300, 250, 6, 5}, {400, 250, 8, 5},
        {200, 250, 4, 5}, {300, 150, 6, 1}, {300, 200, 6, 2},
    };
    std::mt19937_64 rng(35);
    for (const Ratio& r : ratios) {
        const Problem pr{r.rows, 40, 14, true, r.outLength, r.taps};
        for (const Layout layout : {Layout::Banded, Layout::Mirrored}) {
            Plan plan = tiePlan(pr, layout, false, rng);
            periodicDotWeights(plan, r.period, r.taps, true, rng);
            const resizedim::ColumnDots dots =
                resizedim::ColumnDotsTable::make(pr.rows, pr.outLength, pr.taps, plan.table.data(),
                                                 plan.weights.data())
                    .view();
            ASSERT_NE(dots.his, nullptr);
            EXPECT_EQ(dots.period, r.period);
            EXPECT_EQ(dots.laneWeights, nullptr);
            EXPECT_EQ(dots.groupStride, 16 / r.period * r.period);
            SCOPED_TRACE(testing::Message() << r.rows << " to " << r.outLength << " rows, " << r.taps
                                            << " taps, layout " << static_cast<int>(layout));
            expectSameAsPlainLoop(GetParam(), pr, byteSamples<unsigned char>(pr.rows * pr.cols * pr.planes, rng), plan);
            expectSameAsPlainLoop(GetParam(), pr, byteSamples<signed char>(pr.rows * pr.cols * pr.planes, rng), plan);
        }
    }
}

// Short columns along the second dimension: one to two float vectors of rows
// on every path (8 to 16 rows on AVX2, 16 to 32 on the others), whose output
// columns are estimated several side by side, the last vector of a column
// ending at its last row; shorter ones (8 to 15 rows on the others) take
// their exact sums side by side. Enough planes that the call made once has its
// estimates; 45 outputs leave a last block of 5 columns, and 16 threads
// blocks of 8. With every position trusted, a group's columns all have
// estimates; with one position in ten never trusted, most groups fall back to
// one column at a time. 2100 outputs give a thread of one its blocks in
// ranges of several, which the kernel takes four at a time.
TEST_P(EveryPath, OneByteShortColumnsAtAndNearTiesMatchThePlainLoop) {
    std::vector<Problem> problems;
    for (const uint64_t rows : {8, 9, 13, 16, 17, 23, 31, 32}) {
        const uint64_t planes = (resizedim::kMinEstimateSharers + rows - 1) / rows;
        problems.push_back({rows, 40, planes, false, 45, 4});
        problems.push_back({rows, 90, planes, false, 45, 7});
    }
    problems.push_back({32, 4200, 16, false, 2100, 4});
    std::mt19937_64 rng(21);
    for (const bool neverTrusted : {false, true}) {
        for (const TieWeights kind : {TieWeights::Mixed, TieWeights::Dyadic}) {
            expectTiesAsPlainLoop<unsigned char>(GetParam(), problems, neverTrusted, kind, rng);
            expectTiesAsPlainLoop<signed char>(GetParam(), problems, neverTrusted, kind, rng);
        }
    }
}

// Binary images at fixed ratios (1:2 and 2:1, the phased layouts of the
// groups along the columns), with weights whose sums of 0 and 1 samples land
// on ties a quarter of the time (0.1 + 0.4 is 0.5 in double): ranges give
// up the estimates partway and finish exactly from the phased rows.
TEST_P(EveryPath, BinaryImagesAtFixedRatiosMatchThePlainLoop) {
    constexpr uint64_t kTaps = 4;
    const double kTieWeights[kTaps] = {0.1, 0.4, 0.4, 0.1};
    std::mt19937_64 rng(11);
    for (const bool enlarge : {true, false}) {
        // 600 outputs a column: a range of one column gives up too.
        const uint64_t rows = enlarge ? 300 : 1200;
        const Problem pr{rows, 3, 200, true, 600, kTaps};
        Plan plan;
        for (uint64_t i = 0; i < pr.outLength; ++i) {
            const uint64_t centre = enlarge ? i / 2 : 2 * i;
            for (uint64_t t = 0; t < kTaps; ++t) {
                const uint64_t pos = std::min(centre + t >= 1 ? centre + t - 1 : 0, rows - 1);
                plan.positions.push_back(static_cast<double>(pos + 1));
                plan.table.push_back(pos);
                plan.weights.push_back(kTieWeights[t]);
            }
        }
        std::vector<unsigned char> input(rows * pr.cols * pr.planes);
        for (unsigned char& v : input) v = static_cast<unsigned char>(rng() & 1);
        SCOPED_TRACE(enlarge ? "1:2" : "2:1");
        expectSameAsPlainLoop(GetParam(), pr, input, plan);
        std::vector<signed char> signedInput(input.begin(), input.end());
        expectSameAsPlainLoop(GetParam(), pr, signedInput, plan);
    }
}

// The same in every rounding mode, with and without flushing subnormals:
// the kernels and the plain loop both run in the mode. A task arena applies
// the floating-point state captured when it is initialised, so each mode
// gets an arena made under it, of one thread: all work runs on this one.
TEST_P(EveryPath, OneByteSumsMatchThePlainLoopInEveryRoundingMode) {
    const int modes[] = {FE_TONEAREST, FE_DOWNWARD, FE_UPWARD, FE_TOWARDZERO};
    for (const int mode : modes) {
        for (const bool flush : {false, true}) {
#if defined(__x86_64__) || defined(_M_X64)
            const unsigned int saved = _mm_getcsr();
            if (flush) _mm_setcsr(saved | 0x8040);  // flush to zero, denormals are zero
#else
            if (flush) continue;
#endif
            const int savedMode = std::fegetround();
            ASSERT_EQ(std::fesetround(mode), 0);
            SCOPED_TRACE(testing::Message() << "rounding mode " << mode << (flush ? " flushing subnormals" : ""));
            tbb::task_arena callerOnly(1);
            callerOnly.initialize();
            callerOnly.execute([&] {
                expectTiesAsPlainLoop<unsigned char>(GetParam(), 7, false);
                expectTiesAsPlainLoop<signed char>(GetParam(), 8, false);
            });
            std::fesetround(savedMode);
#if defined(__x86_64__) || defined(_M_X64)
            _mm_setcsr(saved);
#endif
        }
    }
}

// The processor's own report, read by the compiler's runtime (which also
// checks that the operating system saves the vector registers), is an
// independent witness of what this processor runs.
#if defined(__GNUC__) && defined(__x86_64__)
TEST(KernelPathSelection, DetectionAgreesWithTheCompilerRuntimeAndTheBestPathIsSelected) {
    __builtin_cpu_init();
    const bool avx2 = __builtin_cpu_supports("avx2");
    const bool avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                        __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl");
    EXPECT_EQ(resizedim::kernelPathSupported(KernelPath::Avx2), avx2);
    const bool avx512Vnni = avx512 && __builtin_cpu_supports("avx512vnni");
    EXPECT_EQ(resizedim::kernelPathSupported(KernelPath::Avx512), avx512);
    EXPECT_EQ(resizedim::kernelPathSupported(KernelPath::Avx512Vnni), avx512Vnni);
    EXPECT_EQ(resizedim::selectedKernelPath(), avx512Vnni ? KernelPath::Avx512Vnni
                                               : avx512   ? KernelPath::Avx512
                                               : avx2     ? KernelPath::Avx2
                                                          : KernelPath::Scalar);
}
#endif

INSTANTIATE_TEST_SUITE_P(Kernels, EveryPath,
                         testing::Values(kScalarPath, PathUnderTest{false, KernelPath::Avx2},
                                         PathUnderTest{false, KernelPath::Avx512},
                                         PathUnderTest{false, KernelPath::Avx512Vnni},
                                         PathUnderTest{true, KernelPath::Scalar}),
                         [](const testing::TestParamInfo<PathUnderTest>& info) { return nameOf(info.param); });

}  // namespace
