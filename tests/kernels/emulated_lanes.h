// The vector kernels' shared code compiled over a portable eight-lane
// instruction set that applies the scalar rules lane by lane, so that the
// eight-lane logic (tails, padded groups, transposes, gathered lanes, groups
// along the columns, strips of doubles) runs and is checked on any
// processor, not only on one with AVX-512.
#ifndef RESIZEDIM_TESTS_EMULATED_LANES_H
#define RESIZEDIM_TESTS_EMULATED_LANES_H

#include <cstdint>

#include "kernel_job.h"

namespace resizedim {
namespace emulated8 {

template <typename T>
void resizeColsRange(const ColsJob<T, T>& job, uint64_t begin, uint64_t end);
template <typename T>
void resizeRowsColumns(const RowsJob<T, T>& job, uint64_t first, uint64_t count);
uint64_t colsTileWidth();
uint64_t colsGroupWidth();

}  // namespace emulated8
}  // namespace resizedim

#endif
