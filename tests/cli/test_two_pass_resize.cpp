// The two-pass resize: the cost model and its order, the passes it makes
// (checked against the same two module calls made by hand), and the
// premultiplied resize of images with alpha.
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host_arrays.h"
#include "resample_plan.h"
#include "two_pass_resize.h"

namespace {

using namespace testing_support;

TEST(PassCosts, CountsOutputSamplesTimesTapsOfEachPass) {
    struct Case {
        uint64_t inRows, inCols, planes, outRows, outCols, rowTaps, colTaps;
        uint64_t firstDimFirst, secondDimFirst;
    };
    const Case cases[] = {
        // dim 1 first: 50*200*4 + 50*100*6 = 70000; dim 2 first: 100*100*6 + 50*100*4 = 80000
        {100, 200, 1, 50, 100, 4, 6, 70000, 80000},
        // the same with three planes: every count triples
        {100, 200, 3, 50, 100, 4, 6, 210000, 240000},
        // enlarging rows only: 400*10*2 + 400*10*1 = 12000; 100*10*1 + 400*10*2 = 9000
        {100, 10, 1, 400, 10, 2, 1, 12000, 9000},
        // square, same plan on both: a tie
        {64, 64, 1, 32, 32, 8, 8, 24576, 24576},
    };
    for (const Case& c : cases) {
        const twopass::PassCosts costs =
            twopass::passCosts(c.inRows, c.inCols, c.planes, c.outRows, c.outCols, c.rowTaps, c.colTaps);
        EXPECT_EQ(costs.firstDimFirst, c.firstDimFirst);
        EXPECT_EQ(costs.secondDimFirst, c.secondDimFirst);
        EXPECT_EQ(twopass::firstDimFirst(costs), c.firstDimFirst <= c.secondDimFirst);
    }
    // Counts beyond 64 bits saturate rather than wrap into a small number.
    const twopass::PassCosts huge = twopass::passCosts(1ull << 40, 1ull << 40, 1, 1ull << 40, 1, 16, 1);
    EXPECT_EQ(huge.firstDimFirst, UINT64_MAX);
    EXPECT_LT(huge.secondDimFirst, UINT64_MAX);
    EXPECT_FALSE(twopass::firstDimFirst(huge));
}

std::vector<unsigned char> randomBytes(size_t count, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> byte(0, 255);
    std::vector<unsigned char> values(count);
    for (auto& v : values) v = static_cast<unsigned char>(byte(rng));
    return values;
}

// One module call along dim with the planner's weights, as the helper makes it.
ArrayPtr pass(const ovArray* image, uint64_t outLength, int dim, planner::Kernel kernel) {
    const uint64_t inLength = image->get_dimensions()[dim - 1];
    const planner::Plan plan = planner::makePlan(inLength, outLength, kernel);
    CallResult r = callModule({image, makeArray<double>({plan.taps, plan.outLength}, plan.weights).get(),
                               makeArray<double>({plan.taps, plan.outLength}, plan.indices).get(),
                               scalar(dim).get()});
    EXPECT_TRUE(r.ok) << r.identifier << ": " << r.message;
    return std::move(r.outputs[0]);
}

TEST(TwoPassResize, RunsThePassesInTheCheaperOrder) {
    // uint8 rounds after each pass, so the two orders give different samples.
    struct Case {
        uint64_t inRows, inCols, outRows, outCols;
    };
    const Case cases[] = {
        {40, 90, 13, 70},   // shrinking rows hard: dimension 1 first is cheaper
        {90, 40, 70, 13},   // the transpose: dimension 2 first
        {30, 30, 17, 17},   // a tie: dimension 1 first
    };
    const auto kernel = planner::Kernel::Lanczos3;
    for (const Case& c : cases) {
        const ArrayPtr image = makeArray<unsigned char>({c.inRows, c.inCols, 2},
                                                        randomBytes(c.inRows * c.inCols * 2, 7));
        const uint64_t rowTaps = planner::makePlan(c.inRows, c.outRows, kernel).taps;
        const uint64_t colTaps = planner::makePlan(c.inCols, c.outCols, kernel).taps;
        const bool rowsFirst = twopass::firstDimFirst(
            twopass::passCosts(c.inRows, c.inCols, 2, c.outRows, c.outCols, rowTaps, colTaps));

        const ArrayPtr byRows = pass(pass(image.get(), c.outRows, 1, kernel).get(), c.outCols, 2, kernel);
        const ArrayPtr byCols = pass(pass(image.get(), c.outCols, 2, kernel).get(), c.outRows, 1, kernel);
        ASSERT_NE(realData<unsigned char>(byRows.get()), realData<unsigned char>(byCols.get()))
            << "the orders must be told apart by their results";

        const ArrayPtr result =
            twopass::resize(module().entryPoint(), image.get(), c.outRows, c.outCols, {kernel, true});
        EXPECT_EQ(lengthsOf(result.get()), (std::vector<uint64_t>{c.outRows, c.outCols, 2}));
        EXPECT_EQ(realData<unsigned char>(result.get()),
                  realData<unsigned char>((rowsFirst ? byRows : byCols).get()))
            << c.inRows << "x" << c.inCols << " -> " << c.outRows << "x" << c.outCols;
    }
}

// Column-major rows x cols x planes samples to C order (and back with Back):
// sample (r, c, p) at r + rows * (c + cols * p) and at (r * cols + c) * planes + p.
template <typename T>
std::vector<T> reorder(const std::vector<T>& from, uint64_t rows, uint64_t cols, uint64_t planes, bool back = false) {
    std::vector<T> to(from.size());
    for (uint64_t r = 0; r < rows; ++r) {
        for (uint64_t c = 0; c < cols; ++c) {
            for (uint64_t p = 0; p < planes; ++p) {
                const uint64_t columnMajor = r + rows * (c + cols * p), cOrder = (r * cols + c) * planes + p;
                (back ? to[columnMajor] : to[cOrder]) = from[back ? cOrder : columnMajor];
            }
        }
    }
    return to;
}

// resizeCOrder gives, in C order, the samples resize gives for the same image
// held column-major: the cheaper order and a tie (whose passes must still
// run rows first), the rows' pass before and after the plane copies (rows
// first and fewer, rows first and more, rows last and more, rows last and
// fewer), every element size the copies take, complex samples, and one to
// five planes.
template <typename T>
void expectCOrderMatchesColumnMajor(uint64_t inRows, uint64_t inCols, uint64_t planes, uint64_t outRows,
                                    uint64_t outCols, bool complex) {
    const auto samples = [&](unsigned seed) {
        const std::vector<unsigned char> bytes = randomBytes(inRows * inCols * planes, seed);
        return std::vector<T>(bytes.begin(), bytes.end());
    };
    const std::vector<T> real = samples(3), imag = complex ? samples(4) : std::vector<T>{};
    const ArrayPtr columnMajor = makeArray<T>({inRows, inCols, planes}, real, imag);
    const ArrayPtr cOrder = makeArray<T>({inRows, inCols, planes}, reorder(real, inRows, inCols, planes),
                                         complex ? reorder(imag, inRows, inCols, planes) : std::vector<T>{});
    const twopass::ResizeOptions options{planner::Kernel::Lanczos3, true};
    const ArrayPtr expected = twopass::resize(module().entryPoint(), columnMajor.get(), outRows, outCols, options);
    const ArrayPtr result = twopass::resizeCOrder(module().entryPoint(), cOrder.get(), outRows, outCols, options);
    const std::vector<uint64_t> lengths =
        planes == 1 ? std::vector<uint64_t>{outCols, outRows} : std::vector<uint64_t>{planes, outCols, outRows};
    const std::string what = std::to_string(inRows) + "x" + std::to_string(inCols) + "x" + std::to_string(planes) +
                             " -> " + std::to_string(outRows) + "x" + std::to_string(outCols);
    EXPECT_EQ(lengthsOf(result.get()), lengths) << what;
    EXPECT_EQ(reorder(realData<T>(result.get()), outRows, outCols, planes, true), realData<T>(expected.get())) << what;
    if (complex) {
        ASSERT_NE(result->get_imag_data(), nullptr) << what;
        EXPECT_EQ(reorder(imagData<T>(result.get()), outRows, outCols, planes, true), imagData<T>(expected.get()))
            << what;
    }
}

TEST(TwoPassResize, COrderImagesGiveTheSamplesOfTheColumnMajorResize) {
    for (uint64_t planes = 1; planes <= 5; ++planes) {
        expectCOrderMatchesColumnMajor<unsigned char>(40, 90, planes, 13, 70, false);
        expectCOrderMatchesColumnMajor<unsigned char>(90, 40, planes, 70, 13, false);
        expectCOrderMatchesColumnMajor<unsigned char>(30, 30, planes, 17, 17, false);  // a tie
        expectCOrderMatchesColumnMajor<unsigned char>(20, 20, planes, 30, 60, false);
        expectCOrderMatchesColumnMajor<unsigned char>(21, 34, planes, 40, 9, false);
    }
    expectCOrderMatchesColumnMajor<double>(40, 90, 3, 13, 70, true);
    expectCOrderMatchesColumnMajor<unsigned short>(30, 30, 2, 17, 17, false);
    expectCOrderMatchesColumnMajor<float>(21, 34, 3, 40, 9, true);
    expectCOrderMatchesColumnMajor<double>(21, 34, 4, 40, 9, false);
}

TEST(TwoPassResize, RefusalsCarryTheModuleIdentifier) {
    const ArrayPtr image = makeArray<long long>({4, 4}, std::vector<long long>(16, 1));
    try {
        twopass::resize(module().entryPoint(), image.get(), 2, 2, {});
        FAIL() << "an int64 image was resized";
    } catch (const standalone::HostError& e) {
        EXPECT_EQ(e.identifier(), "Zarest:resizeDim:invalidInputClass");
    }
    const ArrayPtr empty = makeArray<double>({0, 4}, {});
    EXPECT_THROW(twopass::resize(module().entryPoint(), empty.get(), 2, 2, {}), planner::PlanError);
}

// The C-order calls refuse what the column-major ones refuse, with the same
// identifier: a sparse image (which a copy of its planes would not mark), an
// int64 one, and for callCOrder a dim of another class.
TEST(COrderCalls, RefuseWhatTheColumnMajorCallsRefuse) {
    const auto identifierOf = [](const auto& call) {
        try {
            call();
        } catch (const standalone::HostError& e) {
            return e.identifier();
        }
        return std::string("accepted");
    };
    standalone::ArraySpec sparse;
    sparse.classId = ovUINT8_CLASS;
    sparse.dimensions = {6, 5, 3};
    sparse.sparse = true;
    const std::vector<unsigned char> samples(90, 7);
    const ArrayPtr images[] = {makeArray(sparse, samples),
                               makeArray<long long>({6, 5, 3}, std::vector<long long>(90, 7))};
    const planner::Plan cols = planner::makePlan(5, 4, planner::Kernel::Cubic, true);
    const ArrayPtr colWeights = makeArray<double>({cols.taps, cols.outLength}, cols.weights);
    const ArrayPtr colIndices = makeArray<double>({cols.taps, cols.outLength}, cols.indices);
    const ArrayPtr two = scalar(2.0);
    const ArrayPtr singleTwo = makeArray<float>({1, 1}, {2.0f});
    const auto entry = module().entryPoint();
    for (const ArrayPtr& image : images) {
        const std::string refused = identifierOf([&] { twopass::resize(entry, image.get(), 8, 4, {}); });
        EXPECT_NE(refused, "accepted");
        EXPECT_EQ(identifierOf([&] { twopass::resizeCOrder(entry, image.get(), 8, 4, {}); }), refused);
        EXPECT_EQ(identifierOf([&] {
                      twopass::callCOrder(entry, image.get(), colWeights.get(), colIndices.get(), two.get());
                  }),
                  identifierOf([&] {
                      twopass::callModule(entry, image.get(), colWeights.get(), colIndices.get(), two.get());
                  }));
    }
    const ArrayPtr image = makeArray<unsigned char>({6, 5, 3}, samples);
    EXPECT_EQ(identifierOf([&] {
                  twopass::callCOrder(entry, image.get(), colWeights.get(), colIndices.get(), singleTwo.get());
              }),
              "Zarest:resizeDim:invalidDim");
}

// A layout of one image in four planes, as the command line passes RGBA:
// plane p of pixel (x, y) at x + width * (y + height * p).
struct Rgba {
    uint64_t width, height;
    std::vector<unsigned char> samples;
    unsigned char& at(uint64_t x, uint64_t y, int plane) { return samples[x + width * (y + height * plane)]; }
};

TEST(PremultipliedResize, TransparentColourDoesNotBleed) {
    // Opaque green on the left half, fully transparent red on the right. A
    // resize of the unpremultiplied planes mixes red into the visible edge.
    Rgba image{24, 6, std::vector<unsigned char>(24 * 6 * 4)};
    for (uint64_t y = 0; y < image.height; ++y) {
        for (uint64_t x = 0; x < image.width; ++x) {
            const bool left = x < image.width / 2;
            image.at(x, y, 0) = left ? 0 : 255;
            image.at(x, y, 1) = left ? 255 : 0;
            image.at(x, y, 3) = left ? 255 : 0;
        }
    }
    const ArrayPtr array = makeArray<unsigned char>({image.width, image.height, 4}, image.samples);
    for (const auto kernel : {planner::Kernel::Triangle, planner::Kernel::Cubic, planner::Kernel::Lanczos3}) {
        const twopass::ResizeOptions options{kernel, true};
        const ArrayPtr plain = twopass::resize(module().entryPoint(), array.get(), 9, 4, options);
        const ArrayPtr premultiplied =
            twopass::resizePremultiplied(module().entryPoint(), array.get(), 9, 4, options);
        ASSERT_EQ(lengthsOf(premultiplied.get()), (std::vector<uint64_t>{9, 4, 4}));
        Rgba p{9, 4, realData<unsigned char>(premultiplied.get())};
        Rgba q{9, 4, realData<unsigned char>(plain.get())};
        int fringe = 0;  // visible pixels of the plain resize with red in them
        int partial = 0;
        for (uint64_t y = 0; y < 4; ++y) {
            for (uint64_t x = 0; x < 9; ++x) {
                if (p.at(x, y, 3) > 0) {
                    EXPECT_EQ(p.at(x, y, 0), 0) << "red at " << x << "," << y;
                }
                if (p.at(x, y, 3) > 0 && p.at(x, y, 3) < 255) {
                    ++partial;
                    EXPECT_EQ(p.at(x, y, 1), 255) << "green is not kept at " << x << "," << y;
                }
                if (q.at(x, y, 3) > 0 && q.at(x, y, 0) > 0) ++fringe;
            }
        }
        EXPECT_GT(partial, 0) << "the fixture must have a partly transparent edge";
        EXPECT_GT(fringe, 0) << "the fixture must show a fringe without premultiplying";
    }
}

TEST(PremultipliedResize, OpaqueImagesMatchThePlainResize) {
    // With alpha at its maximum, premultiplying changes nothing but the
    // precision between passes: samples agree within one step.
    std::vector<unsigned short> samples(31 * 17 * 2);
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> value(0, 65535);
    for (size_t i = 0; i < samples.size(); ++i) {
        samples[i] = i < 31 * 17 ? static_cast<unsigned short>(value(rng)) : 65535;
    }
    const ArrayPtr array = makeArray<unsigned short>({31, 17, 2}, samples);
    const ArrayPtr plain = twopass::resize(module().entryPoint(), array.get(), 12, 40, {});
    const ArrayPtr premultiplied = twopass::resizePremultiplied(module().entryPoint(), array.get(), 12, 40, {});
    const auto a = realData<unsigned short>(plain.get());
    const auto b = realData<unsigned short>(premultiplied.get());
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_LE(std::abs(static_cast<int>(a[i]) - static_cast<int>(b[i])), 1) << "sample " << i;
    }
    EXPECT_THROW(twopass::resizePremultiplied(module().entryPoint(),
                                              makeArray<unsigned char>({4, 4}, std::vector<unsigned char>(16)).get(),
                                              2, 2, {}),
                 std::invalid_argument);
}

TEST(PeakBytes, CountsTheArraysAliveAtOnce) {
    // 100x200x3 uint8 to 50x400: input 60000, larger intermediate 100*400*3 =
    // 120000, output 60000 bytes.
    EXPECT_EQ(twopass::peakBytes(100, 200, 3, 50, 400, 1, false), 60000u + 120000u + 60000u);
    // Premultiplied: plus a single copy of the input, single-precision passes
    // and the output in its own class.
    EXPECT_EQ(twopass::peakBytes(100, 200, 3, 50, 400, 1, true),
              60000u + 4 * 60000u + 4 * (120000u + 60000u) + 60000u);
    EXPECT_EQ(twopass::peakBytes(1ull << 40, 1ull << 40, 4, 1ull << 40, 1ull << 40, 8, false), UINT64_MAX);
}

}  // namespace
