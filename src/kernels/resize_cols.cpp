#include "resize_cols.h"

#include <algorithm>
#include <memory>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>

#include "byte_estimates.h"
#include "column_dots.h"
#include "element_types.h"
#include "kernel_dispatch.h"
#include "kept_tables.h"

namespace resizedim {

namespace {

// The vector kernels' tables (see ColsJob): consecutiveTaps, firstRows and
// periodicAhead, and the tiles' chunkWindows for a tile of at most maxRows
// rows (the column plan, where there is one, needs only the first two).
struct PositionRows {
    std::vector<uint8_t> consecutive;    // consecutiveTaps
    std::vector<uint64_t> first;         // firstRows
    std::vector<uint8_t> periodicAhead;  // periodicAhead
};

// Positions are shared out in tasks: on a tall image the index table is as
// large as the weights, and walked on the calling thread it made a
// 100000 x 16 call at 15 threads take 1.11 times the time. Each position's
// entries depend on its own indices, and on its weights and those two
// positions before; the runs of repeated weights are then counted back from
// the end.
PositionRows positionRows(uint64_t outLength, uint64_t taps, const uint64_t* indexTable, const double* weights) {
    PositionRows rows{std::vector<uint8_t>(outLength, 0), std::vector<uint64_t>(outLength, 0),
                      std::vector<uint8_t>(outLength, 0)};
    if (taps == 0) return rows;
    std::vector<uint8_t> repeats(outLength, 0);  // position i's weights are those of i − 2
    constexpr uint64_t kPositionsPerTask = 2048;
    tbb::parallel_for(tbb::blocked_range<uint64_t>(0, outLength, kPositionsPerTask),
                      [&](const tbb::blocked_range<uint64_t>& range) {
                          for (uint64_t i = range.begin(); i != range.end(); ++i) {
                              const uint64_t* idx = indexTable + i * taps;
                              uint64_t t = 1;
                              while (t < taps && idx[t] == idx[0] + t) ++t;
                              rows.consecutive[i] = t == taps ? 1 : 0;
                              rows.first[i] = idx[0];
                              const double* w = weights + i * taps;
                              repeats[i] = i >= 2 && std::memcmp(w, w - 2 * taps, taps * sizeof(double)) == 0;
                          }
                      });
    for (uint64_t i = outLength; i-- > 0;) {
        const uint64_t ahead = i + 2 >= outLength ? outLength - i
                               : repeats[i + 2] != 0 ? rows.periodicAhead[i + 1] + uint64_t{1}
                                                     : 2;
        rows.periodicAhead[i] = static_cast<uint8_t>(ahead < 255 ? ahead : 255);
    }
    return rows;
}

// Chunks are formed greedily: a chunk takes the next positions while it has
// fewer than kColsOutputChunk and its window still fits the tile; a position
// whose own window does not fit is a chunk alone. A position whose taps
// read consecutive rows spans its first to its last, read from rows.first
// rather than the index table (whose lines a tall image's table walk would
// otherwise fetch again).
std::vector<uint64_t> chunkWindows(uint64_t outLength, uint64_t taps, const uint64_t* indexTable,
                                   const PositionRows& rows, uint64_t maxRows) {
    std::vector<uint64_t> windows;
    if (taps == 0) {
        for (uint64_t i = 0; i < outLength; i += kColsOutputChunk) {
            windows.insert(windows.end(), {i, std::min(outLength, i + kColsOutputChunk), 0, 0});
        }
        return windows;
    }
    const auto window = [&](uint64_t i) {
        if (rows.consecutive[i] != 0) return std::pair<uint64_t, uint64_t>(rows.first[i], rows.first[i] + taps);
        const uint64_t* idx = indexTable + i * taps;
        const auto [lo, hi] = std::minmax_element(idx, idx + taps);
        return std::pair<uint64_t, uint64_t>(*lo, *hi + 1);
    };
    uint64_t i = 0;
    while (i < outLength) {
        const uint64_t first = i;
        auto [lo, hi] = window(i++);
        if (hi - lo <= maxRows) {
            while (i < outLength && i - first < kColsOutputChunk) {
                const auto [plo, phi] = window(i);
                const uint64_t nlo = std::min(lo, plo);
                const uint64_t nhi = std::max(hi, phi);
                if (nhi - nlo > maxRows) break;
                lo = nlo;
                hi = nhi;
                ++i;
            }
        }
        windows.insert(windows.end(), {first, i, lo, hi});
    }
    return windows;
}

// Memory for a plan's weight tables, kept by each calling thread for its next
// call: fresh pages for them took about 80 us of a 0.9 ms W1 call at 15
// threads. A call nested on the same thread (TBB may run another task on a
// thread that waits in a parallel loop) gets memory of its own, and so does
// a table past kMaxKeptBytes, which is not kept.
class TableMemory {
public:
    explicit TableMemory(size_t bytes) {
        Kept& kept = keptHere();
        if (!kept.busy && bytes <= kMaxKeptBytes) {
            if (kept.size < bytes) {
                kept.bytes.reset(new unsigned char[bytes]);
                kept.size = bytes;
            }
            kept.busy = true;
            kept_ = &kept;
            data_ = kept.bytes.get();
        } else {
            own_.reset(new unsigned char[bytes]);
            data_ = own_.get();
        }
    }
    ~TableMemory() {
        if (kept_ != nullptr) kept_->busy = false;
    }
    TableMemory(const TableMemory&) = delete;
    TableMemory& operator=(const TableMemory&) = delete;

