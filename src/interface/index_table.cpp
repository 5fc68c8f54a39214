#include "index_table.h"

#include <limits>

#include "error_ids.h"
#include "index_conversion.h"
#include "task_checks.h"

namespace resizedim {

int32_t dimensionSelector(double value) {
    // The bounds leave exactly the values whose truncation fits in 32 bits.
    constexpr double kBelowMin = -2147483649.0;
    constexpr double kAboveMax = 2147483648.0;
    if (!(value > kBelowMin && value < kAboveMax)) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

namespace {

// Any length and stride, one entry at a time.
void fillIndices(const double* indices, uint64_t count, uint64_t length, uint64_t stride, uint64_t* table) {
    // Any v that passes is below length + 1 ≤ 2^64, so the truncation is defined.
    constexpr double kTwoTo63 = 9223372036854775808.0;
    constexpr double kTwoTo64 = 18446744073709551616.0;
    for (uint64_t e = 0; e < count; ++e) {
        const double v = indices[e];
        // Below 2^63 the signed truncation serves: one instruction, where
        // the unsigned one branches on the value.
        uint64_t u = 0;
        if (v >= 1.0 && v < kTwoTo63) {
            u = static_cast<uint64_t>(static_cast<int64_t>(v));
        } else {
            if (!(v >= 1.0 && v < kTwoTo64)) refuse(kIndexOutOfRange);
            u = static_cast<uint64_t>(v);
        }
        if (u > length) refuse(kIndexOutOfRange);
        table[e] = (u - 1) * stride;
    }
}

}  // namespace

uint64_t* buildIndexTable(const double* indices, uint64_t count, int32_t dim, uint64_t inRows,
                          uint64_t inCols) {
    auto* table = static_cast<uint64_t*>(ovMalloc(count * sizeof(uint64_t)));
    const uint64_t length = (dim == 1) ? inRows : inCols;
    const uint64_t stride = (dim == 1) ? 1 : inRows;
    if (length < (uint64_t{1} << 31) && stride < (uint64_t{1} << 32)) {
        const IndexConversion conversion = selectedIndexConversion();
        // Large tables in parallel tasks: on the calling thread alone a tall
        // image's 5,000,000 entries took about 4 ms of a 10 ms call at 15
        // threads, bound by one core's bandwidth. The calling thread refuses
        // once every task is done.
        if (count >= kSharedCheckEntries) {
            const bool passed = allTasksPass(count, [&](uint64_t begin, uint64_t end) {
                return convertSmallIndices(conversion, indices, begin, end, length, static_cast<uint32_t>(stride),
                                           table);
            });
            if (!passed) refuse(kIndexOutOfRange);
            return table;
        }
        // Blocks of a few kilobytes refuse a bad index soon after it.
        constexpr uint64_t kBlock = 512;
        for (uint64_t e = 0; e < count; e += kBlock) {
            const uint64_t end = count - e < kBlock ? count : e + kBlock;
            if (!convertSmallIndices(conversion, indices, e, end, length, static_cast<uint32_t>(stride), table)) {
                refuse(kIndexOutOfRange);
            }
        }
    } else {
        fillIndices(indices, count, length, stride, table);
    }
    return table;
}

}  // namespace resizedim
