// The memory a batch of files may hold at once when they are resized side by
// side (resizedim resize --out-dir).
#ifndef RESIZEDIM_TOOLS_CLI_MEMORY_BUDGET_H
#define RESIZEDIM_TOOLS_CLI_MEMORY_BUDGET_H

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace cli {

// Each file holds what its resize needs from before its samples are decoded
// until its output is written, and is not started while that does not fit
// beside what the others hold. A file that would need more than the whole is refused
// before it asks, and one asking when nothing is held never waits, so every
// wait ends as the files being resized finish.
class MemoryBudget {
public:
    explicit MemoryBudget(uint64_t total) : total_(total) {}

    uint64_t total() const { return total_; }

    // Waits until bytes fit beside what is held (or nothing is), then holds them.
    void acquire(uint64_t bytes) {
        std::unique_lock<std::mutex> lock(mutex_);
        room_.wait(lock, [&] { return held_ == 0 || (held_ <= total_ && bytes <= total_ - held_); });
        held_ += bytes;
    }

    // Gives back bytes that acquire held.
    void release(uint64_t bytes) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            held_ -= bytes;
        }
        room_.notify_all();
    }

private:
    const uint64_t total_;
    uint64_t held_ = 0;
    std::mutex mutex_;
    std::condition_variable room_;
};

}  // namespace cli

#endif
