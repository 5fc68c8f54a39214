// The memory budget that a batch of files resized side by side shares.
#include "memory_budget.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace {

// Threads that each hold a share again and again (trying until they get
// it) never hold more than the total between them, all finish, and leave
// nothing held.
TEST(MemoryBudget, HoldersNeverExceedTheTotalAndAllFinish) {
    struct Case {
        uint64_t total, share;
    };
    for (const Case c : {Case{10, 4}, Case{10, 10}, Case{10, 3}}) {
        SCOPED_TRACE(std::to_string(c.share) + " of " + std::to_string(c.total));
        cli::MemoryBudget budget(c.total);
        std::atomic<uint64_t> inUse{0}, most{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t) {
            threads.emplace_back([&] {
                for (int i = 0; i < 300; ++i) {
                    while (!budget.tryAcquire(c.share)) std::this_thread::yield();
                    const uint64_t now = inUse += c.share;
                    uint64_t seen = most.load();
                    while (now > seen && !most.compare_exchange_weak(seen, now)) {
                    }
                    for (int k = 0; k < 20; ++k) std::this_thread::yield();
                    inUse -= c.share;
                    budget.release(c.share);
                }
            });
        }
        for (std::thread& t : threads) t.join();
        EXPECT_LE(most.load(), c.total);
        EXPECT_GE(most.load(), c.share);
        // Nothing is left held: the whole total can be had at once, and then no more.
        EXPECT_TRUE(budget.tryAcquire(c.total));
        EXPECT_FALSE(budget.tryAcquire(1));
        budget.release(c.total);
    }
}

// One who asks while nothing is held gets it, even past the total (the
// caller refuses such a file first; the budget must never refuse every
// file); past the total nothing more is had until it is given back.
TEST(MemoryBudget, ARequestWithNothingHeldIsAlwaysHad) {
    cli::MemoryBudget budget(10);
    EXPECT_TRUE(budget.tryAcquire(25));
    EXPECT_FALSE(budget.tryAcquire(1));
    budget.release(25);
    EXPECT_TRUE(budget.tryAcquire(7));
    EXPECT_TRUE(budget.tryAcquire(3));
    EXPECT_FALSE(budget.tryAcquire(1));
    budget.release(3);
    budget.release(7);
    EXPECT_EQ(budget.total(), 10u);
}

}  // namespace
