// The first dimension's plan for bytes by dot products (see ColumnDots),
// made once per call where the call allows it.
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
// Rows of the padded column a group's pick may read past its first
// position's first row + 2m: two vectors of 32.
constexpr uint64_t kDotPickRows = 64;

class ColumnDotsTable {
public:
    ColumnDotsTable() = default;

    // The plan where the positions repeat with a period of 1 to 16
    // positions, each reading its taps at the same increasing offsets from
    // its first row (rows past the column's ends read as the index table
    // reads them, the same row for the same place), with the dot products'
    // parts of its phase's weights (see dotWeights; the weights themselves
    // need not repeat bit for bit, as at 2:3, where the positions' centres
    // are not binary fractions), those weights fit the dot products and each
    // pair of taps of a group of 16 positions lies within a window of 64
    // rows; else none. 1:1 and enlargements by 2 or more take none: there the
    // single-precision kernels read the column's rows as they lie, or sum the
    // phases of a row at once (by dot products 1:1 took 1.04 times their time,
    // 2160 to 4320 rows 1.22 to 1.29; 2160 to 2880 took 0.87). Of the periods
    // that do not divide 16, only 3 and 5 take it (see make).
    static ColumnDotsTable make(uint64_t inRows, uint64_t outLength, uint64_t taps, const uint64_t* indexTable,
                                const double* weights);

    ColumnDots view() const {
        if (his_.empty()) return {};
        return {his_.data(),
                los_.data(),
                padRows_.data(),
                picks_.empty() ? nullptr : picks_.data(),
                groupRows_.empty() ? nullptr : groupRows_.data(),
                groupPhases_.empty() ? nullptr : groupPhases_.data(),
                laneBounds_.empty() ? nullptr : laneBounds_.data(),
                laneWeights_.empty() ? nullptr : laneWeights_.data(),
                windows_.empty() ? nullptr : windows_.data(),
                windowEnds_.empty() ? nullptr : windowEnds_.data(),
                first_,
                pickPairs_,
                period_,
                groupStride_,
                padLow_,
                padHigh_,
                bound_};
    }

private:
    std::vector<int32_t> his_;
    std::vector<int32_t> los_;
    std::vector<uint64_t> padRows_;
    std::vector<uint16_t> picks_;
    std::vector<uint32_t> groupRows_;
    std::vector<uint8_t> groupPhases_;
    std::vector<int32_t> laneBounds_;
    std::vector<double> laneWeights_;
    std::vector<uint16_t> windows_;
    std::vector<uint16_t> windowEnds_;
    uint64_t pickPairs_ = 0;
    uint64_t period_ = 0;
    uint64_t groupStride_ = 0;
    uint64_t first_ = 0;
    uint64_t padLow_ = 0;
    uint64_t padHigh_ = 0;
    int32_t bound_ = 0;
};

}  // namespace resizedim

#endif
