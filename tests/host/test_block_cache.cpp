// Reuse of large array blocks by the standalone host.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "block_cache.h"
#include "standalone_host.h"

namespace {

using standalone::ArrayPtr;
using standalone::blockCacheStats;
using standalone::kLargeBlockBytes;

// A uint8 array of the given byte count.
ArrayPtr bytesArray(uint64_t bytes) {
    standalone::ArraySpec layout;
    layout.classId = ovUINT8_CLASS;
    layout.dimensions = {bytes, 1};
    return standalone::createArray(layout);
}

// Same, with uninitialised data: the pages are mapped but never touched.
ArrayPtr untouchedArray(uint64_t bytes) {
    const size_t dims[2] = {static_cast<size_t>(bytes), 1};
    return ArrayPtr(ovCreateUninitNumericArray(2, dims, ovUINT8_CLASS, ovREAL));
}

class BlockCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        standalone::setLargeBlockPolicy({});
        standalone::releaseCachedBlocks();
        arraysBefore_ = standalone::liveArrayCount();
    }
    void TearDown() override {
        EXPECT_EQ(standalone::liveArrayCount(), arraysBefore_);
        EXPECT_EQ(blockCacheStats().liveBlocks, 0u);
        standalone::setLargeBlockPolicy({});
        standalone::releaseCachedBlocks();
    }
    size_t arraysBefore_ = 0;
};

TEST_F(BlockCacheTest, DestroyedBlockServesNextArrayOfSimilarSizeZeroFilled) {
    const uint64_t bytes = 3 * kLargeBlockBytes + 123;
    void* first = nullptr;
    {
        ArrayPtr a = bytesArray(bytes);
        first = a->get_real_data();
        std::memset(first, 0xAB, bytes);
        EXPECT_EQ(blockCacheStats().liveBlocks, 1u);
    }
    EXPECT_EQ(blockCacheStats().cachedBlocks, 1u);
    const uint64_t reusedBefore = blockCacheStats().reused;

    // A little smaller still fits the block; createArray zero-fills it again.
    ArrayPtr b = bytesArray(bytes - 1000);
    EXPECT_EQ(b->get_real_data(), first);
    EXPECT_EQ(blockCacheStats().reused, reusedBefore + 1);
    EXPECT_EQ(blockCacheStats().cachedBlocks, 0u);
    const auto* data = static_cast<const unsigned char*>(b->get_real_data());
    std::vector<unsigned char> zeros(bytes - 1000, 0);
    EXPECT_EQ(std::memcmp(data, zeros.data(), zeros.size()), 0);
}

// A module's large scratch (an index table for a long output) is reused the
// same way, so repeated calls do not fault in its pages each time.
TEST_F(BlockCacheTest, FreedLargeOvMallocBlockServesTheNextOne) {
    const size_t blocksBefore = standalone::liveBlockCount();
    void* first = ovMalloc(2 * kLargeBlockBytes);
    std::memset(first, 0xCD, 2 * kLargeBlockBytes);
    EXPECT_EQ(blockCacheStats().liveBlocks, 1u);
    ovFree(first);
    EXPECT_EQ(blockCacheStats().cachedBlocks, 1u);
    const uint64_t reusedBefore = blockCacheStats().reused;

    void* second = ovMalloc(2 * kLargeBlockBytes - 64);
    EXPECT_EQ(second, first);
    EXPECT_EQ(blockCacheStats().reused, reusedBefore + 1);
    ovFree(second);
    EXPECT_EQ(standalone::liveBlockCount(), blocksBefore);
}

// A call whose output and index table are each below 128 KiB but together
// above it (2160 x 16 single halved with 10 taps) reuses both blocks: from
// the C library's heap, whose top it gives back at 128 KiB free, they were
// faulted in again on every call.
TEST_F(BlockCacheTest, OutputAndIndexTableOfAMidSizedCallAreReused) {
    constexpr uint64_t kOutputBytes = 1080 * 16 * 4, kTableBytes = 1080 * 10 * 8;
    const void* output = nullptr;
    const void* table = nullptr;
    const uint64_t reusedBefore = blockCacheStats().reused;
    for (int call = 0; call < 3; ++call) {
        ArrayPtr out = untouchedArray(kOutputBytes);
        void* indexTable = ovMalloc(kTableBytes);
        if (call > 0) {
            EXPECT_EQ(out->get_real_data(), output) << "call " << call;
            EXPECT_EQ(indexTable, table) << "call " << call;
        }
        output = out->get_real_data();
        table = indexTable;
        ovFree(indexTable);
    }
    EXPECT_EQ(blockCacheStats().reused, reusedBefore + 4);
}

