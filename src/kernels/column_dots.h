// The first dimension's plan for bytes by dot products (see
// ColumnDots), made once per call where the call allows it.
#ifndef RESIZEDIM_KERNELS_COLUMN_DOTS_H
#define RESIZEDIM_KERNELS_COLUMN_DOTS_H

#include <cstdint>
#include <vector>

#include "kernel_job.h"

namespace resizedim {

// Columns up to this many rows take the plan (the kernel widens each padded
// column on its stack, 32 KiB at this bound). At 8192 rows, 16384 x 16384 x 3
// halved along its columns had taken the single-precision kernels: with the
// plan it took 0.75 of the time at 15 threads, 12000 x 1000 0.63 on one.
constexpr uint64_t kMaxDotColumnRows = 16384;
// Rows the padded column may add at either end.
constexpr uint64_t kMaxDotPadRows = 64;

class ColumnDotsTable {
public:
    ColumnDotsTable() = default;

    // The plan where every position reads taps consecutive rows from row
    // 2i + c of the column for one c (rows past its ends read as the index
    // table reads them, the same row for the same place), with the same
    // weights, and those weights fit the dot products; else none.
    static ColumnDotsTable make(uint64_t inRows, uint64_t outLength, uint64_t taps, const uint64_t* indexTable,
                                const double* weights);

    ColumnDots view() const {
        if (his_.empty()) return {nullptr, nullptr, nullptr, 0, 0, 0, 0};
        return {his_.data(), los_.data(), padRows_.data(), first_, padLow_, padHigh_, bound_};
    }

private:
    std::vector<int32_t> his_;
    std::vector<int32_t> los_;
    std::vector<uint64_t> padRows_;
    uint64_t first_ = 0;
    uint64_t padLow_ = 0;
    uint64_t padHigh_ = 0;
    int32_t bound_ = 0;
};

}  // namespace resizedim

#endif
