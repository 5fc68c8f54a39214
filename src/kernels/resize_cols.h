// Resampling along the first dimension: each column of each plane is
// resampled on its own, and each column is one index of a parallel loop.
#ifndef RESIZEDIM_KERNELS_RESIZE_COLS_H
#define RESIZEDIM_KERNELS_RESIZE_COLS_H

#include <cstddef>
#include <cstdint>

#include <tbb/blocked_range.h>

#include "float_rounding.h"
#include "kernel_job.h"
#include "kernel_path.h"

namespace resizedim {

// The kernel a call runs, and the tables the vector kernels read (see
// ColsJob and ByteEstimates; null for the scalar kernel).
template <typename TIn, typename TOut>
struct ColsPath {
    ColsKernel<TIn, TOut> kernel;
    const uint64_t* chunkWindows;
    const uint8_t* consecutiveTaps;
    const uint64_t* firstRows;
    const uint8_t* periodicAhead;
    ByteEstimates estimates;
    ColumnGroups columnGroups;
    bool streamOutput;
    bool prefetchInput;
    ColumnDots columnDots;
};

// Body of the parallel loop over columns. A plain copyable record: TBB copies
// it into its tasks. The kernel walks the range's columns in groups of its
// vector width.
template <typename TIn, typename TOut>
class ResizeCols {
public:
    ResizeCols(const TIn* input, uint64_t inRows, TOut* output, uint64_t outLength,
               const double* weights, uint64_t taps, const uint64_t* indexTable,
               ColsPath<TIn, TOut> path)
        : input_(input), output_(output), weights_(weights), indexTable_(indexTable),
          inRows_(inRows), outLength_(outLength), taps_(taps), path_(path) {}

    void operator()(const tbb::blocked_range<size_t>& range) const {
        const ColsJob<TIn, TOut> job{input_,      output_,  weights_,
                                     indexTable_, path_.chunkWindows, path_.consecutiveTaps, path_.firstRows,
                                     path_.periodicAhead, forThisThread(path_.estimates), path_.columnGroups,
                                     inRows_, outLength_, taps_, path_.streamOutput,
                                     path_.prefetchInput, path_.columnDots};
        path_.kernel(job, range.begin(), range.end());
    }

private:
    const TIn* input_;
    TOut* output_;
    const double* weights_;
    const uint64_t* indexTable_;
    uint64_t inRows_;
    uint64_t outLength_;
    uint64_t taps_;
    ColsPath<TIn, TOut> path_;
};

// Resamples every column of input (inRows × inCols × planes) into output
// (outLength × inCols × planes) on the selected kernel path. Returns when
// every output element is written.
template <typename T>
void runResizeCols(const T* input, uint64_t inRows, uint64_t inCols, uint64_t planes, T* output,
                   uint64_t outLength, const double* weights, uint64_t taps,
                   const uint64_t* indexTable);

// The same with a given kernel, the tile width its tables are made for (0:
// it reads none) and the width of its column groups (0: it takes none), for
// tests that run a kernel outside the dispatch; outputs of streamFromBytes
// or more are streamed (see kStreamedOutputBytes), and inputs of as many
// fetched ahead where that is fewer than kFetchedInputBytes; dotProducts:
// the kernel takes the dot-product plan (see ColumnDots).
template <typename T>
void runResizeColsWithKernel(ColsKernel<T, T> kernel, uint64_t tileWidth, uint64_t groupWidth, const T* input,
                             uint64_t inRows, uint64_t inCols, uint64_t planes, T* output,
                             uint64_t outLength, const double* weights, uint64_t taps,
                             const uint64_t* indexTable, uint64_t streamFromBytes = kStreamedOutputBytes,
                             bool dotProducts = false);

// The same on a given path, which must be supported. Calls with few columns
// whose tables are made for that call alone take the scalar path's plain
// loop whatever the path (see kMaxPlainLoopColumns).
template <typename T>
void runResizeColsOnPath(KernelPath path, const T* input, uint64_t inRows, uint64_t inCols,
                         uint64_t planes, T* output, uint64_t outLength, const double* weights,
                         uint64_t taps, const uint64_t* indexTable,
                         uint64_t streamFromBytes = kStreamedOutputBytes);

}  // namespace resizedim

#endif
