// Sizes a caller can ask for that no machine holds, or whose products
// overflow 64 bits. The standalone host refuses them with its own errors,
// never wrapping a count or making a short array; the module, given the
// largest arrays the host does make (empty ones with huge lengths among
// them), neither wraps an offset nor runs a loop over an empty dimension.
// Every refusal leaves nothing allocated.
//
// Why the module's products cannot wrap: the host refuses any array whose
// nonzero lengths multiply to more than 2^56. Every product the module forms
// (inCols x planes, taps x outLength, an index table entry (v - 1) x inRows,
// a byte count of the table, an offset into an input or the output) is a
// product of nonzero lengths of one existing array, times at most 8, so it
// stays below 2^59. The output's lengths combine two arrays; their product
// is formed only by the host, which refuses it when it passes the limit.
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "block_cache.h"
#include "host_arrays.h"

namespace {

using namespace testing_support;
using standalone::HostError;

constexpr uint64_t kTwo(int power) { return uint64_t{1} << power; }
constexpr uint64_t kMax64 = std::numeric_limits<uint64_t>::max();

const std::string kTooLarge = "ovHost:arrayTooLarge";
const std::string kOutOfMemory = "ovHost:outOfMemory";

ArraySpec layout(ovClassID classId, std::vector<uint64_t> dims, bool complex = false) {
    ArraySpec s;
    s.classId = classId;
    s.dimensions = std::move(dims);
    s.complex = complex;
    return s;
}

std::string hostErrorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const HostError& error) {
        return error.identifier();
    }
    return "no error";
}

// What the host holds: arrays, ovMalloc blocks, large blocks held by arrays.
struct Holdings {
    size_t arrays = standalone::liveArrayCount();
    size_t blocks = standalone::liveBlockCount();
    size_t largeBlocks = standalone::blockCacheStats().liveBlocks;
};

void expectSameHoldings(const Holdings& before) {
    const Holdings now;
    EXPECT_EQ(now.arrays, before.arrays);
    EXPECT_EQ(now.blocks, before.blocks);
    EXPECT_EQ(now.largeBlocks, before.largeBlocks);
}

std::string describe(const std::vector<uint64_t>& dims) {
    std::string text;
    for (uint64_t d : dims) text += (text.empty() ? "" : " x ") + std::to_string(d);
    return text;
}

ArrayPtr filled(std::vector<uint64_t> dims, const std::vector<double>& values) {
    return makeArray<double>(std::move(dims), values);
}

TEST(HostSizes, ElementCountsBeyondTheLimitAreRefusedNotWrapped) {
    const std::vector<std::vector<uint64_t>> shapes = {
        {kTwo(32), kTwo(32)},                 // 2^64: wraps to 0
        {kTwo(63), 2},                        // wraps to 0
        {3, 0x5555555555555556},              // wraps to 2
        {kMax64, kMax64},                     // wraps to 1
        {kTwo(32) + 1, kTwo(32) - 1},         // 2^64 - 1: fits 64 bits, over the limit
        {kTwo(56) + 1},                       // just over
        {kTwo(28), kTwo(28), 2},              // 2^57
        {kTwo(40), kTwo(40), 0},              // empty, but its nonzero lengths are over
        {0, kTwo(57)},
    };
    const Holdings before;
    for (const auto& dims : shapes) {
        for (ovClassID classId : {ovDOUBLE_CLASS, ovUINT8_CLASS, ovLOGICAL_CLASS}) {
            SCOPED_TRACE(describe(dims) + " class " + std::to_string(classId));
            EXPECT_EQ(hostErrorOf([&] { (void)standalone::createArray(layout(classId, dims)); }), kTooLarge);
            EXPECT_EQ(hostErrorOf([&] {
                          (void)ovCreateUninitNumericArray(dims.size(), dims.data(), classId, ovCOMPLEX);
                      }),
                      kTooLarge);
        }
    }
    expectSameHoldings(before);
}