    // Makes this thread's kept memory before anything that may hold it:
    // objects of thread storage are destroyed in the reverse order of their
    // making, so a plan that a thread keeps (see KeptTables) then releases
    // the memory at the thread's exit before the memory itself goes.
    static void makeKept() { (void)keptHere(); }

    unsigned char* data() const { return data_; }

private:
    static constexpr size_t kMaxKeptBytes = size_t{16} << 20;
    struct Kept {
        std::unique_ptr<unsigned char[]> bytes;
        size_t size = 0;
        bool busy = false;
    };
    static Kept& keptHere() {
        thread_local Kept kept;
        return kept;
    }
    Kept* kept_ = nullptr;
    std::unique_ptr<unsigned char[]> own_;
    unsigned char* data_ = nullptr;
};

// The plan of column groups (see ColumnGroups) for groups of width lanes, or
// an empty one when some group's tap reads rows 2·width or more apart, or a
// group's window would not fit the buffer: the kernels then transpose tiles.
// Without estimates (their weights and limits null) it has no float weights
// and no shared runs, and serves exact sums only.
struct ColumnPlan {
    std::vector<uint64_t> chunks;
    std::vector<uint64_t> segments;
    std::vector<uint64_t> records;
    std::vector<int32_t> data;
    // The weight tables, both 64-byte aligned in one block, written in full
    // (the float one only with estimates).
    std::unique_ptr<TableMemory> memory;
    float* weights = nullptr;
    double* weightsByTap = nullptr;
    uint64_t stride = 0, expand = 1, split = 1, pad = 0;
    bool windowed = false;
    bool shortColumns = false;

