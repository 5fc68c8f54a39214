// The kernels of each path, by element type.
#ifndef RESIZEDIM_KERNELS_KERNEL_DISPATCH_H
#define RESIZEDIM_KERNELS_KERNEL_DISPATCH_H

#include "kernel_job.h"
#include "kernel_path.h"

namespace resizedim {

// path must be supported (kernelPathSupported); a path this build lacks gives
// the scalar kernel.
template <typename TIn, typename TOut>
ColsKernel<TIn, TOut> colsKernel(KernelPath path);

template <typename TIn, typename TOut>
RowsKernel<TIn, TOut> rowsKernel(KernelPath path);

// The tile width in doubles of the path's first-dimension kernels; 0 when
// they need no tables.
uint64_t colsTileWidth(KernelPath path);
// The width of the path's column groups (ColumnGroups), 0 when it takes none.
uint64_t colsGroupWidth(KernelPath path);

}  // namespace resizedim

#endif
