// Every refusal of the module, through the real module and the standalone
// host: the identifier, the message, and that nothing obtained from the host
// is left behind.
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "block_cache.h"
#include "host_arrays.h"

namespace {

using namespace testing_support;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

const std::string kInvalidImage = "Zarest:resizeDim:invalidImage";
const std::string kTooManyDims = "Zarest:resizeDim:tooManyDims";
const std::string kBadWeights = "Zarest:resizeDim:badWeights";
const std::string kBadIndices = "Zarest:resizeDim:badIndices";
const std::string kSizeMismatch = "Zarest:resizeDim:sizeMismatch";
const std::string kInvalidDim = "Zarest:resizeDim:invalidDim";
const std::string kInvalidInputClass = "Zarest:resizeDim:invalidInputClass";
const std::string kIndexOutOfRange = "Zarest:resizeDim:indexOutOfRange";
const std::string kWrongInputCount = "Zarest:resizeDim:wrongInputCount";

const std::vector<std::pair<std::string, std::string>> kMessages = {
    {kInvalidImage, "First input must be a full numeric or logical array."},
    {kTooManyDims, "First input must be two- or three-dimensional."},
    {kBadWeights, "Weights must be a full two-dimensional double array."},
    {kBadIndices, "Indices must be a full two-dimensional double array."},
    {kSizeMismatch, "Weights and indices must be the same size."},
    {kInvalidDim, "Invalid dimension is specified."},
    {kInvalidInputClass, "Input image must be numeric or logical."},
    {kIndexOutOfRange, "Indices must lie between 1 and the length of the resized dimension."},
    {kWrongInputCount, "Four inputs are required: image, weights, indices and dimension."},
};

std::string messageOf(const std::string& identifier) {
    for (const auto& [id, message] : kMessages) {
        if (id == identifier) return message;
    }
    return "";
}

ArrayPtr zeros(ovClassID classId, std::vector<uint64_t> dims, bool sparse = false,
               bool complex = false) {
    ArraySpec layout;
    layout.classId = classId;
    layout.dimensions = std::move(dims);
    layout.sparse = sparse;
    layout.complex = complex;
    return standalone::createArray(layout);
}

ArrayPtr filled(std::vector<uint64_t> dims, double value) {
    ArrayPtr array = zeros(ovDOUBLE_CLASS, std::move(dims));
    double* data = static_cast<double*>(array->get_real_data());
    for (size_t e = 0; e < ovGetNumberOfElements(array.get()); ++e) data[e] = value;
    return array;
}

// A valid call: a 4 × 3 double image resized along the first dimension to 2
// samples of 2 taps. Each case replaces one input.
struct Inputs {
    ArrayPtr image = zeros(ovDOUBLE_CLASS, {4, 3});
    ArrayPtr weights = filled({2, 2}, 0.5);
    ArrayPtr indices = filled({2, 2}, 1.0);
    ArrayPtr dim = scalar(1.0);
};

struct RefusalCase {
    const char* name;
    std::function<void(Inputs&)> change;
    std::string identifier;
};

const std::vector<RefusalCase> kRefusals = {
    {"char image", [](Inputs& in) { in.image = zeros(ovCHAR_CLASS, {4, 3}); }, kInvalidImage},
    {"sparse image", [](Inputs& in) { in.image = zeros(ovDOUBLE_CLASS, {4, 3}, true); }, kInvalidImage},
    {"4-D image", [](Inputs& in) { in.image = zeros(ovDOUBLE_CLASS, {4, 3, 2, 2}); }, kTooManyDims},
    {"single weights", [](Inputs& in) { in.weights = zeros(ovSINGLE_CLASS, {2, 2}); }, kBadWeights},
    {"int32 weights", [](Inputs& in) { in.weights = zeros(ovINT32_CLASS, {2, 2}); }, kBadWeights},
    {"3-D weights", [](Inputs& in) { in.weights = filled({2, 2, 2}, 0.5); }, kBadWeights},
    {"sparse weights", [](Inputs& in) { in.weights = zeros(ovDOUBLE_CLASS, {2, 2}, true); }, kBadWeights},
    {"single indices", [](Inputs& in) { in.indices = zeros(ovSINGLE_CLASS, {2, 2}); }, kBadIndices},
    {"sparse indices", [](Inputs& in) { in.indices = zeros(ovDOUBLE_CLASS, {2, 2}, true); }, kBadIndices},
    {"3-D indices", [](Inputs& in) { in.indices = filled({2, 2, 2}, 1.0); }, kSizeMismatch},
    {"4x5 weights, 5x4 indices",
     [](Inputs& in) {
         in.weights = filled({4, 5}, 0.25);
         in.indices = filled({5, 4}, 1.0);
     },
     kSizeMismatch},
    {"indices one column short", [](Inputs& in) { in.indices = filled({2, 1}, 1.0); }, kSizeMismatch},
    {"single dim", [](Inputs& in) { in.dim = zeros(ovSINGLE_CLASS, {1, 1}); }, kInvalidDim},
    {"int32 dim", [](Inputs& in) { in.dim = zeros(ovINT32_CLASS, {1, 1}); }, kInvalidDim},
    {"sparse dim", [](Inputs& in) { in.dim = zeros(ovDOUBLE_CLASS, {1, 1}, true); }, kInvalidDim},
    // Refused by the dispatch, after the output array and the table were made.
    {"int64 image", [](Inputs& in) { in.image = zeros(ovINT64_CLASS, {4, 3}); }, kInvalidInputClass},
    {"uint64 image", [](Inputs& in) { in.image = zeros(ovUINT64_CLASS, {4, 3}); }, kInvalidInputClass},
    {"complex int64 image",
     [](Inputs& in) { in.image = zeros(ovINT64_CLASS, {4, 3}, false, true); }, kInvalidInputClass},
    // Index values outside 1 ≤ v < L + 1, L = 4 rows (first dimension) or 3 columns (second).
    {"index 0", [](Inputs& in) { in.indices = filled({2, 2}, 0.0); }, kIndexOutOfRange},
    {"index 0.999", [](Inputs& in) { in.indices = filled({2, 2}, 0.999); }, kIndexOutOfRange},
    {"index -1", [](Inputs& in) { in.indices = filled({2, 2}, -1.0); }, kIndexOutOfRange},
    {"index NaN", [](Inputs& in) { in.indices = filled({2, 2}, kNaN); }, kIndexOutOfRange},
    {"index L + 1", [](Inputs& in) { in.indices = filled({2, 2}, 5.0); }, kIndexOutOfRange},
    {"index 1e300", [](Inputs& in) { in.indices = filled({2, 2}, 1e300); }, kIndexOutOfRange},
    {"index +inf",
     [](Inputs& in) { in.indices = filled({2, 2}, std::numeric_limits<double>::infinity()); },
     kIndexOutOfRange},
    {"first index only bad",
     [](Inputs& in) {
         in.indices = filled({2, 2}, 4.0);
         static_cast<double*>(in.indices->get_real_data())[0] = 0.5;
     },
     kIndexOutOfRange},
    {"last index only bad",
     [](Inputs& in) {
         in.indices = filled({2, 2}, 1.0);
         static_cast<double*>(in.indices->get_real_data())[3] = 4.5 + 0.5;
     },
     kIndexOutOfRange},
    {"column index beyond inCols",
     [](Inputs& in) {
         in.indices = filled({2, 2}, 4.0);  // a valid row, but only 3 columns
         in.dim = scalar(2.0);
     },
     kIndexOutOfRange},
    // Validation comes before the indices are read: a bad image wins over bad indices.
    {"bad image and bad indices",
     [](Inputs& in) {
         in.image = zeros(ovCHAR_CLASS, {4, 3});
         in.indices = filled({2, 2}, kNaN);
     },
     kInvalidImage},
};

TEST(Refusals, EachInvalidInputGetsItsIdentifierAndMessageAndLeavesNothing) {
    for (const RefusalCase& c : kRefusals) {
        SCOPED_TRACE(c.name);
        Inputs in;
        c.change(in);
        const size_t blocksBefore = standalone::liveBlockCount();
        const size_t arraysBefore = standalone::liveArrayCount();
        const CallResult result = callModule(in.image, in.weights, in.indices, in.dim);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.identifier, c.identifier);
        EXPECT_EQ(result.message, messageOf(c.identifier));
        EXPECT_TRUE(result.outputs.empty());
        EXPECT_EQ(standalone::liveBlockCount(), blocksBefore);
        EXPECT_EQ(standalone::liveArrayCount(), arraysBefore);
    }
}

