// A check over a large count of entries shared out in parallel tasks, for
// the per-call work that walks a call's whole index table or weights on the
// calling thread (converting the indices, comparing kept tables).
#ifndef RESIZEDIM_KERNELS_TASK_CHECKS_H
#define RESIZEDIM_KERNELS_TASK_CHECKS_H

#include <cstdint>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>

namespace resizedim {

// Counts of at least kSharedCheckEntries entries are worth the tasks.
constexpr uint64_t kSharedCheckEntries = uint64_t{1} << 16;

// Runs check(begin, end) -> bool over [0, count) in tasks of at least
// kEntriesPerCheckTask entries, at most kMaxCheckTasks of them, and returns
// whether every task's check passed. Each task writes its result into a flag
// of its own (no lock, no atomic), read by the calling thread after the
// loop; every task runs to its end.
constexpr uint64_t kEntriesPerCheckTask = uint64_t{1} << 15;
constexpr uint64_t kMaxCheckTasks = 256;

template <typename Check>
bool allTasksPass(uint64_t count, const Check& check) {
    uint64_t perTask = (count + kMaxCheckTasks - 1) / kMaxCheckTasks;
    perTask = perTask < kEntriesPerCheckTask ? kEntriesPerCheckTask : perTask;
    const uint64_t tasks = (count + perTask - 1) / perTask;
    bool passed[kMaxCheckTasks];
    tbb::parallel_for(
        tbb::blocked_range<uint64_t>(0, tasks, 1),
        [&](const tbb::blocked_range<uint64_t>& range) {
            for (uint64_t t = range.begin(); t != range.end(); ++t) {
                const uint64_t end = count - t * perTask < perTask ? count : (t + 1) * perTask;
                passed[t] = check(t * perTask, end);
            }
        },
        tbb::simple_partitioner());
    for (uint64_t t = 0; t < tasks; ++t) {
        if (!passed[t]) return false;
    }
    return true;
}

}  // namespace resizedim

#endif
