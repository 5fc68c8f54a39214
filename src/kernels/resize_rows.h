// Resampling along the second dimension: each output column is a weighted sum
// of whole input columns of the same plane. The parallel loop runs over blocks
// of kColumnBlock output columns; the driver computes the remaining columns.
#ifndef RESIZEDIM_KERNELS_RESIZE_ROWS_H
#define RESIZEDIM_KERNELS_RESIZE_ROWS_H

#include <cstddef>
#include <cstdint>

#include <tbb/blocked_range.h>

#include "float_rounding.h"
#include "kernel_job.h"
#include "kernel_path.h"

namespace resizedim {

constexpr uint64_t kColumnBlock = 8;

// Body of the parallel loop over blocks of output columns. A plain copyable
// record: TBB copies it into its tasks.
template <typename TIn, typename TOut>
class ResizeRows {
public:
    ResizeRows(const TIn* input, uint64_t inRows, uint64_t inCols, uint64_t planes, TOut* output,
               uint64_t outLength, const double* weights, uint64_t taps,
               const uint64_t* indexTable, uint64_t columnBlock, RowsKernel<TIn, TOut> kernel,
               ByteEstimates estimates = {nullptr, nullptr, nullptr, false}, bool streamOutput = false,
               bool prefetchInput = false, size_t blocksPerCall = 1)
        : input_(input), output_(output), weights_(weights), indexTable_(indexTable),
          inCols_(inCols), outLength_(outLength), taps_(taps), inRows_(inRows),
          planes_(planes), columnBlock_(columnBlock), kernel_(kernel), estimates_(estimates),
          streamOutput_(streamOutput), prefetchInput_(prefetchInput), blocksPerCall_(blocksPerCall) {}

    // The range's blocks in order, up to blocksPerCall consecutive ones per
    // kernel call.
    void operator()(const tbb::blocked_range<size_t>& range) const {
        const RowsJob<TIn, TOut> job = this->job();
        for (size_t b = range.begin(); b != range.end();) {
            const size_t blocks = range.end() - b < blocksPerCall_ ? range.end() - b : blocksPerCall_;
            kernel_(job, b * columnBlock_, blocks * columnBlock_);
            b += blocks;
        }
    }

    RowsJob<TIn, TOut> job() const {
        return {input_,  output_, weights_,   indexTable_, forThisThread(estimates_),
                inRows_, inCols_, planes_,    outLength_,  taps_, streamOutput_, prefetchInput_};
    }

private:
    const TIn* input_;
    TOut* output_;
    const double* weights_;
    const uint64_t* indexTable_;
    uint64_t inCols_;
    uint64_t outLength_;
    uint64_t taps_;
    uint64_t inRows_;
    uint64_t planes_;
    uint64_t columnBlock_;
    RowsKernel<TIn, TOut> kernel_;
    ByteEstimates estimates_;
    bool streamOutput_;
    bool prefetchInput_;
    size_t blocksPerCall_;
};

// Resamples every row of input (inRows × inCols × planes) into output
// (inRows × outLength × planes) on the selected kernel path. Returns when
// every output element is written.
template <typename T>
void runResizeRows(const T* input, uint64_t inRows, uint64_t inCols, uint64_t planes, T* output,
                   uint64_t outLength, const double* weights, uint64_t taps,
                   const uint64_t* indexTable);

// The same with a given kernel, for tests that run a kernel outside the
// dispatch; outputs of streamFromBytes or more are streamed (see
// kStreamedOutputBytes).
template <typename T>
void runResizeRowsWithKernel(RowsKernel<T, T> kernel, const T* input, uint64_t inRows,
                             uint64_t inCols, uint64_t planes, T* output, uint64_t outLength,
                             const double* weights, uint64_t taps, const uint64_t* indexTable,
                             uint64_t streamFromBytes = kStreamedOutputBytes);

// The same on a given path, which must be supported; a row vector may go
// through the first dimension's driver instead, as the column it is in
// memory (see kRowVectorAlongColumnsPairs).
template <typename T>
void runResizeRowsOnPath(KernelPath path, const T* input, uint64_t inRows, uint64_t inCols,
                         uint64_t planes, T* output, uint64_t outLength, const double* weights,
                         uint64_t taps, const uint64_t* indexTable,
                         uint64_t streamFromBytes = kStreamedOutputBytes);

}  // namespace resizedim

#endif
