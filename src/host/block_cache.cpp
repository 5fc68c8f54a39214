/*
 * Hands out page-rounded anonymous mappings as large blocks and keeps freed ones for later
 * requests. A request first looks for a close enough cached block and maps a new one only when
 * none fits; either way the block is entered in the live table, which is how a later release
 * recognises its own pointers and learns their capacity. A released block moves from the live
 * table to the cache or is unmapped. One process-wide instance serves the free functions at the
 * end, and a mutex guards its tables, while mapping and unmapping run outside that lock.
 */
#include "block_cache.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <limits>
#include <mutex>
#include <unordered_map>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#  define RESIZEDIM_HOST_ASAN 1
#elif defined(__has_feature)
#  if __has_feature(address_sanitizer)
#    define RESIZEDIM_HOST_ASAN 1
#  endif
#endif
#if defined(RESIZEDIM_HOST_ASAN)
#  include <sanitizer/asan_interface.h>
#endif

namespace standalone {

namespace {

constexpr size_t kHugePageBytes = size_t{2} << 20;

#if defined(RESIZEDIM_HOST_ASAN)
constexpr bool kGuardPage = true;
void poison(void* p, size_t n) { ASAN_POISON_MEMORY_REGION(p, n); }
void unpoison(void* p, size_t n) { ASAN_UNPOISON_MEMORY_REGION(p, n); }
#else
constexpr bool kGuardPage = false;
void poison(void*, size_t) {}
void unpoison(void*, size_t) {}
#endif

size_t pageBytes() {
    static const size_t bytes = [] {
        const long page = ::sysconf(_SC_PAGESIZE);
        return page > 0 ? static_cast<size_t>(page) : size_t{4096};
    }();
    return bytes;
}

struct Block {
    char* start;
    size_t capacity;  // usable bytes; the mapping has a guard page more under ASan
};

// Mapping and unmapping both take their length from here, so the guard page is counted the same
// way on both sides.
size_t mappedBytes(size_t capacity) { return capacity + (kGuardPage ? pageBytes() : 0); }

void unmapBlock(const Block& block) {
    // Poison marks belong to addresses, not to a mapping, so they are cleared before the range can
    // be mapped again for something else.
    unpoison(block.start, mappedBytes(block.capacity));
    ::munmap(block.start, mappedBytes(block.capacity));
}

// A fresh mapping of capacity usable bytes. With huge pages, its start is
// aligned to a huge page so that every whole 2 MiB of it can be backed by one.
char* mapBlock(size_t capacity, bool hugePages) {
    const size_t length = mappedBytes(capacity);
    const bool aligned = hugePages && capacity >= kHugePageBytes;
    // mmap promises only page alignment, so up to 2 MiB less one page may have to be skipped. With
    // 4 KiB pages, a 3 MiB block without guard page requests 5 MiB - 4 KiB.
    const size_t request = aligned ? length + kHugePageBytes - pageBytes() : length;
    void* mapping = ::mmap(nullptr, request, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED) return nullptr;
    char* raw = static_cast<char*>(mapping);
    char* start = raw;
    if (aligned) {
        const uintptr_t address = reinterpret_cast<uintptr_t>(raw);
        start = reinterpret_cast<char*>((address + kHugePageBytes - 1) & ~(kHugePageBytes - 1));
        // The unused head and tail go back at once, leaving exactly mappedBytes(capacity) from
        // start, which is what unmapBlock later removes.
        if (start != raw) ::munmap(raw, static_cast<size_t>(start - raw));
        const size_t tail = request - static_cast<size_t>(start - raw) - length;
        if (tail != 0) ::munmap(start + length, tail);
#if defined(MADV_HUGEPAGE)
        ::madvise(start, length, MADV_HUGEPAGE);
#endif
    }
    if (kGuardPage) poison(start + capacity, pageBytes());
    return start;
}

class BlockCache {
public:
    void* allocate(size_t bytes) {
        // No mapping can be this large, and rounding it up would wrap.
        if (bytes > std::numeric_limits<size_t>::max() / 2) return nullptr;
        // Rounds up to whole pages: with 4096-byte pages, 100000 bytes become 25 pages, 102400
        // bytes.
        const size_t capacity = (bytes + pageBytes() - 1) / pageBytes() * pageBytes();
        bool hugePages = true;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Copied under the lock because mapBlock uses it after the lock is gone.
            hugePages = policy_.hugePages;
            // The smallest cached block that holds the request without
            // wasting more than a quarter of it.
            auto best = cached_.end();
            for (auto it = cached_.begin(); it != cached_.end(); ++it) {
                // For a capacity of 102400 the excess may be 25600: a block of 31 pages (126976)
                // qualifies, one of 32 pages (131072) does not. The strict comparison keeps the
                // oldest among equals.
                if (it->capacity >= capacity && it->capacity - capacity <= capacity / 4 &&
                    (best == cached_.end() || it->capacity < best->capacity)) {
                    best = it;
                }
            }
            if (best != cached_.end()) {
                const Block block = *best;
                cached_.erase(best);
                cachedBytes_ -= block.capacity;
                // Records the block's full capacity, not the smaller request, so release accounts
                // for and unmaps all of it.
                live_.emplace(block.start, block.capacity);
                liveCount_.fetch_add(1);
                ++reused_;
                // The whole block was poisoned on release; only the requested bytes become
                // readable again.
                unpoison(block.start, bytes);
                return block.start;
            }
        }
        // The lock has ended here, as it must: releaseAll below takes the same non-recursive
        // mutex.
        char* start = mapBlock(capacity, hugePages);
        if (start == nullptr) {
            // Cached blocks may be what stands in the way.
            releaseAll();
            start = mapBlock(capacity, hugePages);
            if (start == nullptr) return nullptr;
        }
        if (kGuardPage) poison(start + bytes, capacity - bytes);
        std::lock_guard<std::mutex> lock(mutex_);
        live_.emplace(start, capacity);
        liveCount_.fetch_add(1);
        ++mapped_;
        return start;
    }