TEST(Refusals, WrongInputCountIsRefusedBeforeAnyInputIsRead) {
    Inputs in;
    const std::vector<std::vector<const ovArray*>> calls = {
        {},
        {in.image.get(), in.weights.get(), in.indices.get()},
        {in.image.get(), in.weights.get(), in.indices.get(), in.dim.get(), in.dim.get()},
        // Null slots are never touched: the count alone decides.
        {nullptr, nullptr, nullptr},
    };
    const size_t blocksBefore = standalone::liveBlockCount();
    const size_t arraysBefore = standalone::liveArrayCount();
    for (const auto& inputs : calls) {
        const CallResult result = callModule(inputs);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.identifier, kWrongInputCount);
        EXPECT_EQ(result.message, messageOf(kWrongInputCount));
        EXPECT_EQ(standalone::liveBlockCount(), blocksBefore);
        EXPECT_EQ(standalone::liveArrayCount(), arraysBefore);
    }
}

// What the host holds: arrays, ovMalloc blocks, and the large blocks (those
// of arrays of 1 MiB and more) held by arrays.
struct Holdings {
    size_t arrays = standalone::liveArrayCount();
    size_t blocks = standalone::liveBlockCount();
    size_t largeBlocks = standalone::blockCacheStats().liveBlocks;
    bool operator==(const Holdings& o) const {
        return arrays == o.arrays && blocks == o.blocks && largeBlocks == o.largeBlocks;
    }
};

