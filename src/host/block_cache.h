// Large data blocks of the standalone host's arrays and of ovMalloc.
//
// A block of at least kLargeBlockBytes gets a mapping of its own, advised for
// transparent huge pages. When its array is destroyed or the block is freed,
// it is kept, up to kMaxCachedBlocks blocks and kMaxCachedBytes bytes in all,
// and handed to the next request that fits it, so that repeated calls of
// similar size write into pages that are already present instead of faulting
// in new ones each time.
// Smaller blocks, and any block when no mapping can be had, come from the
// ordinary allocator. glibc's heap gives its top back to the system whenever
// 128 KiB of it lies free there, and the next call faults it in again, so
// the bound keeps a call's blocks off the heap: with the bound at 1 MiB,
// 9 x 20000 double along the second dimension took 103433 page faults in 300
// repeated calls, 1.2 ms a call, against 2196 faults and 0.35 ms at 128 KiB;
// at 128 KiB, a call of 2160 x 16 single along the first dimension, whose
// output (69 KB) and index table (86 KB) lay on the heap together, still
// gave its top back three times a call, and took 0.50 of the time with the
// bound at 32 KiB (one thread; 256 x 256 x 3 uint8 and W1 unchanged). At
// 32 KiB it takes four or more of the smaller blocks to make 128 KiB.
//
// Under AddressSanitizer a cached block is poisoned, and so is the part of a
// reused block past the bytes asked for, with one poisoned guard page after
// every mapping: a read of a destroyed array or past the end of one is still
// reported.
#ifndef RESIZEDIM_HOST_BLOCK_CACHE_H
#define RESIZEDIM_HOST_BLOCK_CACHE_H

#include <cstddef>
#include <cstdint>

#include "ov.h"

namespace standalone {

constexpr size_t kLargeBlockBytes = size_t{1} << 15;
constexpr size_t kMaxCachedBlocks = 16;
constexpr size_t kMaxCachedBytes = size_t{1} << 30;

// How large blocks are obtained. Both are on by default.
struct LargeBlockPolicy {
    bool reuse = true;      // keep freed large blocks for later arrays
    bool hugePages = true;  // advise new mappings of 2 MiB and more for huge pages
};

// Sets the policy for blocks obtained from now on. Turning reuse off releases
// the cached blocks. Thread-safe.
OV_API void setLargeBlockPolicy(const LargeBlockPolicy& policy);
OV_API LargeBlockPolicy largeBlockPolicy();

// Unmaps every cached block.
OV_API void releaseCachedBlocks();

struct BlockCacheStats {
    size_t cachedBlocks = 0;  // blocks kept for reuse now
    size_t cachedBytes = 0;   // their mapped bytes
    size_t liveBlocks = 0;    // large blocks held by arrays or ovMalloc callers now
    uint64_t reused = 0;      // large blocks served from the cache so far
    uint64_t mapped = 0;      // large blocks mapped anew so far
};
OV_API BlockCacheStats blockCacheStats();

namespace detail {

// A block of at least bytes (>= kLargeBlockBytes) bytes, page-aligned; null
// when no memory can be had.
void* allocateLargeBlock(size_t bytes);

// Takes back a block from allocateLargeBlock and returns true; returns false,
// doing nothing, for any other block.
bool freeLargeBlock(void* block);

}  // namespace detail

}  // namespace standalone

#endif