TEST(HostSizes, ArraysWithinTheLimitButBeyondTheMachineAreOutOfMemory) {
    // All beyond the 2^47 bytes of a process's address space.
    const std::vector<ArraySpec> layouts = {
        layout(ovDOUBLE_CLASS, {kTwo(56)}),                 // the limit exactly: 2^59 bytes
        layout(ovUINT8_CLASS, {kTwo(28), kTwo(28)}),        // 2^56 bytes
        layout(ovINT16_CLASS, {kTwo(20), kTwo(20), kTwo(10)}),
        layout(ovSINGLE_CLASS, {kTwo(46), 1, 1}, true),     // each part 2^48 bytes
        layout(ovDOUBLE_CLASS, {kTwo(43)}, true),           // each part 2^46: the real one may map
    };
    const Holdings before;
    for (const ArraySpec& s : layouts) {
        SCOPED_TRACE(describe(s.dimensions));
        EXPECT_EQ(hostErrorOf([&] { (void)standalone::createArray(s); }), kOutOfMemory);
        EXPECT_EQ(hostErrorOf([&] {
                      (void)ovCreateUninitNumericArray(s.dimensions.size(), s.dimensions.data(), s.classId,
                                                       s.complex ? ovCOMPLEX : ovREAL);
                  }),
                  kOutOfMemory);
    }
    for (size_t bytes : {kMax64, kTwo(62), kTwo(50)}) {
        EXPECT_EQ(hostErrorOf([&] { (void)ovMalloc(bytes); }), kOutOfMemory) << bytes;
    }
    expectSameHoldings(before);
}

