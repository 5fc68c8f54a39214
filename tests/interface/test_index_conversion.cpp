// Every supported index conversion gives the entries and the verdict of the
// plain rule, on valid and invalid indices in every position of a vector and
// of the scalar rest.
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "index_conversion.h"

namespace {

using resizedim::convertSmallIndices;
using resizedim::IndexConversion;
using resizedim::indexConversionSupported;

// ok starts true and can only be cleared, so an empty index list gives an empty table and a
// passing verdict.
struct Expected {
    std::vector<uint64_t> table;
    bool ok = true;
};

// The rule itself: 1 ≤ v < length + 1, entry (floor(v) − 1) × stride, else 0.
Expected plainRule(const std::vector<double>& indices, uint64_t length, uint32_t stride) {
    Expected expected;
    for (const double v : indices) {
        // NaN fails both comparisons and so needs no test of its own. With length 6, 6.9 passes as
        // row 6 and 7.0 is the first value refused above.
        const bool pass = v >= 1.0 && v < static_cast<double>(length) + 1.0;
        expected.ok = expected.ok && pass;
        // The cast is reached only for an index that passed, as converting NaN or an out-of-range
        // double to an integer is undefined. The product is formed in 64 bits: index 5 at stride
        // 0xFFFFFFFF gives 4 · 4294967295 = 17179869180.
        expected.table.push_back(pass ? (static_cast<uint64_t>(std::floor(v)) - 1) * stride : 0);
    }
    return expected;
}

class EveryConversion : public testing::TestWithParam<IndexConversion> {
protected:
    void SetUp() override {
        if (!indexConversionSupported(GetParam())) GTEST_SKIP() << "not supported on this machine";
    }

    void check(const std::vector<double>& indices, uint64_t length, uint32_t stride) {
        const Expected expected = plainRule(indices, length, stride);
        // Sentinels past the end catch a vector store beyond it.
        std::vector<uint64_t> table(indices.size() + 4, 0xABABABABABABABABu);
        const bool ok = convertSmallIndices(GetParam(), indices.data(), 0, indices.size(), length, stride,
                                            table.data());
        EXPECT_EQ(ok, expected.ok);
        for (size_t e = 0; e < indices.size(); ++e) {
            // A failed ASSERT leaves this helper only, so the calling test goes on with its next
            // case.
            ASSERT_EQ(table[e], expected.table[e]) << "entry " << e << " of " << indices.size() << " = " << indices[e];
        }
        for (size_t e = indices.size(); e < table.size(); ++e) ASSERT_EQ(table[e], 0xABABABABABABABABu);
    }
};

TEST_P(EveryConversion, ValidIndicesGiveTheRowOrColumnTheyTruncateTo) {
    const uint64_t big = (uint64_t{1} << 31) - 1;  // the longest dimension these loops take
    const struct {
        uint64_t length;
        uint32_t stride;
    } shapes[] = {{1, 1}, {4, 1}, {3, 7}, {3840, 2160}, {big, 1}, {5, 0xFFFFFFFFu}};
    for (const auto& shape : shapes) {
        // The largest double below length + 1, which must still truncate to the last row or
        // column: for length 1 it is just under 2 and gives entry 0.
        const double top = std::nextafter(static_cast<double>(shape.length) + 1.0, 0.0);
        // AVX2 holds four doubles in a vector, so 1 to 3 stay below one vector, 4 and 8 fill whole
        // ones, and 513 = 4 · 128 + 1 leaves a single index after a long run.
        for (const size_t count : {1, 2, 3, 4, 5, 7, 8, 9, 513}) {
            std::vector<double> indices(count);
            for (size_t e = 0; e < count; ++e) {
                const double base = 1.0 + static_cast<double>(e % shape.length);
                // Every fourth index is the upper limit and the others carry fractions of 0, 0.25
                // and 0.5. With length 3, e = 5 gives 3.0 + 0.25 = 3.25, which truncates to 3.
                indices[e] = e % 4 == 3 ? top : base + 0.25 * static_cast<double>(e % 4);
                if (indices[e] >= static_cast<double>(shape.length) + 1.0) indices[e] = top;
            }
            SCOPED_TRACE(testing::Message() << "length " << shape.length << ", stride " << shape.stride);
            check(indices, shape.length, shape.stride);
        }
    }
}

TEST_P(EveryConversion, AnInvalidIndexAnywhereFailsTheBlockAndOnlyItsEntry) {
    const uint64_t length = 6;
    const double bad[] = {0.999,
                          0.0,
                          -0.0,
                          -1.0,
                          static_cast<double>(length) + 1.0,
                          std::numeric_limits<double>::quiet_NaN(),
                          std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity(),
                          2147483648.0,
                          9007199254740992.0};
    for (const size_t count : {1, 3, 4, 6, 11}) {
        for (size_t where = 0; where < count; ++where) {
            for (const double value : bad) {
                // The valid filler 2.5 gives entry (2 − 1) · 3 = 3, not 0, so a conversion that
                // also cleared the neighbours of the invalid index would show.
                std::vector<double> indices(count, 2.5);
                indices[where] = value;
                SCOPED_TRACE(testing::Message() << count << " indices, " << value << " at " << where);
                check(indices, length, 3);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Conversions, EveryConversion,
                         testing::Values(IndexConversion::Portable, IndexConversion::Avx2),
                         [](const testing::TestParamInfo<IndexConversion>& info) {
                             return info.param == IndexConversion::Portable ? "portable" : "avx2";
                         });

}  // namespace
