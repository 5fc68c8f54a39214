// The memory a batch of files may hold at once when they are resized side by
// side (resizedim resize --out-dir).
#ifndef RESIZEDIM_TOOLS_CLI_MEMORY_BUDGET_H
#define RESIZEDIM_TOOLS_CLI_MEMORY_BUDGET_H

#include <cstdint>
#include <mutex>

namespace cli {

// Each file holds what its resize needs from before its samples are decoded
// until its output is written, and is not started while that does not fit
// beside what the others hold. One asking when nothing is held always gets
// it (a file needing more than the whole is refused before it asks).
class MemoryBudget {
public:
    explicit MemoryBudget(uint64_t total) : total_(total) {}

    uint64_t total() const { return total_; }

    // Holds bytes if they fit beside what is held, or nothing is; returns
    // whether it did.
    bool tryAcquire(uint64_t bytes) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (held_ != 0 && (held_ > total_ || bytes > total_ - held_)) return false;
        held_ += bytes;
        return true;
    }

    // Gives back bytes that tryAcquire held.
    void release(uint64_t bytes) {
        std::lock_guard<std::mutex> lock(mutex_);
        held_ -= bytes;
    }

private:
    const uint64_t total_;
    uint64_t held_ = 0;
    std::mutex mutex_;
};

}  // namespace cli

#endif
