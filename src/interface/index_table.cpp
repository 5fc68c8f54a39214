#include "index_table.h"

#include <limits>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>

#include "error_ids.h"
#include "index_conversion.h"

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

// Tables of at least kSharedIndexEntries entries are converted in parallel
// tasks of at least kEntriesPerTask each, at most kMaxIndexTasks of them:
// on the calling thread alone a tall image's 5,000,000 entries took about
// 4 ms of a 10 ms call at 15 threads, bound by one core's bandwidth. Each
// task notes whether its entries passed, in a flag of its own, and the
// calling thread refuses afterwards.
constexpr uint64_t kSharedIndexEntries = uint64_t{1} << 16;
constexpr uint64_t kEntriesPerTask = uint64_t{1} << 15;
constexpr uint64_t kMaxIndexTasks = 256;

bool convertShared(IndexConversion conversion, const double* indices, uint64_t count, uint64_t length,
                   uint32_t stride, uint64_t* table) {
    uint64_t perTask = (count + kMaxIndexTasks - 1) / kMaxIndexTasks;
    perTask = perTask < kEntriesPerTask ? kEntriesPerTask : perTask;
    const uint64_t tasks = (count + perTask - 1) / perTask;
    bool passed[kMaxIndexTasks];
    tbb::parallel_for(
        tbb::blocked_range<uint64_t>(0, tasks, 1),
        [&](const tbb::blocked_range<uint64_t>& range) {
            for (uint64_t t = range.begin(); t != range.end(); ++t) {
                const uint64_t end = count - t * perTask < perTask ? count : (t + 1) * perTask;
                passed[t] = convertSmallIndices(conversion, indices, t * perTask, end, length, stride, table);
            }
        },
        tbb::simple_partitioner());
    for (uint64_t t = 0; t < tasks; ++t) {
        if (!passed[t]) return false;
    }
    return true;
}

}  // namespace

uint64_t* buildIndexTable(const double* indices, uint64_t count, int32_t dim, uint64_t inRows,
                          uint64_t inCols) {
    auto* table = static_cast<uint64_t*>(ovMalloc(count * sizeof(uint64_t)));
    const uint64_t length = (dim == 1) ? inRows : inCols;
    const uint64_t stride = (dim == 1) ? 1 : inRows;
    if (length < (uint64_t{1} << 31) && stride < (uint64_t{1} << 32)) {
        // Blocks of a few kilobytes refuse a bad index soon after it.
        constexpr uint64_t kBlock = 512;
        const IndexConversion conversion = selectedIndexConversion();
        if (count >= kSharedIndexEntries) {
            if (!convertShared(conversion, indices, count, length, static_cast<uint32_t>(stride), table)) {
                refuse(kIndexOutOfRange);
            }
            return table;
        }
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