TEST(HostSizes, EmptyArraysWithHugeLengthsAreMadeAndReportThem) {
    struct Case {
        std::vector<uint64_t> dims;
        uint64_t columns;  // ovGetN: the product of the lengths after the first
    };
    const std::vector<Case> cases = {
        {{0, kTwo(56)}, kTwo(56)},
        {{kTwo(56), 0}, 0},
        {{kTwo(28), kTwo(28), 0}, 0},
        {{0, kTwo(40), kTwo(16)}, kTwo(56)},
        {{kTwo(40), 0, kTwo(16)}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(describe(c.dims));
        const ArrayPtr array = standalone::createArray(layout(ovDOUBLE_CLASS, c.dims, true));
        EXPECT_EQ(lengthsOf(array.get()), c.dims);
        EXPECT_EQ(ovGetNumberOfElements(array.get()), 0u);
        EXPECT_EQ(ovGetN(array.get()), c.columns);
        EXPECT_EQ(ovGetScalar(array.get()), 0.0);
    }
}

struct CallCase {
    const char* name;
    ArraySpec image;
    std::vector<uint64_t> weights;  // indices of the same size, all 1
    double dim;
    std::string outcome;                 // identifier, or empty for success
    std::vector<uint64_t> outputLengths;  // on success
};

void runCallCases(const std::vector<CallCase>& cases) {
    for (const CallCase& c : cases) {
        SCOPED_TRACE(c.name);
        const ArrayPtr image = standalone::createArray(c.image);
        const ArrayPtr weights = standalone::createArray(layout(ovDOUBLE_CLASS, c.weights));
        const ArrayPtr indices = standalone::createArray(layout(ovDOUBLE_CLASS, c.weights));
        double* idx = static_cast<double*>(indices->get_real_data());
        for (size_t e = 0; e < ovGetNumberOfElements(indices.get()); ++e) idx[e] = 1.0;
        const ArrayPtr dim = scalar(c.dim);
        const Holdings before;
        {
            const CallResult r = callModule(image, weights, indices, dim);
            if (c.outcome.empty()) {
                ASSERT_TRUE(r.ok) << r.identifier;
                EXPECT_EQ(lengthsOf(r.outputs[0].get()), c.outputLengths);
                EXPECT_EQ(r.unreleasedBlocks, 0u);
                EXPECT_EQ(r.unreleasedArrays, 0u);
            } else {
                EXPECT_FALSE(r.ok);
                EXPECT_EQ(r.identifier, c.outcome);
                EXPECT_TRUE(r.outputs.empty());
            }
        }
        expectSameHoldings(before);
    }
}

TEST(ModuleSizes, OutputBeyondTheMachineIsRefusedByTheHostAndReclaimed) {
    runCallCases({
        {"1000 x 1000 uint8 image to 2^40 rows", layout(ovUINT8_CLASS, {1000, 1000}), {0, kTwo(40)}, 1,
         kOutOfMemory, {}},
        {"1000 x 1000 uint8 image to 2^40 columns", layout(ovUINT8_CLASS, {1000, 1000}), {0, kTwo(40)}, 2,
         kOutOfMemory, {}},
        {"complex single image to 2^40 rows", layout(ovSINGLE_CLASS, {1000, 1000}, true), {0, kTwo(40)}, 1,
         kOutOfMemory, {}},
        // An int64 image is refused by the dispatch, but only after its output was made.
        {"int64 image to 2^40 rows", layout(ovINT64_CLASS, {1000, 1000}), {0, kTwo(40)}, 1, kOutOfMemory, {}},
        {"1000 x 1000 double image to 2^47 rows", layout(ovDOUBLE_CLASS, {1000, 1000}), {0, kTwo(47)}, 1,
         kTooLarge, {}},
    });
}

TEST(ModuleSizes, OutputLengthsWhoseProductOverflowsAreRefusedNotWrapped) {
    runCallCases({
        // (2^56, 2^56, 0): nonzero product 2^112, which wraps to 0.
        {"2^56 rows of 2^56 empty columns", layout(ovDOUBLE_CLASS, {1, kTwo(56), 0}), {0, kTwo(56)}, 1,
         kTooLarge, {}},
        // (2^32, 2^32, 2^24): 2^88.
        {"2^32 rows to 2^32 columns in 2^24 planes", layout(ovUINT8_CLASS, {kTwo(32), 0, kTwo(24)}),
         {0, kTwo(32)}, 2, kTooLarge, {}},
        // The limit itself is accepted, one column more is not.
        {"exactly 2^56 output elements", layout(ovINT8_CLASS, {1, kTwo(28), 0}), {0, kTwo(28)}, 1, "",
         {kTwo(28), kTwo(28), 0}},
        {"2^56 + 2^28 output elements", layout(ovINT8_CLASS, {1, kTwo(28) + 1, 0}), {0, kTwo(28)}, 1,
         kTooLarge, {}},
    });
}

TEST(ModuleSizes, EmptyOutputWithHugeOtherLengthsReturnsWithoutWork) {
    // The module must not loop over the huge length of an output that has no
    // elements: each of these would take years one empty step at a time.
    runCallCases({
        {"no rows, 2^56 output columns", layout(ovUINT16_CLASS, {0, kTwo(56)}), {0, kTwo(56)}, 2, "",
         {0, kTwo(56)}},
        {"no planes, 2^56 output columns", layout(ovDOUBLE_CLASS, {1, 3, 0}), {0, kTwo(56)}, 2, "",
         {1, kTwo(56), 0}},
        {"no rows, 2^56 columns resized to none", layout(ovINT32_CLASS, {0, kTwo(56)}), {0, 0}, 1, "",
         {0, kTwo(56)}},
        {"no rows, 2^28 columns in 2^28 planes resized to none",
         layout(ovSINGLE_CLASS, {0, kTwo(28), kTwo(28)}, true), {0, 0}, 1, "", {0, kTwo(28), kTwo(28)}},
        {"2^56 empty taps", layout(ovUINT8_CLASS, {3, 0}), {kTwo(56), 0}, 2, "", {3, 0}},
    });
}

TEST(ModuleSizes, IndicesReachTheWholeLengthOfAHugeEmptyImage) {
    const double l56 = std::ldexp(1.0, 56), l40 = std::ldexp(1.0, 40);
    struct Case {
        std::vector<uint64_t> image;
        double dim;
        double index;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {{kTwo(56), 0}, 1, l56, true},
        {{kTwo(56), 0}, 1, std::nextafter(l56, 0.0), true},
        {{kTwo(56), 0}, 1, std::nextafter(l56, INFINITY), false},
        {{0, kTwo(40)}, 2, l40, true},
        {{0, kTwo(40)}, 2, l40 + 0.5, true},
        {{0, kTwo(40)}, 2, l40 + 1, false},
        {{0, kTwo(40)}, 2, std::ldexp(1.0, 64), false},
        {{0, 5}, 1, 1.0, false},  // no rows to address
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(describe(c.image) + " index " + std::to_string(c.index));
        const ArrayPtr image = standalone::createArray(layout(ovUINT8_CLASS, c.image));
        const Holdings before;
        {
            const CallResult r = callModule(image, filled({1, 2}, {1.0, 1.0}), filled({1, 2}, {1.0, c.index}),
                                            scalar(c.dim));
            EXPECT_EQ(r.ok, c.accepted) << r.identifier;
            if (!c.accepted) {
                EXPECT_EQ(r.identifier, "Zarest:resizeDim:indexOutOfRange");
            }
        }
        expectSameHoldings(before);
    }
}

TEST(ModuleSizes, EmptyArraysInEveryPosition) {
    struct Case {
        const char* name;
        ArrayPtr image, weights, indices, dim;
        std::string outcome;
        std::vector<uint64_t> outputLengths;
        std::vector<double> output = {};  // of a double image, when given
    };
    Case cases[] = {
        {"empty image, no taps: zeros", makeArray<double>({0, 3}, {}), filled({0, 4}, {}), filled({0, 4}, {}),
         scalar(1), "", {4, 3}, std::vector<double>(12, 0.0)},
        {"empty image, one tap: nothing to address", makeArray<int>({0, 3}, {}), filled({1, 4}, {1, 1, 1, 1}),
         filled({1, 4}, {1, 1, 1, 1}), scalar(1), "Zarest:resizeDim:indexOutOfRange", {}},
        {"image without columns", makeArray<float>({3, 0}, {}), filled({2, 2}, {1, 1, 1, 1}),
         filled({2, 2}, {1, 2, 3, 3}), scalar(1), "", {2, 0}},
        {"image without planes", makeArray<double>({4, 3, 0}, {}), filled({1, 2}, {1, 1}), filled({1, 2}, {3, 1}),
         scalar(2), "", {4, 2, 0}},
        {"weights and indices 0 x 0", makeArray<double>({4, 3}, std::vector<double>(12, 1.0)),
         filled({0, 0}, {}), filled({0, 0}, {}), scalar(2), "", {4, 0}},
        {"three taps, no outputs", makeArray<double>({4, 3}, std::vector<double>(12, 1.0)), filled({3, 0}, {}),
         filled({3, 0}, {}), scalar(1), "", {0, 3}},
        {"empty indices, weights 2 x 2", makeArray<double>({4, 3}, std::vector<double>(12, 1.0)),
         filled({2, 2}, {1, 1, 1, 1}), filled({0, 0}, {}), scalar(1), "Zarest:resizeDim:sizeMismatch", {}},
        {"empty dimension: the second", makeArray<double>({4, 3}, std::vector<double>(12, 1.0)),
         filled({1, 1}, {1}), filled({1, 1}, {3}), filled({0, 0}, {}), "", {4, 1}, {1, 1, 1, 1}},
        {"empty int32 dimension", makeArray<double>({4, 3}, std::vector<double>(12, 1.0)), filled({1, 1}, {1}),
         filled({1, 1}, {3}), makeArray<int>({0, 0}, {}), "Zarest:resizeDim:invalidDim", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Holdings before;
        {
            const CallResult r = callModule(c.image, c.weights, c.indices, c.dim);
            if (c.outcome.empty()) {
                ASSERT_TRUE(r.ok) << r.identifier;
                const ovArray* out = r.outputs[0].get();
                EXPECT_EQ(lengthsOf(out), c.outputLengths);
                if (!c.output.empty()) {
                    EXPECT_EQ(realData<double>(out), c.output);
                }
            } else {
                EXPECT_FALSE(r.ok);
                EXPECT_EQ(r.identifier, c.outcome);
            }
        }
        expectSameHoldings(before);
    }
}

}  // namespace