TEST(Refusals, LateRefusalsOfLargeCallsReclaimTheOutputAndTheIndexTable) {
    // Outputs of 8 MiB and index tables of 2 MiB: the refusal comes after both were made.
    const ArrayPtr image = zeros(ovDOUBLE_CLASS, {1024, 1024});
    const ArrayPtr weights = filled({256, 1024}, 0.25);
    const ArrayPtr lastBad = filled({256, 1024}, 1024.0);
    static_cast<double*>(lastBad->get_real_data())[256 * 1024 - 1] = 1025.0;
    const ArrayPtr firstBad = filled({256, 1024}, 1.0);
    static_cast<double*>(firstBad->get_real_data())[0] = std::numeric_limits<double>::quiet_NaN();
    const ArrayPtr wide = zeros(ovUINT64_CLASS, {1024, 1024}, false, true);
    const ArrayPtr good = filled({256, 1024}, 512.0);

    struct Case {
        const char* name;
        const ArrayPtr& image;
        const ArrayPtr& indices;
        double dim;
        std::string identifier;
    };
    const Case cases[] = {
        {"last index of the table beyond the rows", image, lastBad, 1, kIndexOutOfRange},
        {"first index of the table NaN", image, firstBad, 2, kIndexOutOfRange},
        {"complex uint64 image", wide, good, 2, kInvalidInputClass},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Holdings before;
        const CallResult result = callModule(c.image, weights, c.indices, scalar(c.dim));
        EXPECT_EQ(result.identifier, c.identifier);
        EXPECT_TRUE(Holdings() == before);
    }
}

