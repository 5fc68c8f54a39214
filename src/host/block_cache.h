// Large data blocks of the standalone host's arrays and of ovMalloc.
//
// A block of at least kLargeBlockBytes gets a mapping of its own, advised for
// transparent huge pages. When its array is destroyed or the block is freed,
// it is kept, up to kMaxCachedBlocks blocks and kMaxCachedBytes bytes in all,
// and handed to the next request that fits it, so that repeated calls of
// similar size write into pages that are already present instead of faulting
// in new ones each time.
// Smaller blocks come from the ordinary allocator. The bound is the size
// from which glibc's allocator starts out mapping blocks: below 1 MiB, a
// call's output and index table came from its heap, which it gave back to
// the system and faulted in again on some calls, depending on the layout
// (9 x 20000 double along the second dimension: 103433 page faults in 300
// repeated calls, 1.2 ms a call, against 2196 faults and 0.35 ms with the
// bound at 128 KiB).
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

constexpr size_t kLargeBlockBytes = size_t{1} << 17;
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