    bool release(void* pointer) {
        // Reading without the lock suffices: a block is counted before allocate returns it, so a
        // caller still holding one cannot see zero.
        if (liveCount_.load() == 0) return false;  // no large block exists: a small one
        std::vector<Block> evicted;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            const auto found = live_.find(static_cast<char*>(pointer));
            if (found == live_.end()) return false;
            const Block block{found->first, found->second};
            live_.erase(found);
            liveCount_.fetch_sub(1);
            // A block above the byte bound would push out every older block and then itself, so it
            // bypasses the cache.
            if (!policy_.reuse || block.capacity > kMaxCachedBytes) {
                evicted.push_back(block);
            } else {
                // Poisoned before the lock is dropped, since another thread could otherwise take
                // the block and unpoison it first.
                poison(block.start, block.capacity);
                cached_.push_back(block);
                cachedBytes_ += block.capacity;
                // Oldest first, until both bounds hold.
                while (cached_.size() > kMaxCachedBlocks || cachedBytes_ > kMaxCachedBytes) {
                    evicted.push_back(cached_.front());
                    cachedBytes_ -= cached_.front().capacity;
                    cached_.pop_front();
                }
            }
        }
        for (const Block& block : evicted) unmapBlock(block);
        return true;
    }

    void releaseAll() {
        std::deque<Block> evicted;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            evicted.swap(cached_);
            cachedBytes_ = 0;
        }
        for (const Block& block : evicted) unmapBlock(block);
    }

    void setPolicy(const LargeBlockPolicy& policy) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            policy_ = policy;
        }
        // Runs after the new policy is stored: a release that comes later no longer caches, and
        // whatever was cached earlier is dropped here.
        if (!policy.reuse) releaseAll();
    }

    LargeBlockPolicy policy() {
        std::lock_guard<std::mutex> lock(mutex_);
        return policy_;
    }

    BlockCacheStats stats() {
        std::lock_guard<std::mutex> lock(mutex_);
        BlockCacheStats s;
        s.cachedBlocks = cached_.size();
        s.cachedBytes = cachedBytes_;
        s.liveBlocks = live_.size();
        s.reused = reused_;
        s.mapped = mapped_;
        return s;
    }

private:
    std::mutex mutex_;
    LargeBlockPolicy policy_;
    std::deque<Block> cached_;  // oldest first
    // Sum of the capacities in cached_, guard pages excluded; changes together with it under
    // mutex_.
    size_t cachedBytes_ = 0;
    std::unordered_map<char*, size_t> live_;  // start -> capacity of blocks held by arrays
    // Follows the size of live_, and is atomic so that release can test it before locking.
    std::atomic<size_t> liveCount_{0};
    uint64_t reused_ = 0;
    uint64_t mapped_ = 0;
};

// Never destroyed: arrays may outlive static destruction order.
BlockCache& cache() {
    static BlockCache* instance = new BlockCache;
    return *instance;
}

}  // namespace

void setLargeBlockPolicy(const LargeBlockPolicy& policy) { cache().setPolicy(policy); }
LargeBlockPolicy largeBlockPolicy() { return cache().policy(); }
void releaseCachedBlocks() { cache().releaseAll(); }
BlockCacheStats blockCacheStats() { return cache().stats(); }

namespace detail {

void* allocateLargeBlock(size_t bytes) { return cache().allocate(bytes); }
// False tells the caller that the pointer came from another allocator and must be freed there.
bool freeLargeBlock(void* block) { return cache().release(block); }

}  // namespace detail

}  // namespace standalone