    ColumnGroups view() const {
        if (chunks.empty()) {
            return {nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 1, 1, 0, false, false};
        }
        return {chunks.data(), chunks.size() / 8, segments.data(), records.data(), data.data(), weights,
                weightsByTap, stride, expand, split, pad, windowed, shortColumns};
    }
};

// The phase φ < expand with d[q] = ⌊(φ + split·q) / expand⌋ for every lane, or
// -1 when there is none. expand is 1 or 2, so the division is a shift (a
// division per lane had made this most of the plan's time).
int phaseOf(const uint64_t* d, uint64_t width, uint64_t expand, uint64_t split) {
    const unsigned shift = expand == 2 ? 1 : 0;
    for (uint64_t phase = 0; phase < expand; ++phase) {
        bool all = true;
        for (uint64_t q = 0; q < width && all; ++q) all = d[q] == (phase + split * q) >> shift;
        if (all) return static_cast<int>(phase);
    }
    return -1;
}

// The widest group any path plans (sixteen lanes).
constexpr uint64_t kMaxGroupWidth = 16;

// Whether the taps idx[0 .. taps) read consecutive rows once the rows past
// the column's ends are taken as repeats of its edge rows (tap t reads
// clamp(b + t, 0, inRows − 1), the usual treatment of the edges); b, which
// may lie before the column, at first. A tap strictly inside the column
// fixes b.
bool clampedConsecutive(const uint64_t* idx, uint64_t taps, uint64_t inRows, int64_t* first) {
    uint64_t inside = 0;
    while (inside < taps && (idx[inside] == 0 || idx[inside] + 1 >= inRows)) ++inside;
    if (inside == taps) return false;
    const int64_t b = static_cast<int64_t>(idx[inside]) - static_cast<int64_t>(inside);
    const int64_t last = static_cast<int64_t>(inRows) - 1;
    for (uint64_t t = 0; t < taps; ++t) {
        if (static_cast<uint64_t>(std::clamp<int64_t>(b + static_cast<int64_t>(t), 0, last)) != idx[t]) return false;
    }
    *first = b;
    return true;
}

ColumnPlan columnPlan(uint64_t inRows, uint64_t outLength, uint64_t taps, const uint64_t* indexTable,
                      const double* weights, const float* estimateWeights, const float* limits,
                      const uint8_t* consecutiveTaps, uint64_t width) {
    ColumnPlan plan;
    if (taps == 0 || width == 0 || outLength < width) return plan;
    const uint64_t groups = (outLength + width - 1) / width;
    const auto start = [&](uint64_t g) { return std::min(g * width, outLength - width); };
    // Rows in the plan are the column's plus pad (see ColumnGroups): a
    // clamped position's first row lies at most taps − 1 before the column.
    plan.pad = taps;
    const uint64_t pad = plan.pad;
    // Each group's rows; for groups whose lanes read consecutive rows
    // (consecutive[g]), their first rows relative to the lowest, width per
    // group in offsets; the same with the edges repeated (clamped[g]),
    // their lowest first row plus pad in clampedFirst.
    std::vector<uint64_t> groupLo(groups), groupHi(groups), first(groups), offsets(groups * width);
    std::vector<uint64_t> clampedFirst(groups), clampedOffsets(groups * width);
    std::vector<uint8_t> consecutive(groups, 0), clamped(groups, 0);
    std::vector<uint8_t> unfit(groups, 0);  // a tap's lanes, or the window, too far apart
    // Whether a group's estimate weights and limits, and its double weights,
    // have the bits of the group before's (a fixed ratio gives every group
    // the same).
    std::vector<uint8_t> likePrevious(groups, 0);       // the estimates' weights and limits
    std::vector<uint8_t> likePreviousExact(groups, 0);  // the double weights
    const auto sameBits = [](const auto* a, const auto* b, uint64_t n) {
        return std::memcmp(a, b, n * sizeof(*a)) == 0;
    };
    // Both weight tables tap-major, each tap's row starting on a 64-byte line,
    // filled in the same pass over the groups (a pass of its own cost about
    // as much again in starting and joining the tasks); a plan refused after
    // it leaves them unused.
    plan.stride = (outLength + 15) / 16 * 16;
    const uint64_t stride = plan.stride;
    const size_t floatBytes = (taps * stride * sizeof(float) + 63) / 64 * 64;
    plan.memory = std::make_unique<TableMemory>(floatBytes + taps * stride * sizeof(double) + 64);
    unsigned char* base = plan.memory->data();
    while (reinterpret_cast<uintptr_t>(base) % 64 != 0) ++base;
    float* w = reinterpret_cast<float*>(base);
    double* wd = reinterpret_cast<double*>(base + floatBytes);
    plan.weights = estimateWeights != nullptr ? w : nullptr;
    plan.weightsByTap = wd;
    // Groups are independent; shared out like the estimates' table.
    tbb::parallel_for(tbb::blocked_range<uint64_t>(0, groups, 4), [&](const tbb::blocked_range<uint64_t>& range) {
        for (uint64_t g = range.begin(); g != range.end(); ++g) {
            // Positions [g·width, (g + 1)·width) of the tables, the last
            // group's up to the stride; positions past the last are padding.
            const uint64_t fillEnd = g + 1 == groups ? stride : std::min(stride, (g + 1) * width);
            for (uint64_t t = 0; t < taps; ++t) {  // tap by tap: each a contiguous row
                for (uint64_t p = g * width; p < fillEnd; ++p) {
                    if (estimateWeights != nullptr) {
                        w[t * stride + p] = p < outLength ? estimateWeights[t * outLength + p] : 0.0f;
                    }
                    wd[t * stride + p] = p < outLength ? weights[p * taps + t] : 0.0;
                }
            }
            const uint64_t i = start(g);
            uint64_t lo = UINT64_MAX, hi = 0;
            for (uint64_t t = 0; t < taps; ++t) {
                uint64_t tapLo = UINT64_MAX, tapHi = 0;
                for (uint64_t q = 0; q < width; ++q) {
                    const uint64_t row = indexTable[(i + q) * taps + t];
                    tapLo = std::min(tapLo, row);
                    tapHi = std::max(tapHi, row);
                }
                if (tapHi - tapLo >= 2 * width) unfit[g] = 1;
                if (t == 0) first[g] = tapLo;  // the lowest first row
                lo = std::min(lo, tapLo);
                hi = std::max(hi, tapHi + 1);
            }
            if (hi - lo > kColumnWindowRows) unfit[g] = 1;
            groupLo[g] = lo;
            groupHi[g] = hi;
            if (std::all_of(consecutiveTaps + i, consecutiveTaps + i + width, [](uint8_t c) { return c != 0; })) {
                consecutive[g] = 1;
                for (uint64_t q = 0; q < width; ++q) offsets[g * width + q] = indexTable[(i + q) * taps] - first[g];
            }
            {
                int64_t lanesFirst[kMaxGroupWidth] = {};
                bool all = width <= kMaxGroupWidth;
                for (uint64_t q = 0; q < width && all; ++q) {
                    all = clampedConsecutive(indexTable + (i + q) * taps, taps, inRows, &lanesFirst[q]);
                }
                if (all) {
                    const int64_t lowest = *std::min_element(lanesFirst, lanesFirst + width);
                    clamped[g] = 1;
                    clampedFirst[g] = static_cast<uint64_t>(lowest + static_cast<int64_t>(pad));
                    for (uint64_t q = 0; q < width; ++q) {
                        clampedOffsets[g * width + q] = static_cast<uint64_t>(lanesFirst[q] - lowest);
                    }
                }
            }
            if (g > 0 && limits != nullptr) {
                const uint64_t before = start(g - 1);
                bool like = sameBits(limits + i, limits + before, width);
                for (uint64_t t = 0; t < taps && like; ++t) {
                    const float* row = estimateWeights + t * outLength;
                    like = sameBits(row + i, row + before, width);
                }
                likePrevious[g] = like ? 1 : 0;
            }
            if (g > 0) {  // the caller's weights, whose positions' rows lie one after another
                likePreviousExact[g] = sameBits(weights + i * taps, weights + start(g - 1) * taps, width * taps);
            }
        }
    });
    if (std::find(unfit.begin(), unfit.end(), 1) != unfit.end()) return ColumnPlan{};
    // The phased layout that serves the most groups: the rows as they are,
    // every other row (2:1), or each row twice (1:2). A phased group reads
    // its rows with the edges repeated (the edge groups of a resampling
    // then join the runs); any other group reads the column's own rows.
    const std::pair<uint64_t, uint64_t> layouts[] = {{1, 1}, {1, 2}, {2, 1}};
    uint64_t best = 0;
    for (const auto& layout : layouts) {
        const uint64_t expand = layout.first, split = layout.second;
        uint64_t served = 0;
        for (uint64_t g = 0; g < groups; ++g) {
            served += clamped[g] != 0 && phaseOf(&clampedOffsets[g * width], width, expand, split) >= 0 ? 1 : 0;
        }
        if (served > best) {
            best = served;
            plan.expand = expand;
            plan.split = split;
        }
    }
    // Each group's phase (-1: not phased) and window, in the plan's rows.
    std::vector<int> phase(groups);
    for (uint64_t g = 0; g < groups; ++g) {
        phase[g] = clamped[g] == 0 ? -1 : phaseOf(&clampedOffsets[g * width], width, plan.expand, plan.split);
        if (phase[g] >= 0) {
            const uint64_t* d = &clampedOffsets[g * width];
            groupLo[g] = clampedFirst[g];
            groupHi[g] = clampedFirst[g] + *std::max_element(d, d + width) + taps;
        } else {
            groupLo[g] += pad;
            groupHi[g] += pad;
        }
        if (groupHi[g] - groupLo[g] > kColumnWindowRows) return ColumnPlan{};
    }
    // Chunks: consecutive groups while their window fits the buffer (long
    // chunks leave fewer groups at their ends to be computed alone), the
    // whole column where it fits kWholeColumnRows.
    const uint64_t columnLo = *std::min_element(groupLo.begin(), groupLo.end());
    const uint64_t columnHi = *std::max_element(groupHi.begin(), groupHi.end());
    const uint64_t window = columnHi - columnLo <= kWholeColumnRows ? kWholeColumnRows : kColumnWindowRows;
    plan.records.resize(groups);
    for (uint64_t g0 = 0; g0 < groups;) {
        uint64_t lo = groupLo[g0], hi = groupHi[g0];
        uint64_t g1 = g0 + 1;
        while (g1 < groups) {
            const uint64_t nlo = std::min(lo, groupLo[g1]), nhi = std::max(hi, groupHi[g1]);
            if (nhi - nlo > window) break;
            lo = nlo;
            hi = nhi;
            ++g1;
        }
        uint64_t plainLo = hi, plainHi = lo;  // the rows the plain groups read
        for (uint64_t g = g0; g < g1; ++g) {
            const uint64_t i = start(g);
            plan.records[g] = plan.data.size();
            if (phase[g] >= 0) {
                plan.data.push_back(2);
                plan.data.push_back(static_cast<int32_t>(plan.expand * (clampedFirst[g] - lo) +
                                                         static_cast<uint64_t>(phase[g])));
                continue;
            }
            plainLo = std::min(plainLo, groupLo[g]);
            plainHi = std::max(plainHi, groupHi[g]);
            if (consecutive[g] != 0) {
                plan.data.push_back(0);
                plan.data.push_back(static_cast<int32_t>(first[g] + pad - lo));
                const uint64_t* d = &offsets[g * width];
                for (uint64_t q = 0; q < width; ++q) plan.data.push_back(static_cast<int32_t>(d[q]));
                continue;
            }
            plan.data.push_back(1);
            const size_t bases = plan.data.size();
            plan.data.resize(bases + taps);
            for (uint64_t t = 0; t < taps; ++t) {
                uint64_t tapLo = UINT64_MAX;
                for (uint64_t q = 0; q < width; ++q) tapLo = std::min(tapLo, indexTable[(i + q) * taps + t]);
                plan.data[bases + t] = static_cast<int32_t>(tapLo + pad - lo);
                for (uint64_t q = 0; q < width; ++q) {
                    plan.data.push_back(static_cast<int32_t>(indexTable[(i + q) * taps + t] - tapLo));
                }
            }
        }
        // Segments: runs of phased groups at whole group positions whose
        // first elements step by split·width, and groups alone.
        const uint64_t s0 = plan.segments.size() / 3;
        const auto phased = [&](uint64_t g) {
            return plan.data[plan.records[g]] == 2 && start(g) == g * width;
        };
        for (uint64_t g = g0; g < g1;) {
            if (!phased(g)) {
                plan.segments.insert(plan.segments.end(), {g, 0, 0});
                ++g;
                continue;
            }
            const int32_t k = plan.data[plan.records[g] + 1];
            uint64_t n = 1;
            while (g + n < g1 && phased(g + n) &&
                   plan.data[plan.records[g + n] + 1] == k + static_cast<int32_t>(n * plan.split * width)) {
                ++n;
            }
            // Resampling at a fixed ratio gives every group of the run the
            // same weights (tap by tap, lane by lane), and so the same limits.
            const auto allLike = [&](const std::vector<uint8_t>& like) {
                return std::all_of(like.begin() + static_cast<std::ptrdiff_t>(g + 1),
                                   like.begin() + static_cast<std::ptrdiff_t>(g + n), [](uint8_t l) { return l != 0; });
            };
            const uint64_t shared = (allLike(likePrevious) ? kSegmentSharesEstimates : 0) |
                                    (allLike(likePreviousExact) ? kSegmentSharesWeights : 0);
            plan.segments.insert(plan.segments.end(), {g, n, shared});
            g += n;
        }
        if (plainLo >= plainHi) plainLo = plainHi = lo;
        plan.chunks.insert(plan.chunks.end(), {g0, g1, lo, hi, plainLo, plainHi, s0,
                                               plan.segments.size() / 3});
        g0 = g1;
    }
    return plan;
}

// Whether a call streams its output (see kStreamedOutputBytes): doubles
// only, as the tiles store a column's few elements at a time between the
// other columns' (on W1's shape at 15 threads, 4-byte types took 1.49 times
// the time streamed, doubles 0.93).
template <typename T>
bool streamsColumns(uint64_t outputBytes, uint64_t streamFromBytes) {
    return sizeof(T) == 8 && outputBytes >= streamFromBytes;
}

// Calls with up to this many columns take the plain loop, which reads the
// weights and the index table once per column and needs no tables of its
// own, wherever the vector paths' tables would be made for that call alone:
// each position's rows and the tiles' windows are passes over tables as
// large as the weights, which a few columns do not repay. Every call of a
// tall image whose tables are too large to keep is such a call (see
// KeptTables): on one thread 1000000 x 1 took 0.46 to 0.50 of the time on
// the plain loop, 250000 x 2 single 0.55, 250000 x 4 and 1000000 x 4 uint8
// 0.72 to 0.80, and at 15 threads 1000000 x 1 double 0.50, 1000000 x 4
// single 0.61, 250000 x 4 double 0.72; from 8 columns the vector paths were
// as fast or faster (1000000 x 8 int16 1.46 times the time on the plain
// loop, 250000 x 16 uint8 at 15 threads 1.11). So is the first of calls
// that keep their tables, whose repeat makes them in full: made once on one
// thread, 100000 x 1 uint8 took 0.39 of the time, 20000 x 1 single 0.46,
// 100000 x 4 single 0.74, 2160 x 4 uint8 0.82.
constexpr uint64_t kMaxPlainLoopColumns = 4;

// 1-byte estimates go along the columns for ranges of any length where the
// plan keeps the length (1:1) or its columns are long. Short columns, fewer
// than kMinPlannedGroups groups of outputs at 2:1 or
// kMinPlannedEnlargedGroups at 1:2, take the tiles in ranges of more than
// half a group of columns (ColumnGroups::shortColumns), whose last columns
// go as the tiles' rests do. A short column leaves the plan's work per
// column (laying out its rows, starting its runs) to few groups, where a
// tile shares it among all its columns. On AVX-512 (groups of 16), one
// thread, 2:1 with 10 taps: 32 x 3840 x 3 took 0.24 of the time,
// 64 x 3840 x 3 int8 0.38, 128 x 1024 x 3 0.50, 720 x 1280 x 3 0.92,
// 512 x 512 x 3 0.85 to 0.89, 256 x 256 x 3 (ranges of 9 to 15 columns, a
// padded group each) 0.76; 1:2 with 6 taps from 16 and 64 rows 0.32 and
// 0.49. At 15 threads, 2:1 32 x 3840 x 3 0.54 to 0.62, 128 x 3840 x 3 0.83
// to 0.88, 720 x 1280 x 3 1.00; 1:2 from 32 and 64 rows 0.78 to 0.86. Past
// these lengths the tiles lost: on 2160-row columns (W1) 1.3 times the time
// on one thread, 1:2 from 200 rows 1.03 to 1.07 at 15 threads (0.81 on
// one), and 1:1 1.14 to 1.2 at 15 threads from 64 to 400 rows (1.4 on one
// thread at 32); so did ranges from 3 columns (the narrower path's tiles):
// 64 x 64 x 3 1.12, 512 x 512 1.09. On AVX2 (groups of 8, run on the same
// machine) 32 x 3840 x 3 took 0.36 of the time on one thread and 0.58 to
// 0.60 at 15, 128 x 1024 x 3 0.71, 1:2 from 64 rows 0.85, but
// 720 x 1280 x 3 (45 groups) 1.02 to 1.04.
constexpr uint64_t kMinPlannedGroups = 32;
constexpr uint64_t kMinPlannedEnlargedGroups = 16;
bool columnsAreShort(const ColumnPlan& plan, uint64_t outLength, uint64_t groupWidth) {
    if (plan.split == 2) return outLength < kMinPlannedGroups * groupWidth;
    return plan.expand == 2 && outLength < kMinPlannedEnlargedGroups * groupWidth;
}

// A call's tables (see ColsPath): all that its weights and indices decide.
struct ColsTables {
    EstimateTable estimates;
    PositionRows rows;
    std::vector<uint64_t> windows;
    ColumnPlan plan;
    ColumnDotsTable dots;
    bool tilesEstimate;  // whether the tiles, if they run, take the estimates
    bool lean;           // made for one call: no plan that only kept tables pay for
    bool plainLoop;      // made for one call of few columns: none, the plain loop runs
};

// The tables for kernels of the given tile and group widths (0: none). Each
// position's weights serve every column; along the column groups estimates
// pay from far fewer columns than in the tiles, and, for a call that repeats
// the one before (see KeptTables), from any number.
template <typename T>
ColsTables colsTables(uint64_t tileWidth, uint64_t groupWidth, uint64_t inRows, uint64_t columns,
                      uint64_t outLength, const double* weights, uint64_t taps, const uint64_t* indexTable,
                      bool repeated, bool dotProducts) {
    if (tileWidth != 0 && !repeated && columns <= kMaxPlainLoopColumns) {
        return ColsTables{EstimateTable::make<T>(weights, taps, outLength, 0), {}, {}, {}, {}, false, true, true};
    }
    const bool groups = tileWidth != 0 && groupWidth != 0;
    const uint64_t groupSharers = repeated ? 1 : kMinColumnGroupSharers;
    EstimateTable estimates = EstimateTable::make<T>(weights, taps, outLength, tileWidth != 0 ? columns : 0,
                                                     groups ? groupSharers : kMinEstimateSharers);
    PositionRows rows;
    std::vector<uint64_t> windows;
    ColumnPlan plan;
    if (tileWidth != 0) {
        rows = positionRows(outLength, taps, indexTable, weights);
        // 1-byte estimates take their lanes along each column where the
        // path and the plan allow; without estimates, the plan serves the
        // columns a range computes alone (see the kernels), and pays from as
        // many columns as the estimates (made for one call on a 100000 x 4
        // image in single precision it took three times as long as the
        // columns; kept, it took half the tiles' time on 8 columns).
        const bool alone = columns >= groupSharers;
        if (groups && (estimates.view().weights != nullptr || alone)) {
            plan = columnPlan(inRows, outLength, taps, indexTable, weights, estimates.view().weights,
                              estimates.view().limits, rows.consecutive.data(), groupWidth);
            // With estimates, a plan whose groups mostly read through lane
            // permutations leaves whole groups of columns to the tiles: at
            // 2160 to 1500 rows on one thread they took 0.36 of its time.
            // Such a plan serves a range's last one or two columns only
            // (see the kernels).
            uint64_t phased = 0;
            for (const uint64_t record : plan.records) phased += plan.data[record] == 2 ? 1 : 0;
            plan.windowed = phased * 2 < plan.records.size();
            plan.shortColumns = columnsAreShort(plan, outLength, groupWidth);
        }
        // The tiles run unless every range goes along the columns (with
        // estimates, at the fixed ratios, on columns that are not short).
        if (plan.view().chunks == nullptr || estimates.view().weights == nullptr || plan.windowed ||
            plan.shortColumns) {
            windows = chunkWindows(outLength, taps, indexTable, rows, kColsTileDoubles / tileWidth);
        }
    }
    // Bytes by dot products where the kernel takes them and the estimates
    // pay.
    ColumnDotsTable dots;
    if constexpr (sizeof(T) == 1) {
        if (dotProducts && estimates.view().weights != nullptr) {
            dots = ColumnDotsTable::make(inRows, outLength, taps, indexTable, weights);
        }
    }
    // A plan refused leaves the tiles, whose estimates pay only from
    // kMinEstimateSharers columns.
    const bool tilesEstimate = plan.view().chunks != nullptr || columns >= kMinEstimateSharers;
    const bool lean = groups && !repeated && columns < kMinColumnGroupSharers;
    return ColsTables{std::move(estimates), std::move(rows), std::move(windows), std::move(plan),
                      std::move(dots), tilesEstimate, lean, false};
}

// Calls with up to this many weights keep their tables (see KeptTables). A
// tall image along its length has as many weights as a large one but few
// columns, so that a range is often one column, which only the column plan
// serves at full width, and the plan pays for few columns only when kept:
// repeated calls on 100000 x 33 uint8 took 0.16 to 0.18 of the time kept (the
// limit had been 2^18 weights, and 50000 outputs of 10 taps are 500000),
// 100000 x 16 double 0.39 and 100000 x 3 int16 0.34 on one thread,
// 100000 x 33 uint8 0.44 and 100000 x 16 single 0.58 to 0.73 at 15 threads.
// A call with 2^20 weights keeps about 34 MiB on its thread.
constexpr uint64_t kMaxKeptColsEntries = uint64_t{1} << 20;

// What a call's tables depend on besides its weights and indices: the
// element type's class, the kernel's widths, the column's length, the
// column counts at which estimates start to pay and whether the kernel takes
// dot products.
template <typename T>
TableKey colsTableKey(uint64_t tileWidth, uint64_t groupWidth, uint64_t inRows, uint64_t columns,
                      uint64_t outLength, uint64_t taps, bool dotProducts) {
    const uint64_t sharers = (columns >= kMinColumnGroupSharers ? 1u : 0u) |
                             (columns >= kMinEstimateSharers ? 2u : 0u);
    return {tableTypeClass<T>(), tileWidth, groupWidth, inRows, outLength, taps, sharers, dotProducts ? 1u : 0u};
}

}  // namespace

template <typename T>
void runResizeColsWithKernel(ColsKernel<T, T> kernel, uint64_t tileWidth, uint64_t groupWidth, const T* input,
                             uint64_t inRows, uint64_t inCols, uint64_t planes, T* output,
                             uint64_t outLength, const double* weights, uint64_t taps,
                             const uint64_t* indexTable, uint64_t streamFromBytes, bool dotProducts) {
    const uint64_t columns = inCols * planes;
    if (columns == 0 || outLength == 0) return;
    const auto make = [&](bool repeated) {
        return colsTables<T>(tileWidth, groupWidth, inRows, columns, outLength, weights, taps, indexTable,
                             repeated, dotProducts);
    };
    const auto run = [&](const ColsTables& tables) {
        const bool tiles = tileWidth != 0 && !tables.plainLoop;
        const ColsPath<T, T> colsPath{tables.plainLoop ? colsKernel<T, T>(KernelPath::Scalar) : kernel,
                                      tiles ? tables.windows.data() : nullptr,
                                      tiles ? tables.rows.consecutive.data() : nullptr,
                                      tiles ? tables.rows.first.data() : nullptr,
                                      tiles ? tables.rows.periodicAhead.data() : nullptr,
                                      tables.tilesEstimate ? tables.estimates.view()
                                                           : ByteEstimates{nullptr, nullptr, nullptr, false},
                                      tables.plan.view(),
                                      streamsColumns<T>(columns * outLength * sizeof(T), streamFromBytes),
                                      columns * inRows * sizeof(T) >= std::min(streamFromBytes, kFetchedInputBytes),
                                      tables.plainLoop ? ColumnDots{} : tables.dots.view()};
        const ResizeCols<T, T> body(input, inRows, output, outLength, weights, taps, indexTable, colsPath);
        tbb::parallel_for(tbb::blocked_range<size_t>(0, columns, 1), body, tbb::auto_partitioner());
    };
    TableMemory::makeKept();
    KeptTables<ColsTables, kMaxKeptColsEntries>::with(
        colsTableKey<T>(tileWidth, groupWidth, inRows, columns, outLength, taps, dotProducts), weights, indexTable,
        outLength * taps, make, run);
}

template <typename T>
void runResizeColsOnPath(KernelPath path, const T* input, uint64_t inRows, uint64_t inCols,
                         uint64_t planes, T* output, uint64_t outLength, const double* weights,
                         uint64_t taps, const uint64_t* indexTable, uint64_t streamFromBytes) {
    runResizeColsWithKernel(colsKernel<T, T>(path), colsTileWidth(path), colsGroupWidth(path), input, inRows, inCols,
                            planes, output, outLength, weights, taps, indexTable, streamFromBytes,
                            path == KernelPath::Avx512Vnni);
}

template <typename T>
void runResizeCols(const T* input, uint64_t inRows, uint64_t inCols, uint64_t planes, T* output,
                   uint64_t outLength, const double* weights, uint64_t taps,
                   const uint64_t* indexTable) {
    runResizeColsOnPath(selectedKernelPath(), input, inRows, inCols, planes, output, outLength,
                        weights, taps, indexTable);
}

#define RESIZEDIM_INSTANTIATE(T)                                                             \
    template void runResizeCols<T>(const T*, uint64_t, uint64_t, uint64_t, T*, uint64_t,      \
                                   const double*, uint64_t, const uint64_t*);                 \
    template void runResizeColsWithKernel<T>(ColsKernel<T, T>, uint64_t, uint64_t, const T*, uint64_t, \
                                             uint64_t, uint64_t, T*, uint64_t,               \
                                             const double*, uint64_t, const uint64_t*, uint64_t, bool); \
    template void runResizeColsOnPath<T>(KernelPath, const T*, uint64_t, uint64_t, uint64_t, \
                                         T*, uint64_t, const double*, uint64_t,              \
                                         const uint64_t*, uint64_t);
RESIZEDIM_FOR_EACH_ELEMENT_TYPE(RESIZEDIM_INSTANTIATE)
#undef RESIZEDIM_INSTANTIATE

}  // namespace resizedim
