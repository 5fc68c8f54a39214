// Results of accepted calls through the real module: worked examples, every
// element type against the plain in-order loop, shapes around the column
// block, complex and logical images, the dimension selector, and identical
// output at any thread count.
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include "host_arrays.h"
#include "random_samples.h"
#include "reference_resize.h"

namespace {

using namespace testing_support;

// Refused calls are recognised by this identifier alone; the message text is not compared.
const std::string kIndexOutOfRange = "Zarest:resizeDim:indexOutOfRange";

// Compares bytes, not values: +0.0 and -0.0 count as different, and a NaN equals a NaN with the
// same bits, where operator== would decide both the other way. The empty case is settled first
// because data() of an empty vector may be null, which memcmp must not be given.
template <typename T>
bool sameBits(const std::vector<T>& a, const std::vector<T>& b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

// Calls the module and checks what every accepted call must satisfy.
CallResult callOk(const ArrayPtr& image, const ArrayPtr& weights, const ArrayPtr& indices,
                  const ArrayPtr& dim) {
    CallResult result = callModule(image, weights, indices, dim);
    EXPECT_TRUE(result.ok) << result.identifier << ": " << result.message;
    EXPECT_EQ(result.unreleasedBlocks, 0u) << "the index table was not released";
    EXPECT_EQ(result.unreleasedArrays, 0u);
    return result;
}

// Each column of the 2 by 2 tables describes one output row. From the image column 1, 2, 3 the
// first is 0.5 * 1 + 0.5 * 2 = 1.5 and the second 0.25 * 2 + 0.75 * 3 = 2.75; the column 4, 5, 6
// gives 4.5 and 5.75 in the same way.
TEST(WorkedExamples, FirstDimensionDoubleAndUint8) {
    const ArrayPtr weights = makeArray<double>({2, 2}, {0.5, 0.5, 0.25, 0.75});
    const ArrayPtr indices = makeArray<double>({2, 2}, {1, 2, 2, 3});
    CallResult r = callOk(makeArray<double>({3, 2}, {1, 2, 3, 4, 5, 6}), weights, indices, scalar(1));
    EXPECT_EQ(lengthsOf(r.outputs[0].get()), (std::vector<uint64_t>{2, 2}));
    EXPECT_EQ(realData<double>(r.outputs[0].get()), (std::vector<double>{1.5, 2.75, 4.5, 5.75}));

    // The same sums stored as uint8 round to the nearest integer with halves away from zero: 1.5
    // becomes 2 and 4.5 becomes 5. The 4.5 matters, as rounding halves to even would give 4.
    r = callOk(makeArray<unsigned char>({3, 2}, {1, 2, 3, 4, 5, 6}), weights, indices, scalar(1));
    EXPECT_EQ(r.outputs[0]->get_stored_class_id(), ovUINT8_CLASS);
    EXPECT_EQ(realData<unsigned char>(r.outputs[0].get()), (std::vector<unsigned char>{2, 3, 5, 6}));
}

// The same tables now combine whole columns. The image columns are (1, 2), (3, 4) and (5, 6), so
// the first output column is half of each of the first two, (2, 3), and the second is 0.25 * (3,
// 4) + 0.75 * (5, 6) = (4.5, 5.5).
TEST(WorkedExamples, SecondDimensionDouble) {
    const CallResult r = callOk(makeArray<double>({2, 3}, {1, 2, 3, 4, 5, 6}),
                                makeArray<double>({2, 2}, {0.5, 0.5, 0.25, 0.75}),
                                makeArray<double>({2, 2}, {1, 2, 2, 3}), scalar(2));
    EXPECT_EQ(lengthsOf(r.outputs[0].get()), (std::vector<uint64_t>{2, 2}));
    EXPECT_EQ(realData<double>(r.outputs[0].get()), (std::vector<double>{2, 3, 4.5, 5.5}));
}

// Both tables hold taps * outLength values, with the terms of output position j starting at j *
// taps. That is the layout shared by the module's taps by outLength arrays and by referenceResize,
// so one plan can feed both.
struct Plan {
    uint64_t taps, outLength;
    std::vector<double> weights, indices;
};

// Weights that overshoot (so integer results saturate), fractional indices.
Plan randomPlan(uint64_t taps, uint64_t outLength, uint64_t length, std::mt19937_64& rng) {
    Plan plan{taps, outLength, std::vector<double>(taps * outLength), std::vector<double>(taps * outLength)};
    std::uniform_real_distribution<double> weight(-0.6, 1.4);
    // Truncation turns every draw into a position from 1 to length: for length 5 the range ends at
    // 5.999, which still addresses sample 5. Raising the margin to 1 or more could produce an
    // index past the image, and the call would be refused.
    std::uniform_real_distribution<double> position(1.0, static_cast<double>(length) + 0.999);
    // Weight and index are drawn in turn from one generator, so changing the order or number of
    // draws changes all later test data as well.
    for (size_t e = 0; e < plan.weights.size(); ++e) {
        plan.weights[e] = weight(rng);
        plan.indices[e] = position(rng);
    }
    return plan;
}

template <typename T>
class EveryElementType : public ::testing::Test {};
using ElementTypes = ::testing::Types<double, float, unsigned char, unsigned short, unsigned int,
                                      signed char, short, int>;
TYPED_TEST_SUITE(EveryElementType, ElementTypes);

// Runs every combination of shape, dimension, output length and tap count, 6 * 2 * 7 * 4 = 336
// calls for each element type. The output lengths include 0 and values at, just below and just
// above multiples of 8. Zero taps is a case of its own, where each output is the conversion of an
// empty sum.
TYPED_TEST(EveryElementType, MatchesThePlainLoopOnBothDimensionsAndAwkwardShapes) {
    using T = TypeParam;
    // The fixed seed makes a failure repeatable with the same standard library. The generator runs
    // on through all the loops, so adding a shape or a length alters the data of the cases after
    // it.
    std::mt19937_64 rng(12345);
    struct Shape { uint64_t rows, cols, planes; };
    const std::vector<Shape> shapes = {{1, 1, 1}, {5, 3, 1}, {1, 9, 1}, {13, 1, 1}, {7, 11, 3}, {17, 6, 2}};
    for (const Shape& s : shapes) {
        const std::vector<T> data = randomSamples<T>(s.rows * s.cols * s.planes, rng);
        const ArrayPtr image = makeArray<T>({s.rows, s.cols, s.planes}, data);
        for (bool firstDim : {true, false}) {
            const uint64_t length = firstDim ? s.rows : s.cols;
            for (uint64_t outLength : {0, 1, 7, 8, 9, 16, 17}) {
                for (uint64_t taps : {0, 1, 4, 9}) {
                    SCOPED_TRACE(testing::Message() << s.rows << "x" << s.cols << "x" << s.planes
                                 << " dim " << (firstDim ? 1 : 2) << " out " << outLength
                                 << " taps " << taps);
                    const Plan plan = randomPlan(taps, outLength, length, rng);
                    const CallResult r = callOk(image, makeArray<double>({taps, outLength}, plan.weights),
                                                makeArray<double>({taps, outLength}, plan.indices),
                                                scalar(firstDim ? 1 : 2));
                    // callOk only records a failure and carries on, so the test has to stop here
                    // before it reads outputs[0] of a call that gave no result.
                    if (!r.ok) return;
                    const std::vector<uint64_t> expectedLengths =
                        firstDim ? std::vector<uint64_t>{outLength, s.cols, s.planes}
                                 : std::vector<uint64_t>{s.rows, outLength, s.planes};
                    std::vector<uint64_t> lengths = lengthsOf(r.outputs[0].get());
                    // An image with one plane may report just two lengths. Padding with 1 lets it
                    // be compared with the three expected lengths.
                    lengths.resize(3, 1);
                    EXPECT_EQ(lengths, expectedLengths);
                    EXPECT_EQ(r.outputs[0]->get_stored_class_id(), classOf<T>());
                    // The fractional indices go to both sides unchanged, so the module and the
                    // plain loop must truncate them alike. The comparison is of bits, so adding
                    // the terms in another order or fusing a product with its addition can show up
                    // here in the floating-point types.
                    EXPECT_TRUE(sameBits(realData<T>(r.outputs[0].get()),
                                         referenceResize(data, s.rows, s.cols, s.planes, plan.weights,
                                                         plan.indices, taps, outLength, firstDim)));
                }
            }
        }
    }
}

// The two parts must not influence each other: the complex call has to give the same bits as two
// real calls, one on each set of samples, with the same weights and indices.
TYPED_TEST(EveryElementType, ComplexImagePartEqualsASeparateCallOnTheImaginaryData) {
    using T = TypeParam;
    std::mt19937_64 rng(7);
    const std::vector<T> re = randomSamples<T>(9 * 10 * 2, rng);
    const std::vector<T> im = randomSamples<T>(9 * 10 * 2, rng);
    for (double dim : {1.0, 2.0}) {
        // The index range follows the resized dimension, 9 rows or 10 columns. Using 10 for both
        // could draw an index past the last row.
        const Plan plan = randomPlan(3, 11, dim == 1.0 ? 9 : 10, rng);
        const ArrayPtr weights = makeArray<double>({3, 11}, plan.weights);
        const ArrayPtr indices = makeArray<double>({3, 11}, plan.indices);
        const CallResult both = callOk(makeArray<T>({9, 10, 2}, re, im), weights, indices, scalar(dim));
        const CallResult real = callOk(makeArray<T>({9, 10, 2}, re), weights, indices, scalar(dim));
        const CallResult imag = callOk(makeArray<T>({9, 10, 2}, im), weights, indices, scalar(dim));
        // This has to be an ASSERT, because the comparison of imaginary data below needs that data
        // to exist.
        ASSERT_NE(both.outputs[0]->get_imag_data(), nullptr);
        EXPECT_EQ(real.outputs[0]->get_imag_data(), nullptr);
        EXPECT_TRUE(sameBits(realData<T>(both.outputs[0].get()), realData<T>(real.outputs[0].get())));
        EXPECT_TRUE(sameBits(imagData<T>(both.outputs[0].get()), realData<T>(imag.outputs[0].get())));
    }
}

// Four positions with one unit weight each copy samples 1 to 4. The extremes of the type must
// survive the trip through the double sum. Negative zero does not, since +0.0 + (-0.0 * 1) is
// +0.0.
TYPED_TEST(EveryElementType, IdentityReproducesTheInputExceptNegativeZero) {
    using T = TypeParam;
    std::vector<T> data = {std::numeric_limits<T>::lowest(), std::numeric_limits<T>::max(), T(0), T(1)};
    if constexpr (std::is_floating_point_v<T>) data[2] = T(-0.0);
    for (double dim : {1.0, 2.0}) {
        const std::vector<uint64_t> shape = dim == 1.0 ? std::vector<uint64_t>{4, 1} : std::vector<uint64_t>{1, 4};
        const CallResult r = callOk(makeArray<T>(shape, data), makeArray<double>({1, 4}, {1, 1, 1, 1}),
                                    makeArray<double>({1, 4}, {1, 2, 3, 4}), scalar(dim));
        const std::vector<T> out = realData<T>(r.outputs[0].get());
        std::vector<T> expected = data;
        expected[2] = T(0);  // the sum starts at +0.0
        EXPECT_TRUE(sameBits(out, expected));
    }
}

// The image columns are (1, 0) and (1, 1). With weights 100 and 155.5 the sums are 100 and 255.5;
// the second would round to 256 and is held at 255. A result kept as logical could not store
// either value.
TEST(Classes, LogicalImageGivesUint8) {
    ArraySpec layout;
    layout.classId = ovLOGICAL_CLASS;
    layout.dimensions = {2, 2};
    const ArrayPtr image = makeArray<unsigned char>(layout, {1, 0, 1, 1});
    const CallResult r = callOk(image, makeArray<double>({2, 1}, {100, 155.5}),
                                makeArray<double>({2, 1}, {1, 2}), scalar(1));
    EXPECT_EQ(r.outputs[0]->get_stored_class_id(), ovUINT8_CLASS);
    EXPECT_EQ(realData<unsigned char>(r.outputs[0].get()), (std::vector<unsigned char>{100, 255}));
}

// The imaginary parts, 5 and 1, would show up as an imaginary output or as changed samples if they
// were used. With the real parts alone, unit weights at positions 3 and 1 pick out 3 and 1.
TEST(Classes, ComplexWeightsAndIndicesContributeOnlyTheirRealParts) {
    const CallResult r = callOk(makeArray<double>({3, 1}, {1, 2, 3}),
                                makeArray<double>({1, 2}, {1, 1}, {5, 5}),
                                makeArray<double>({1, 2}, {3, 1}, {1, 1}), scalar(1));
    EXPECT_EQ(r.outputs[0]->get_imag_data(), nullptr);
    EXPECT_EQ(realData<double>(r.outputs[0].get()), (std::vector<double>{3, 1}));
}

// With index 2 and weight 1 the output names the dimension used: row 2 of the image is (2, 4),
// column 2 is (3, 4). Only a value that truncates to 1 selects the first dimension; everything
// else, including NaN and the infinities, selects the second.
TEST(Selector, DimensionValueChoosesTheDimensionByTruncation) {
    const ArrayPtr image = makeArray<double>({2, 2}, {1, 2, 3, 4});
    const ArrayPtr weights = makeArray<double>({1, 1}, {1});
    const ArrayPtr indices = makeArray<double>({1, 1}, {2});
    const std::vector<double> firstDimension = {1.0, 1.5, 1.9999999999999998};
    // 4294967297 is 2^32 + 1 and -4294967295 is -2^32 + 1. Both leave 1 in their low 32 bits, so a
    // conversion that wrapped to 32 bits would wrongly choose the first dimension.
    const std::vector<double> secondDimension = {0.5, 0.0, -0.0, 2.0, 3.0, -1.0,
        std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
        -std::numeric_limits<double>::infinity(), 4294967297.0, -4294967295.0, 1e300};
    for (double value : firstDimension) {
        const CallResult r = callOk(image, weights, indices, scalar(value));
        EXPECT_EQ(realData<double>(r.outputs[0].get()), (std::vector<double>{2, 4})) << value;
    }
    for (double value : secondDimension) {
        const CallResult r = callOk(image, weights, indices, scalar(value));
        EXPECT_EQ(realData<double>(r.outputs[0].get()), (std::vector<double>{3, 4})) << value;
    }
    // Several elements: the first one counts. An empty dimension reads as 0.
    const CallResult many = callOk(image, weights, indices, makeArray<double>({1, 2}, {1, 2}));
    EXPECT_EQ(realData<double>(many.outputs[0].get()), (std::vector<double>{2, 4}));
    const CallResult empty = callOk(image, weights, indices, makeArray<double>({0, 0}, {}));
    EXPECT_EQ(realData<double>(empty.outputs[0].get()), (std::vector<double>{3, 4}));
    // 3 on a three-dimensional image is not refused: it resizes the second dimension.
    const CallResult planes = callOk(makeArray<double>({1, 2, 2}, {1, 2, 3, 4}), weights, indices, scalar(3));
    // Each plane is one row of two columns, (1, 2) and (3, 4), so taking column 2 of each gives
    // (2, 4).
    EXPECT_EQ(realData<double>(planes.outputs[0].get()), (std::vector<double>{2, 4}));
}

// Index 2.7 must read row or column 2. Rounding to 3 would give (3, 6, 9) and (7, 8, 9) instead.
TEST(Indices, FractionalIndexAddressesItsIntegerPart) {
    const ArrayPtr image = makeArray<double>({3, 3}, {1, 2, 3, 4, 5, 6, 7, 8, 9});
    const ArrayPtr weights = makeArray<double>({1, 1}, {1});
    const ArrayPtr indices = makeArray<double>({1, 1}, {2.7});
    EXPECT_EQ(realData<double>(callOk(image, weights, indices, scalar(1)).outputs[0].get()),
              (std::vector<double>{2, 5, 8}));
    EXPECT_EQ(realData<double>(callOk(image, weights, indices, scalar(2)).outputs[0].get()),
              (std::vector<double>{4, 5, 6}));
}

// A thread keeps the tables its last call made from the weights and
// indices: each call must still take its own indices, the length and stride
// of its own image, and refuse what its own image does not hold. The indices
// change in place, in the one array every call passes.
TEST(Indices, CallsInTurnTakeTheirOwnIndicesWhateverTheCallBefore) {
    std::mt19937_64 rng(31);
    // Position j reads rows or columns 2j + 1 to 2j + 4, as a 2:1 resize does.
    constexpr uint64_t kTaps = 4, kOut = 18;
    std::vector<double> weightValues(kTaps * kOut);
    for (double& w : weightValues) w = std::uniform_real_distribution<double>(-0.3, 0.9)(rng);
    const ArrayPtr weights = makeArray<double>({kTaps, kOut}, weightValues);
    std::vector<double> indexValues(kTaps * kOut);
    // The last position, j = 17, reads 35 to 38, so these indices fit a length of 40 but not one
    // of 36. Element 5 is term 1 of position 1 and starts as 2 * 1 + 1 + 1 = 4, the value the
    // first steps give it.
    for (uint64_t e = 0; e < indexValues.size(); ++e) indexValues[e] = static_cast<double>(2 * (e / kTaps) + e % kTaps + 1);
    const ArrayPtr indices = makeArray<double>({kTaps, kOut}, indexValues);
    // Writing through this pointer changes the indices while the array object stays the same, so a
    // module that recognised its tables by the array alone would go on using old positions.
    double* idx = static_cast<double*>(indices->get_real_data());

    // The samples are kept beside the array so that referenceResize can work from the same data
    // the module receives.
    struct Image {
        uint64_t rows, cols, planes;
        std::vector<unsigned char> samples;
        ArrayPtr array;
    };
    const auto image = [&](uint64_t rows, uint64_t cols, uint64_t planes) {
        Image im{rows, cols, planes, randomSamples<unsigned char>(rows * cols * planes, rng), nullptr};
        im.array = makeArray<unsigned char>({rows, cols, planes}, im.samples);
        return im;
    };
    const Image tall = image(40, 24, 3), shorter = image(36, 24, 3), wide = image(24, 40, 3),
                wider = image(32, 40, 3), square = image(40, 40, 1);

    struct Step {
        const char* name;
        const Image& image;
        double dim;
        double index5;  // the value index 5 takes before the call
        bool refused;
    };
    // The order is the test: each step differs from an earlier one in one respect that kept tables
    // could miss, such as image length, a single index, dimension or stride. In the 40 by 40 image
    // both dimensions have the same length, so only the dimension tells the last two unrefused
    // layouts apart. A call after a refusal must work as if the refusal had not happened.
    const Step steps[] = {
        {"first call", tall, 1, 4, false},
        {"the same call", tall, 1, 4, false},
        {"the same indices on an image too short for them", shorter, 1, 4, true},
        {"the same indices on an image that holds them", tall, 1, 4, false},
        {"one index changed in place", tall, 1, 40, false},
        {"the second dimension", wide, 2, 40, false},
        {"a stride of 32 rows instead of 24", wider, 2, 40, false},
        {"a stride of 24 again", wide, 2, 40, false},
        {"one length for both dimensions, first", square, 1, 40, false},
        {"one length for both dimensions, second", square, 2, 40, false},
        {"index 5 past the columns", wide, 2, 41, true},
        {"the indices before the refusal", wide, 2, 40, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        idx[5] = step.index5;
        const Image& im = step.image;
        // callModule is used directly because callOk would record the expected refusals as
        // failures.
        const CallResult result = callModule(im.array, weights, indices, scalar(step.dim));
        if (step.refused) {
            EXPECT_EQ(result.identifier, kIndexOutOfRange);
            continue;
        }
        ASSERT_TRUE(result.ok) << result.identifier;
        const std::vector<double> current(idx, idx + kTaps * kOut);
        EXPECT_TRUE(sameBits(realData<unsigned char>(result.outputs[0].get()),
                             referenceResize(im.samples, im.rows, im.cols, im.planes, weightValues, current,
                                             kTaps, kOut, step.dim == 1)));
    }
}

// The second length of the tables sets the output length even when there are no taps: 0 by 4
// tables on a 2 by 3 image give 2 rows by 4 columns, 8 zeros.
TEST(Indices, EmptyIndexSetsGiveZerosOrEmptyOutputs) {
    const ArrayPtr image = makeArray<int>({2, 3}, {1, 2, 3, 4, 5, 6});
    // No taps: every sample is the conversion of +0.0.
    CallResult r = callOk(image, makeArray<double>({0, 4}, {}), makeArray<double>({0, 4}, {}), scalar(2));
    EXPECT_EQ(realData<int>(r.outputs[0].get()), std::vector<int>(8, 0));
    // No output samples.
    r = callOk(image, makeArray<double>({0, 0}, {}), makeArray<double>({0, 0}, {}), scalar(1));
    EXPECT_EQ(lengthsOf(r.outputs[0].get()), (std::vector<uint64_t>{0, 3}));
    // An empty image with indices that address nothing.
    r = callOk(makeArray<double>({0, 3}, {}), makeArray<double>({0, 2}, {}), makeArray<double>({0, 2}, {}), scalar(2));
    EXPECT_EQ(lengthsOf(r.outputs[0].get()), (std::vector<uint64_t>{0, 2}));
    // A row vector of no columns widened with no taps (it is resampled as a
    // column of no rows): zeros.
    r = callOk(makeArray<uint8_t>({1, 0, 2}, {}), makeArray<double>({0, 4}, {}), makeArray<double>({0, 4}, {}),
               scalar(2));
    EXPECT_EQ(lengthsOf(r.outputs[0].get()), (std::vector<uint64_t>{1, 4, 2}));
    EXPECT_EQ(realData<uint8_t>(r.outputs[0].get()), std::vector<uint8_t>(8, 0));
}

// The call passes a count of 0 and one output must still come back. The temporary scalar(1) lives
// until the end of the full call expression, so its raw pointer stays valid throughout the call.
TEST(Output, TwoDimensionalImageReportsTwoDimensionsAndOutputCountIsNotRead) {
    const ArrayPtr image = makeArray<float>({4, 2}, {1, 2, 3, 4, 5, 6, 7, 8});
    const ArrayPtr weights = makeArray<double>({1, 3}, {1, 1, 1});
    const ArrayPtr indices = makeArray<double>({1, 3}, {1, 2, 3});
    const CallResult r = callModule({image.get(), weights.get(), indices.get(), scalar(1).get()}, 0);
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.outputs.size(), 1u);
    EXPECT_EQ(lengthsOf(r.outputs[0].get()), (std::vector<uint64_t>{3, 2}));
    EXPECT_EQ(realData<float>(r.outputs[0].get()), (std::vector<float>{1, 2, 3, 5, 6, 7}));
}

TEST(Threads, OutputIsIdenticalOnOneThreadAndOnMany) {
    std::mt19937_64 rng(99);
    const uint64_t rows = 61, cols = 83, planes = 3;
    const std::vector<float> data = randomSamples<float>(rows * cols * planes, rng);
    const ArrayPtr image = makeArray<float>({rows, cols, planes}, data);
    for (double dim : {1.0, 2.0}) {
        const Plan plan = randomPlan(7, 45, dim == 1.0 ? rows : cols, rng);
        const ArrayPtr weights = makeArray<double>({7, 45}, plan.weights);
        const ArrayPtr indices = makeArray<double>({7, 45}, plan.indices);
        std::vector<std::vector<float>> outputs;
        for (size_t threads : {size_t{1}, size_t{2}, size_t{16}}) {
            // The limit holds only while this object lives, and TBB applies the smallest of the
            // limits active at once. Declaring it inside the loop ends the limit of 1 before 2 and
            // 16 are tried. The number is an upper bound, not a promise of that many threads.
            tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
            outputs.push_back(realData<float>(callOk(image, weights, indices, scalar(dim)).outputs[0].get()));
        }
        // The run limited to one thread is the yardstick for both others, bit for bit.
        EXPECT_TRUE(sameBits(outputs[0], outputs[1]));
        EXPECT_TRUE(sameBits(outputs[0], outputs[2]));
    }
}

}  // namespace
