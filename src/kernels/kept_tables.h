// The tables a driver makes from a call's weights and indices, kept by each
// calling thread for its next call with the same ones.
//
// A host resizing image after image of one size makes the same call each
// time, and the tables (estimate limits, column plan, windows) took about a
// tenth of W1's time on 15 threads and about half of a 512 x 512 image's.
// The next call compares its weights and indices with the kept copies
// byte for byte, so a table is reused only where making it again would give
// the same one. A call nested on the same thread (TBB may run another task on
// a thread that waits in a parallel loop) makes tables of its own, and so
// does a call with more than MaxEntries weights, whose tables are not kept:
// a kept call costs its thread about 34 bytes per weight (the copies and the
// tables) for as long as the thread lives, and each next call compares 16
// bytes per weight (in parallel tasks from kSharedCheckEntries weights on).
//
// Some tables pay only when kept: made for one call they cost more than
// they save (a column plan for a few columns). A call that repeats the one
// before on its thread makes them: the first call's tables are lean, and
// the second makes them again in full, for itself and the calls after.
#ifndef RESIZEDIM_KERNELS_KEPT_TABLES_H
#define RESIZEDIM_KERNELS_KEPT_TABLES_H

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <type_traits>
#include <vector>

#include "task_checks.h"

namespace resizedim {

// Everything besides the weights and indices that the tables depend on.
using TableKey = std::array<uint64_t, 8>;

// The properties of an element type that tables depend on (the 1-byte types'
// estimates on the samples' bound).
template <typename T>
constexpr uint64_t tableTypeClass() {
    return sizeof(T) | (std::is_signed_v<T> ? 0x100u : 0u) | (std::is_integral_v<T> ? 0x200u : 0u);
}

template <typename Tables, uint64_t MaxEntries>
class KeptTables {
public:
    // Calls use(tables) with the tables make(repeated) gives for key, the
    // count weights and the count indices: this thread's kept ones where all
    // match. repeated is true for a call that repeats the one before on this
    // thread, whose tables are kept for the calls after; the tables' lean
    // member says that make(true) would give more.
    template <typename Make, typename Use>
    static void with(const TableKey& key, const double* weights, const uint64_t* indices, uint64_t count,
                     Make&& make, Use&& use) {
        Slot& slot = slotHere();
        if (slot.busy || count > MaxEntries) {
            const Tables tables = make(false);
            use(tables);
            return;
        }
        // Busy from here: a call nested in make() or use() keeps out.
        const Busy busy(slot);
        // The tables go first and come last, so that a copy or a make() that
        // throws leaves nothing kept.
        if (!slot.matches(key, weights, indices, count)) {
            slot.tables.reset();
            slot.key = key;
            slot.weights.assign(weights, weights + count);
            slot.indices.assign(indices, indices + count);
            slot.tables.emplace(make(false));
        } else if (slot.tables->lean) {
            slot.tables.reset();
            slot.tables.emplace(make(true));
        }
        use(*slot.tables);
    }

private:
    struct Slot {
        TableKey key{};
        std::vector<double> weights;
        std::vector<uint64_t> indices;
        std::optional<Tables> tables;
        bool busy = false;

        bool matches(const TableKey& k, const double* w, const uint64_t* idx, uint64_t count) const {
            if (!tables.has_value() || key != k || weights.size() != count) return false;
            if (count == 0) return true;  // the copies' storage may be null
            const auto same = [&](uint64_t begin, uint64_t end) {
                return std::memcmp(weights.data() + begin, w + begin, (end - begin) * sizeof(double)) == 0 &&
                       std::memcmp(indices.data() + begin, idx + begin, (end - begin) * sizeof(uint64_t)) == 0;
            };
            // Large tables in parallel tasks: on the calling thread alone the
            // comparison took about three quarters of a 100000 x 16 uint8
            // call (500000 weights) at 15 threads; shared out, 100000 x 16,
            // 100000 x 33 uint8 and 100000 x 4 single took 0.47 to 0.52 of
            // the time, 100 x 40000 along the second dimension 0.59 to 0.66
            // (on one thread 1.00 to 1.03).
            return count < kSharedCheckEntries ? same(0, count) : allTasksPass(count, same);
        }
    };

    // Marks the slot in use for as long as a call reads its tables.
    class Busy {
    public:
        explicit Busy(Slot& slot) : slot_(slot) { slot_.busy = true; }
        ~Busy() { slot_.busy = false; }
        Busy(const Busy&) = delete;
        Busy& operator=(const Busy&) = delete;

    private:
        Slot& slot_;
    };

    static Slot& slotHere() {
        thread_local Slot slot;
        return slot;
    }
};

}  // namespace resizedim

#endif