TEST_F(BlockCacheTest, BlockTooSmallOrFarTooLargeIsNotReused) {
    void* cachedBlock = nullptr;
    {
        ArrayPtr a = untouchedArray(4 * kLargeBlockBytes);
        cachedBlock = a->get_real_data();
    }
    struct Case {
        uint64_t bytes;
        bool reuses;
    };
    const Case cases[] = {
        {4 * kLargeBlockBytes + 1, false},  // needs one page more
        {2 * kLargeBlockBytes, false},      // would waste half the block
        {kLargeBlockBytes / 2, false},      // small: never from the cache
        {4 * kLargeBlockBytes - kLargeBlockBytes / 2, true},
    };
    for (const Case& c : cases) {
        ArrayPtr b = untouchedArray(c.bytes);
        EXPECT_EQ(b->get_real_data() == cachedBlock, c.reuses) << c.bytes;
    }
}

TEST_F(BlockCacheTest, CacheStaysWithinItsBounds) {
    {
        std::vector<ArrayPtr> arrays;
        for (size_t i = 0; i < standalone::kMaxCachedBlocks + 4; ++i) {
            arrays.push_back(untouchedArray((i + 1) * kLargeBlockBytes));
        }
    }
    EXPECT_EQ(blockCacheStats().cachedBlocks, standalone::kMaxCachedBlocks);

    // Blocks of 400 MiB: only two fit in the byte bound.
    {
        std::vector<ArrayPtr> arrays;
        for (int i = 0; i < 3; ++i) arrays.push_back(untouchedArray(uint64_t{400} << 20));
    }
    EXPECT_LE(blockCacheStats().cachedBytes, standalone::kMaxCachedBytes);
    EXPECT_GE(blockCacheStats().cachedBytes, uint64_t{800} << 20);

    // A block beyond the byte bound is never kept, and evicts nothing.
    const size_t cachedBefore = blockCacheStats().cachedBlocks;
    { ArrayPtr huge = untouchedArray(standalone::kMaxCachedBytes + kLargeBlockBytes); }
    EXPECT_EQ(blockCacheStats().cachedBlocks, cachedBefore);
}

TEST_F(BlockCacheTest, ReuseOffReleasesCacheAndKeepsNothing) {
    { ArrayPtr a = untouchedArray(2 * kLargeBlockBytes); }
    EXPECT_EQ(blockCacheStats().cachedBlocks, 1u);

    standalone::LargeBlockPolicy policy;
    policy.reuse = false;
    standalone::setLargeBlockPolicy(policy);
    EXPECT_EQ(blockCacheStats().cachedBlocks, 0u);
    { ArrayPtr a = untouchedArray(2 * kLargeBlockBytes); }
    EXPECT_EQ(blockCacheStats().cachedBlocks, 0u);
    EXPECT_EQ(blockCacheStats().cachedBytes, 0u);
}

TEST_F(BlockCacheTest, ThreadsCreatingAndDestroyingLargeArraysKeepCountsExact) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < 50; ++i) {
                ArrayPtr a = bytesArray(kLargeBlockBytes + static_cast<uint64_t>((t * 7 + i) % 5) * 4096);
                static_cast<unsigned char*>(a->get_real_data())[0] = static_cast<unsigned char>(t);
                ArrayPtr small = bytesArray(100);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    const auto stats = blockCacheStats();
    EXPECT_EQ(stats.liveBlocks, 0u);
    EXPECT_LE(stats.cachedBlocks, standalone::kMaxCachedBlocks);
    EXPECT_GT(stats.reused, 0u);
}

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer still sees a destroyed large array and the end of a live one.
TEST_F(BlockCacheTest, AddressSanitizerReportsUseAfterDestroyAndOverrun) {
    const uint64_t bytes = 2 * kLargeBlockBytes + 8;
    EXPECT_DEATH(
        {
            volatile unsigned char* data = nullptr;
            {
                ArrayPtr a = bytesArray(bytes);
                data = static_cast<unsigned char*>(a->get_real_data());
            }
            (void)data[16];
        },
        "use-after-poison");
    EXPECT_DEATH(
        {
            ArrayPtr a = bytesArray(bytes);
            (void)static_cast<volatile unsigned char*>(a->get_real_data())[bytes];
        },
        "use-after-poison");
}
#endif

}  // namespace