TEST(Refusals, AcceptedCallHoldsOnlyItsOutputUntilItIsReleased) {
    struct Case {
        const char* name;
        ArrayPtr image, weights, indices;
        double dim;
    };
    Case cases[] = {
        {"small real", zeros(ovINT16_CLASS, {4, 3}), filled({2, 2}, 0.5), filled({2, 2}, 1.0), 1},
        {"complex, 3-D", zeros(ovSINGLE_CLASS, {5, 6, 3}, false, true), filled({3, 7}, 0.5),
         filled({3, 7}, 6.0), 2},
        {"empty output", zeros(ovUINT8_CLASS, {4, 3}), filled({2, 0}, 0.5), filled({2, 0}, 1.0), 1},
        {"large output", zeros(ovDOUBLE_CLASS, {1024, 512}), filled({2, 1024}, 0.5), filled({2, 1024}, 3.0),
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Holdings before;
        {
            CallResult result = callModule(c.image, c.weights, c.indices, scalar(c.dim));
            ASSERT_TRUE(result.ok) << result.identifier;
            EXPECT_EQ(result.unreleasedBlocks, 0u);
            EXPECT_EQ(result.unreleasedArrays, 0u);
            const ovArray* output = result.outputs[0].get();
            const size_t partBytes = ovGetNumberOfElements(output) *
                standalone::elementSize(static_cast<ovClassID>(output->get_stored_class_id()));
            Holdings withOutput = before;
            withOutput.arrays += 1;
            if (partBytes >= standalone::kLargeBlockBytes) {
                withOutput.largeBlocks += output->get_imag_data() != nullptr ? 2 : 1;
            }
            EXPECT_TRUE(Holdings() == withOutput);
        }
        EXPECT_TRUE(Holdings() == before);
    }
}

TEST(Refusals, ValidIndicesAtTheEdgesOfTheRangeAreAccepted) {
    Inputs in;
    in.indices = filled({2, 2}, 4.999);  // truncates to row 4 of 4
    CallResult result = callModule(in.image, in.weights, in.indices, in.dim);
    EXPECT_TRUE(result.ok) << result.identifier;
    in.indices = filled({2, 2}, 3.5);  // column 3 of 3
    in.dim = scalar(2.0);
    result = callModule(in.image, in.weights, in.indices, in.dim);
    EXPECT_TRUE(result.ok) << result.identifier;
    EXPECT_EQ(result.unreleasedBlocks, 0u);
}

// The indices are checked and converted in blocks, two or four at a time where the
// processor allows, with the last few alone, and a table of 65536 entries or
// more in parallel tasks of 32768 or more: a bad index at either end of a
// block or a task, in the middle or in the last place is refused, and valid
// fractional ones pick the row or column they truncate to, along both
// dimensions (whose table entries are rows times the column length).
TEST(Refusals, IndicesAreCheckedAndConvertedWhereverTheyLie) {
    const ArrayPtr image = zeros(ovDOUBLE_CLASS, {4, 3});
    double* samples = static_cast<double*>(image->get_real_data());
    for (size_t e = 0; e < 12; ++e) samples[e] = static_cast<double>(e);
    for (const double dim : {1.0, 2.0}) {
        const uint64_t length = dim == 1.0 ? 4 : 3;
        for (const uint64_t count : {uint64_t{1}, uint64_t{3}, uint64_t{513}, uint64_t{1026}, uint64_t{69633}}) {
            const ArrayPtr weights = filled({1, count}, 1.0);
            ArrayPtr indices = filled({1, count}, 1.0);
            double* idx = static_cast<double*>(indices->get_real_data());
            for (uint64_t e = 0; e < count; ++e) {
                idx[e] = 1.0 + static_cast<double>(e % length) + (e % 3 == 2 ? 0.999 : 0.5 * static_cast<double>(e % 2));
            }
            SCOPED_TRACE(testing::Message() << "dim " << dim << ", " << count << " indices");
            const CallResult accepted = callModule(image, weights, indices, scalar(dim));
            ASSERT_TRUE(accepted.ok) << accepted.identifier;
            const std::vector<double> out = realData<double>(accepted.outputs[0].get());
            for (uint64_t e = 0; e < count; ++e) {
                const uint64_t at = static_cast<uint64_t>(idx[e]) - 1;
                // Output e of column 0 (dim 1) or of row 0 (dim 2).
                const double expected = samples[dim == 1.0 ? at : at * 4];
                ASSERT_EQ(out[dim == 1.0 ? e : e * 4], expected) << "index " << e << " = " << idx[e];
            }

            const double bad[] = {0.999, kNaN, static_cast<double>(length) + 1.0,
                                  -std::numeric_limits<double>::infinity(), 2147483648.0, 9007199254740992.0};
            for (const uint64_t where : {uint64_t{0}, count / 2, uint64_t{511}, uint64_t{512}, uint64_t{32767},
                                         uint64_t{32768}, uint64_t{65535}, uint64_t{65536}, count - 1}) {
                if (where >= count) continue;
                for (const double value : bad) {
                    const double kept = idx[where];
                    idx[where] = value;
                    const CallResult refused = callModule(image, weights, indices, scalar(dim));
                    idx[where] = kept;
                    EXPECT_EQ(refused.identifier, kIndexOutOfRange) << "index " << where << " = " << value;
                    EXPECT_EQ(refused.unreleasedBlocks, 0u);
                }
            }
        }
    }
}

TEST(Refusals, ImageWithStoredIdAbove16ResolvesToItsClass) {
    ArraySpec layout;
    layout.classId = ovINT16_CLASS;
    layout.dimensions = {3, 2};
    layout.storedIdAbove16 = true;
    ArrayPtr image = makeArray<short>(layout, {1, 2, 3, 4, 5, 6});
    ASSERT_GT(image->get_stored_class_id(), 16);
    Inputs in;
    const CallResult result = callModule(image, in.weights, filled({2, 2}, 2.0), in.dim);
    ASSERT_TRUE(result.ok) << result.identifier;
    EXPECT_EQ(result.outputs[0]->get_stored_class_id(), ovINT16_CLASS);
    EXPECT_EQ(realData<short>(result.outputs[0].get()), (std::vector<short>{2, 2, 5, 5}));

    // The same path with a class the dispatch refuses.
    layout.classId = ovUINT64_CLASS;
    ArrayPtr wide = standalone::createArray(layout);
    const CallResult refused = callModule(wide, in.weights, in.indices, in.dim);
    EXPECT_EQ(refused.identifier, kInvalidInputClass);
}

}  // namespace
