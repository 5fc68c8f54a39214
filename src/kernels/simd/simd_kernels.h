// The vector kernels, written once over an instruction-set description.
// Each vector path's translation unit defines resizedim::<path>::Isa, defines
// RESIZEDIM_SIMD_NS as <path> and includes this file, so every function here
// is compiled, and named, once per path.
//
// Isa provides a vector D of kLanes doubles and: zero, set1, mul (operands
// kept in order), mulEitherOrder, add (operands kept in order), load, store;
// widen(const T*) (kLanes consecutive elements, exactly); convertStore(T*, D)
// (kLanes consecutive elements, by convertSample's rules); streamStore(T*, D)
// for the 4- and 8-byte types (the same past the caches, at an address
// aligned to the kLanes elements) and storeFence (orders such stores before
// later ones); transpose(D*)
// (kLanes × kLanes in place); toFloats (kFloatBlock bytes to single
// precision) and toFloats4 (four such blocks). For the 1-byte estimates
// (byte_estimates.h) it provides a vector F of kFloatBlock = 2·kLanes floats
// and fzero, fset1, fload, fstore, fmul, fadd; floats(const T*) (kFloatBlock
// bytes); floatRowsOf (a kFloatBlock × kFloatBlock block of bytes,
// transposed, to floats); a Mask
// with within(F y, F limit) (|y − nearest integer| < limit), both, all; and
// storeRounded (kFloatBlock elements), storeRounded4 (four vectors) and
// storeRoundedColumns (a block transposed back), which round and saturate by
// convertSample's rules; Lanes, made by lanes(const int32_t* d), and
// fwindow(p, lanes), whose lane q is p[d[q]] for d[q] < 2·kFloatBlock;
// widenFloats (an F as two D, exactly); floatPairs (2·kFloatBlock bytes as
// their even and their odd elements) and fdouble (each lane twice), where
// the path defines RESIZEDIM_SIMD_COLUMN_GROUPS (it takes ColumnGroups plans).
// Such a path also takes toFloats, floats and floatPairs of single precision
// and the 16-bit integers, and evenOdd (two D as their even lanes, then
// their odd ones) and twice (each lane of a D twice).
//
// Where F has sixteen lanes (kPairedRuns), Isa also provides finterleave
// (two F's lanes interleaved, as two F), and fevens and fodds (an F's even
// or odd lanes, in each half).
//
// A path may define RESIZEDIM_SIMD_COLUMN_GROUPS: its first-dimension 1-byte
// estimates then take their lanes along each column where the driver's plan
// allows (see ColumnGroups), and so do the columns a range computes alone,
// of every type, exactly.
//
// A path may define RESIZEDIM_SIMD_TIES_APART as a type derived from Isa
// whose rounded, near and storeIntegral4 hold where no trusted estimate is a
// tie: the 1:2 runs along the columns of calls whose estimates are never
// exact then take them.
//
// A path may define RESIZEDIM_SIMD_DOUBLE_STRIPS: its second-dimension
// kernels then widen every type but double into a strip of doubles whatever
// the input's size, not only the 1-byte types into single precision; every
// path takes strips of doubles for every type where the input is past the
// caches.
//
// A path may define RESIZEDIM_SIMD_NARROW_NS as a path of half its width that
// every processor running it also runs: the last columns of a first-dimension
// range, when they fill at most half a group, then go to that path's kernels,
// where a group of half the width costs well under a padded full one.
//
// Every lane is a different output sample: its sum starts at +0.0 and takes
// one rounded product and one rounded addition per tap, in tap order, exactly
// as the scalar path forms it. Products are formed as sample × weight and
// sums as sum + product, the scalar path's operand order, so that even the
// payload of a NaN sum is the same.

#include <type_traits>

#include "exact_division.h"

namespace resizedim {
namespace RESIZEDIM_SIMD_NS {
namespace {

constexpr size_t kLanes = Isa::kLanes;
using D = Isa::D;

// f(std::integral_constant<size_t, n>) for n = min(count, U), count ≥ 1.
template <size_t U, typename Fn>
inline auto withCount(size_t count, Fn&& f) {
    if constexpr (U == 1) {
        return f(std::integral_constant<size_t, 1>{});
    } else {
        if (count >= U) return f(std::integral_constant<size_t, U>{});
        return withCount<U - 1>(count, f);
    }
}

// A hint to fetch the cache lines of [p, p + bytes) ahead of their use. The
// address need not lie in any object: a prefetch never faults.
inline void prefetchBytes(const void* p, uint64_t bytes) {
#if defined(__GNUC__)
    const uintptr_t first = reinterpret_cast<uintptr_t>(p);
    for (uint64_t b = 0; b < bytes; b += 64) __builtin_prefetch(reinterpret_cast<const void*>(first + b));
#else
    (void)p;
    (void)bytes;
#endif
}

// The same for every cache line that [p, p + bytes) touches, for a range
// fetched once: stepping from p leaves out the last line where p is not
// aligned to one (a running address takes it with its next range).
inline void prefetchLines(const void* p, uint64_t bytes) {
    prefetchBytes(p, bytes + (reinterpret_cast<uintptr_t>(p) & 63));
}

// The first n < kLanes elements. Copied element by element over a fixed
// count, which compiles to a few compares, where a memcpy of n bytes would be
// a library call per vector.
template <typename T>
inline D widenPartial(const T* p, size_t n) {
    T buf[kLanes] = {};
    for (size_t k = 0; k < kLanes; ++k) {
        if (k < n) buf[k] = p[k];
    }
    return Isa::widen(buf);
}

template <typename T>
inline void convertStorePartial(T* p, D s, size_t n) {
    T buf[kLanes];
    Isa::convertStore(buf, s);
    for (size_t k = 0; k < kLanes; ++k) {
        if (k < n) p[k] = buf[k];
    }
}

// Types whose output vectors may be stored past the caches: a vector of the
// narrower ones is too short to fill a cache line in few stores.
template <typename T>
constexpr bool kStreamable = sizeof(T) >= 4;

// An output vector of kLanes elements at p, past the caches where the job
// streams its output and p is aligned to the vector.
template <typename T>
inline void storeOutput(T* p, D s, bool stream) {
    if constexpr (kStreamable<T>) {
        if (stream && reinterpret_cast<uintptr_t>(p) % (kLanes * sizeof(T)) == 0) {
            Isa::streamStore(p, s);
            return;
        }
    }
    Isa::convertStore(p, s);
}

// Orders a kernel's streamed stores before its caller's next ones (the
// caller's thread may then signal others that the output is ready).
template <typename T>
inline void endStreamedOutput(bool stream) {
    if constexpr (kStreamable<T>) {
        if (stream) Isa::storeFence();
    }
}

// One tap: sum + sample × weight. A sample of an integer type is never NaN,
// so there the factors may be taken in either order (the result's bits
// cannot differ), which lets the compiler fold the sample's load.
template <typename T>
inline D term(D sum, D sample, D weight) {
    if constexpr (std::is_integral_v<T>) {
        return Isa::add(sum, Isa::mulEitherOrder(sample, weight));
    } else {
        return Isa::add(sum, Isa::mul(sample, weight));
    }
}

// A tile row's lanes as doubles, from a double tile or (for 1-byte types) a
// single-precision one, which holds the samples exactly.
inline D tileLoad(const double* p) { return Isa::load(p); }
inline D tileLoad(const float* p) { return Isa::widen(p); }

// 1-byte types take the single-precision estimates (kHasEstimates) where the
// driver made them.
constexpr size_t kFloatLanes = Isa::kFloatBlock;
static_assert(kFloatLanes == 2 * kLanes, "a float vector spans two double vectors");
using F = Isa::F;

// ---- Second dimension: lanes are consecutive rows of one output column. ----

constexpr size_t kRowVectors = 4;                      // vectors per row chunk
constexpr size_t kRowChunk = kRowVectors * kLanes;     // rows per chunk
// Input bytes per column and strip of the direct path, whose block's input
// columns stay in the second-level cache while its output columns are
// filtered. Against 4 KiB, on W2's shape and one thread, 16 KiB took 0.86 of
// the time on double (two runs), 0.96 to 1.10 on single, 0.91 on int16 and
// 0.98 on uint16, 4096 x 4096 double 0.94, four and fifteen threads 0.94 to
// 1.01; 2 KiB and 1 KiB took 1.06 to 1.19 on one thread.
constexpr size_t kStripBytes = 16384;

template <typename T>
constexpr uint64_t stripRows() {
    const size_t rows = kStripBytes / sizeof(T) / kRowChunk * kRowChunk;
    return rows < kRowChunk ? kRowChunk : rows;
}

// Rows [r, r + V·kLanes) of one output column.
template <typename T, size_t V = kRowVectors>
inline void rowsChunk(const T* plane, const double* w, const uint64_t* idx, uint64_t taps,
                      uint64_t r, T* out, bool stream) {
    D acc[V];
    for (size_t u = 0; u < V; ++u) acc[u] = Isa::zero();
    for (uint64_t t = 0; t < taps; ++t) {
        const D wt = Isa::set1(w[t]);
        const T* src = plane + idx[t] + r;
        for (size_t u = 0; u < V; ++u) acc[u] = term<T>(acc[u], Isa::widen(src + u * kLanes), wt);
    }
    for (size_t u = 0; u < V; ++u) storeOutput(out + r + u * kLanes, acc[u], stream);
}

// Rows [r, r + kLanes) of one output column.
template <typename T>
inline void rowsVector(const T* plane, const double* w, const uint64_t* idx, uint64_t taps,
                       uint64_t r, T* out) {
    D acc = Isa::zero();
    for (uint64_t t = 0; t < taps; ++t) acc = term<T>(acc, Isa::widen(plane + idx[t] + r), Isa::set1(w[t]));
    Isa::convertStore(out + r, acc);
}

// ---- First dimension: lanes are neighbouring columns. ----

constexpr size_t kTileWidth = 2 * kLanes;  // lanes of a tile row, for groups of up to 2 vectors
constexpr uint64_t kMaxTileRows = kColsTileDoubles / kTileWidth;
static_assert(kMaxTileRows >= kLanes, "a tile holds a transposed block of rows");

// Columns [a, a + real) of the range, real ≤ M·kLanes; lanes past real repeat
// the last real column and are not stored. Per chunk of output positions, the
// rows the chunk addresses are widened into a tile, row-major with one lane
// per column; each output position then filters like a second-dimension
// sample, and the sums of kLanes positions are transposed back so each
// column's outputs are stored contiguously.

// Output position i of the group's columns without the tile, for a position
// whose taps span more rows than the tile holds: each tap gathers one element
// per lane straight from the columns.
template <typename T, size_t M>
void colsPositionUntiled(const ColsJob<T, T>& job, const T* const* src, T* const* dst, size_t real,
                         uint64_t i) {
    constexpr size_t G = M * kLanes;
    const uint64_t taps = job.taps;
    const double* w = job.weights + i * taps;
    const uint64_t* idx = job.indexTable + i * taps;
    D acc[M];
    for (size_t m = 0; m < M; ++m) acc[m] = Isa::zero();
    for (uint64_t t = 0; t < taps; ++t) {
        T samples[G];
        for (size_t l = 0; l < G; ++l) samples[l] = src[l][idx[t]];
        const D wt = Isa::set1(w[t]);
        for (size_t m = 0; m < M; ++m) acc[m] = term<T>(acc[m], Isa::widen(samples + m * kLanes), wt);
    }
    for (size_t m = 0; m < M; ++m) {
        T out[kLanes];
        Isa::convertStore(out, acc[m]);
        for (size_t l = 0; l < kLanes && m * kLanes + l < real; ++l) dst[m * kLanes + l][i] = out[l];
    }
}

// Rows [r, r + n) of the group's columns, n ≤ kLanes, widened and
// transposed into tile rows [r - lo, r - lo + n).
template <typename T, size_t M>
inline void widenRows(const T* const* src, uint64_t r, uint64_t lo, size_t n, double* tile) {
    for (size_t m = 0; m < M; ++m) {
        D v[kLanes];
        if (n == kLanes) {
            for (size_t l = 0; l < kLanes; ++l) v[l] = Isa::widen(src[m * kLanes + l] + r);
        } else {
            for (size_t l = 0; l < kLanes; ++l) v[l] = widenPartial(src[m * kLanes + l] + r, n);
        }
        Isa::transpose(v);
        for (size_t q = 0; q < n; ++q) Isa::store(tile + (r - lo + q) * kTileWidth + m * kLanes, v[q]);
    }
}

#if defined(_MSC_VER)
#  define RESIZEDIM_NOINLINE __declspec(noinline)
#  define RESIZEDIM_INLINE __forceinline
#else
#  define RESIZEDIM_NOINLINE __attribute__((noinline))
#  define RESIZEDIM_INLINE inline __attribute__((always_inline))
#endif

// Output positions [i, i + n) of the group's columns from the tile, for a
// chunk of n < kLanes positions. Kept out of line so that colsGroup's full
// vectors keep their sums in registers.
template <typename T, size_t M, typename Tile>
RESIZEDIM_NOINLINE void colsPositionsPartial(const ColsJob<T, T>& job, const Tile* tile, uint64_t lo,
                                             T* const* dst, size_t real, uint64_t i, size_t n) {
    const uint64_t taps = job.taps;
    const double* w = job.weights + i * taps;
    const uint64_t* idx = job.indexTable + i * taps;
    D acc[M][kLanes];
    for (size_t m = 0; m < M; ++m)
        for (size_t q = 0; q < kLanes; ++q) acc[m][q] = Isa::zero();
    for (uint64_t t = 0; t < taps; ++t) {
        for (size_t q = 0; q < n; ++q) {
            const D wt = Isa::set1(w[q * taps + t]);
            const Tile* row = tile + (idx[q * taps + t] - lo) * kTileWidth;
            for (size_t m = 0; m < M; ++m) acc[m][q] = term<T>(acc[m][q], tileLoad(row + m * kLanes), wt);
        }
    }
    for (size_t m = 0; m < M; ++m) {
        Isa::transpose(acc[m]);
        for (size_t l = 0; l < kLanes && m * kLanes + l < real; ++l) {
            convertStorePartial(dst[m * kLanes + l] + i, acc[m][l], n);
        }
    }
}

// A group's G column pointers into input and output; lanes past real repeat
// the last real column.
template <typename T, size_t G>
inline void groupColumns(const ColsJob<T, T>& job, uint64_t a, size_t real, const T** src, T** dst) {
    for (size_t l = 0; l < G; ++l) {
        const uint64_t column = a + (l < real ? l : real - 1);
        src[l] = job.input + column * job.inRows;
        dst[l] = job.output + column * job.outLength;
    }
}

// True when each of the n positions from i reads consecutive input rows.
template <typename T>
inline bool allConsecutive(const ColsJob<T, T>& job, uint64_t i, size_t n) {
    bool consecutive = true;
    for (size_t q = 0; q < n; ++q) consecutive = consecutive && job.consecutiveTaps[i + q] != 0;
    return consecutive;
}

// Widens a chunk's rows [lo, hi) into the tile, R rows at a time, by
// widen(r, n). A last part shorter than R is widened as a whole R rows where
// the column allows: the R ending at hi (rewriting tile rows with the values
// they hold), or, for a window shorter than R, the R starting at lo (tile
// rows past the window are never read).
template <size_t R, typename Widen>
inline void widenWindow(uint64_t lo, uint64_t hi, uint64_t inRows, Widen&& widen) {
    uint64_t r = lo;
    for (; r + R <= hi; r += R) widen(r, R);
    if (r < hi) {
        if (hi - lo >= R) {
            widen(hi - R, R);
        } else if (lo + R <= inRows) {
            widen(lo, R);
        } else {
            widen(r, static_cast<size_t>(hi - r));
        }
    }
}

// Where the input is larger than the second-level caches (see
// kFetchedInputBytes), a group's tiles fetch their input ahead: while a
// chunk is filtered, the rows of the window about kTilePrefetch bytes of
// each column on (in the group's later chunks, or in the next group's
// columns), two lines of each column per step of positions. Left to the
// processor's own prefetching, the tile's loads stalled on memory, and the
// memory stood idle while the positions were filtered: doubles of W1's
// shape took 0.81 to 0.95 of the time on one thread (across runs, as the
// shared machine's load moved), 0.88 to 0.92 on two and 0.85 on four;
// single precision 0.91 to 0.97 and int32 0.88 on one; fifteen threads
// 0.94 to 1.05.
constexpr uint64_t kTilePrefetch = 4096;

template <typename T, size_t G>
class TileFetch {
public:
    TileFetch(const ColsJob<T, T>& job, const T* const* src, size_t real) : job_(job), src_(src), real_(real) {
        if (!job.prefetchInput) return;
        while (job.chunkWindows[4 * (chunkCount_ - 1) + 1] < job.outLength) ++chunkCount_;
        const uint64_t windowBytes = (job.chunkWindows[3] - job.chunkWindows[2]) * sizeof(T) + 1;
        ahead_ = (kTilePrefetch + windowBytes - 1) / windowBytes;
        ahead_ = ahead_ < chunkCount_ ? ahead_ : chunkCount_;  // at most a group ahead, where windows are short
    }

    // Starts on the window to fetch while the given chunk is filtered.
    void startChunk(const uint64_t* chunk) {
        if (!job_.prefetchInput) return;
        const uint64_t t = static_cast<uint64_t>(chunk - job_.chunkWindows) / 4 + ahead_;
        const uint64_t shift = t < chunkCount_ ? 0 : G * job_.inRows;
        const uint64_t* window = job_.chunkWindows + 4 * (t < chunkCount_ ? t : t - chunkCount_);
        row_ = shift + window[2];
        end_ = shift + window[3];
    }

    // Fetches the window's next two lines of each column.
    void step() {
        if (row_ >= end_) return;
        for (size_t l = 0; l < real_; ++l) {
            prefetchBytes(reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(src_[l]) + row_ * sizeof(T)),
                          128);
        }
        row_ += 128 / sizeof(T);
    }

private:
    const ColsJob<T, T>& job_;
    const T* const* src_;
    size_t real_;
    uint64_t chunkCount_ = 1;
    uint64_t ahead_ = 0;
    uint64_t row_ = 0;  // element offsets from each column's start
    uint64_t end_ = 0;
};

template <typename T, size_t M>
void colsGroup(const ColsJob<T, T>& job, uint64_t a, size_t real, double* tile) {
    static_assert(M * kLanes <= kTileWidth, "a group fits a tile row");
    constexpr size_t G = M * kLanes;
    const uint64_t taps = job.taps;
    const uint64_t outLength = job.outLength;
    const T* src[G];
    T* dst[G];
    groupColumns<T, G>(job, a, real, src, dst);

    TileFetch<T, G> fetch(job, src, real);

    uint64_t i0 = 0;
    for (const uint64_t* chunk = job.chunkWindows; i0 < outLength; chunk += 4) {
        const uint64_t i1 = chunk[1];
        const uint64_t lo = chunk[2];
        const uint64_t hi = chunk[3];
        if (hi - lo > kMaxTileRows) {
            for (uint64_t i = i0; i < i1; ++i) colsPositionUntiled<T, M>(job, src, dst, real, i);
            i0 = i1;
            continue;
        }

        // Widen and transpose rows [lo, hi).
        widenWindow<kLanes>(lo, hi, job.inRows,
                            [&](uint64_t r, size_t n) { widenRows<T, M>(src, r, lo, n, tile); });

        // Filter kLanes output positions at a time. A last part shorter than
        // a vector recomputes the chunk's last kLanes positions where the
        // chunk has that many: the same sums, stored again.
        // Streamed 4-double vectors go out in pairs, a whole line of each
        // column at once: the first vector of an aligned pair is held until
        // the second is summed. Stored alone, each half line waited in a
        // write buffer while the other columns' were stored: W4 took 1.2 to
        // 1.3 times the time at 15 threads, and cached stores had beaten
        // streaming at 4 and 15 threads.
        D held[M * kLanes] = {};
        bool holding = false;
        fetch.startChunk(chunk);
        for (uint64_t i = i0; i < i1; i += kLanes) {
            fetch.step();
            if (i1 - i < kLanes) {
                if (i1 - i0 < kLanes) {
                    colsPositionsPartial<T, M>(job, tile, lo, dst, real, i, static_cast<size_t>(i1 - i));
                    break;
                }
                i = i1 - kLanes;
            }
            const double* w = job.weights + i * taps;
            const uint64_t* idx = job.indexTable + i * taps;
            D acc[M][kLanes];
            for (size_t m = 0; m < M; ++m)
                for (size_t q = 0; q < kLanes; ++q) acc[m][q] = Isa::zero();
            if (allConsecutive(job, i, kLanes)) {
                // Each position's rows follow one another: the row address
                // steps by one tile row per tap, with no index to load.
                const double* rows[kLanes];
                for (size_t q = 0; q < kLanes; ++q) rows[q] = tile + (job.firstRows[i + q] - lo) * kTileWidth;
                if (job.periodicAhead[i] >= kLanes) {
                    // Two weights per tap, the first two positions', for
                    // all of them in turn: a weight per position and tap
                    // had bound the loop on its loads. On one thread, W1's
                    // shape took 0.97 of the time in double, 0.92 in single
                    // precision and 0.88 in int16; 1:2 0.89 to 0.90; single
                    // precision with 40 taps 0.78, Lanczos-3 0.92; 2160 to
                    // 1500 rows (no repeats) 1.00.
                    for (uint64_t t = 0; t < taps; ++t) {
                        const D wt[2] = {Isa::set1(w[t]), Isa::set1(w[taps + t])};
                        for (size_t q = 0; q < kLanes; ++q) {
                            const double* row = rows[q] + t * kTileWidth;
                            for (size_t m = 0; m < M; ++m)
                                acc[m][q] = term<T>(acc[m][q], Isa::load(row + m * kLanes), wt[q & 1]);
                        }
                    }
                } else {
                    for (uint64_t t = 0; t < taps; ++t) {
                        for (size_t q = 0; q < kLanes; ++q) {
                            const D wt = Isa::set1(w[q * taps + t]);
                            const double* row = rows[q] + t * kTileWidth;
                            for (size_t m = 0; m < M; ++m) acc[m][q] = term<T>(acc[m][q], Isa::load(row + m * kLanes), wt);
                        }
                    }
                }
            } else {
                for (uint64_t t = 0; t < taps; ++t) {
                    for (size_t q = 0; q < kLanes; ++q) {
                        const D wt = Isa::set1(w[q * taps + t]);
                        const double* row = tile + (idx[q * taps + t] - lo) * kTileWidth;
                        for (size_t m = 0; m < M; ++m) acc[m][q] = term<T>(acc[m][q], Isa::load(row + m * kLanes), wt);
                    }
                }
            }
            for (size_t m = 0; m < M; ++m) Isa::transpose(acc[m]);
            if constexpr (kStreamable<T> && kLanes * sizeof(T) == 32) {
                if (job.streamOutput) {
                    // The pair lies inside the chunk, so the next vector is
                    // the pair's second.
                    if (!holding && i % (2 * kLanes) == 0 && i + 2 * kLanes <= i1) {
                        for (size_t m = 0; m < M; ++m)
                            for (size_t l = 0; l < kLanes; ++l) held[m * kLanes + l] = acc[m][l];
                        holding = true;
                        continue;
                    }
                    if (holding) {
                        for (size_t m = 0; m < M; ++m) {
                            for (size_t l = 0; l < kLanes; ++l) {
                                const size_t lane = m * kLanes + l;
                                if (lane >= real) break;
                                storeOutput(dst[lane] + i - kLanes, held[lane], true);
                                storeOutput(dst[lane] + i, acc[m][l], true);
                            }
                        }
                        holding = false;
                        continue;
                    }
                }
            }
            for (size_t m = 0; m < M; ++m) {
                for (size_t l = 0; l < kLanes; ++l) {
                    const size_t lane = m * kLanes + l;
                    if (lane >= real) break;
                    storeOutput(dst[lane] + i, acc[m][l], job.streamOutput);
                }
            }
        }
        i0 = i1;
    }
    endStreamedOutput<T>(job.streamOutput);
}

// ---- 1-byte types: single-precision estimates (see byte_estimates.h). ----
//
// A lane's estimate is trusted when it lies within its position's limit of
// its nearest integer, so farther from every half-integer than it can be
// from the exact sum; that integer, saturated, is then what the exact sum
// converts to. Lanes not trusted are computed exactly in double from the
// same samples, as for the other types.

// Estimates stop paying when they are often not trusted (each such one
// costs an estimate and the exact sum, and a binary image under a symmetric
// kernel puts a fifth of its sums on ties): a second-dimension block, or a
// first-dimension group, goes on exactly once more than one in kGiveUpRatio
// of at least kGiveUpAfter vectors or positions have been computed again.
// The outputs are the same either way.
constexpr uint64_t kGiveUpRatio = 8;
constexpr uint64_t kGiveUpAfter = 64;

inline bool estimatesFailing(uint64_t done, uint64_t recomputed) {
    return done >= kGiveUpAfter && recomputed * kGiveUpRatio > done;
}

// Lanes of acc[B, E) whose estimates lie within their limits (lim(u) of
// acc[u]), joined in a tree: joined one after another, they made a chain of
// E − B dependent compares at the end of every batch.
template <size_t B, size_t E, typename Limit>
RESIZEDIM_INLINE typename Isa::Mask allWithin(const F* acc, const Limit& lim) {
    if constexpr (E - B == 1) {
        return Isa::within(acc[B], lim(B));
    } else {
        constexpr size_t M = B + (E - B) / 2;
        return Isa::both(allWithin<B, M>(acc, lim), allWithin<M, E>(acc, lim));
    }
}

// Rows [r, r + n) of a group of kFloatLanes columns, n ≤ kFloatLanes, to
// single precision and transposed into float tile rows [r - lo, r - lo + n).
template <typename T>
inline void floatRows(const T* const* src, uint64_t r, uint64_t lo, size_t n, float* tile) {
    F v[kFloatLanes];
    if (n == kFloatLanes) {
        const T* columns[kFloatLanes];
        for (size_t l = 0; l < kFloatLanes; ++l) columns[l] = src[l] + r;
        Isa::floatRowsOf(columns, v);
    } else {
        T part[kFloatLanes][kFloatLanes] = {};
        const T* columns[kFloatLanes];
        for (size_t l = 0; l < kFloatLanes; ++l) {
            for (size_t k = 0; k < kFloatLanes; ++k) {
                if (k < n) part[l][k] = src[l][r + k];
            }
            columns[l] = part[l];
        }
        Isa::floatRowsOf(columns, v);
    }
    for (size_t q = 0; q < n; ++q) Isa::fstore(tile + (r - lo + q) * kTileWidth, v[q]);
}

// Output positions [i, i + kFloatLanes) of the group's columns from the float
// tile, by estimates: stores every real lane and returns a bit for each
// position whose lanes are not all trusted.
template <typename T>
inline uint32_t colsEstimates(const ColsJob<T, T>& job, const float* tile, uint64_t lo,
                              T* const* dst, size_t real, uint64_t i) {
    const uint64_t taps = job.taps;
    // Tap-major: tap t of positions i, i + 1, ... sit together, so one
    // address serves the block's weights of a tap (eight weight addresses
    // besides eight row addresses would not fit the registers).
    const uint64_t stride = job.outLength;
    const float* w = job.estimates.weights + i;
    const uint64_t* idx = job.indexTable + i * taps;
    F acc[kFloatLanes];
    for (size_t q = 0; q < kFloatLanes; ++q) acc[q] = Isa::fzero();
    if (allConsecutive(job, i, kFloatLanes)) {
        const float* rows[kFloatLanes];
        for (size_t q = 0; q < kFloatLanes; ++q) rows[q] = tile + (job.firstRows[i + q] - lo) * kTileWidth;
        if (job.periodicAhead[i] >= kFloatLanes) {
            // Two weights per tap (see colsGroup): uint8 from 2160 to 1440
            // rows (3:2) took 0.84 of the time on one thread and 0.91 at 15,
            // int8 0.90, with cubic weights 0.91.
            for (uint64_t t = 0; t < taps; ++t) {
                const float* wt = w + t * stride;
                const F wq[2] = {Isa::fset1(wt[0]), Isa::fset1(wt[1])};
                for (size_t q = 0; q < kFloatLanes; ++q) {
                    const F sample = Isa::fload(rows[q] + t * kTileWidth);
                    acc[q] = Isa::fadd(acc[q], Isa::fmul(sample, wq[q & 1]));
                }
            }
        } else {
            for (uint64_t t = 0; t < taps; ++t) {
                const float* wt = w + t * stride;
                for (size_t q = 0; q < kFloatLanes; ++q) {
                    const F sample = Isa::fload(rows[q] + t * kTileWidth);
                    acc[q] = Isa::fadd(acc[q], Isa::fmul(sample, Isa::fset1(wt[q])));
                }
            }
        }
    } else {
        for (uint64_t t = 0; t < taps; ++t) {
            const float* wt = w + t * stride;
            for (size_t q = 0; q < kFloatLanes; ++q) {
                const F sample = Isa::fload(tile + (idx[q * taps + t] - lo) * kTileWidth);
                acc[q] = Isa::fadd(acc[q], Isa::fmul(sample, Isa::fset1(wt[q])));
            }
        }
    }
    const float* limits = job.estimates.limits + i;
    const typename Isa::Mask trusted = allWithin<0, kFloatLanes>(acc, [&](size_t q) { return Isa::fset1(limits[q]); });
    uint32_t untrusted = 0;
    if (!Isa::all(trusted)) {
        for (size_t q = 0; q < kFloatLanes; ++q) {
            if (!Isa::all(Isa::within(acc[q], Isa::fset1(limits[q])))) untrusted |= uint32_t{1} << q;
        }
    }
    Isa::storeRoundedColumns(dst, i, real, acc);
    return untrusted;
}

// Columns [a, a + real) of the range, real ≤ kFloatLanes, on the exact path.
// Out of line with its own tile, for groups whose estimates stop paying.
template <typename T>
RESIZEDIM_NOINLINE void colsGroupExact(const ColsJob<T, T>& job, uint64_t a, size_t real) {
    alignas(64) double tile[kMaxTileRows * kTileWidth];
    if (real > kLanes) {
        colsGroup<T, 2>(job, a, real, tile);
    } else {
        colsGroup<T, 1>(job, a, real, tile);
    }
}

// Columns [a, a + real) of the range, real ≤ kFloatLanes, as colsGroup but
// with a single-precision tile and estimates; lanes past real repeat the
// last real column and are not stored. Returns false when the estimates
// stopped paying and the group went the exact path.
template <typename T>
bool colsGroupEstimated(const ColsJob<T, T>& job, uint64_t a, size_t real, float* tile) {
    static_assert(kFloatLanes == kTileWidth, "a float vector is a tile row");
    constexpr size_t G = kFloatLanes;
    const uint64_t outLength = job.outLength;
    const T* src[G];
    T* dst[G];
    groupColumns<T, G>(job, a, real, src, dst);

    uint64_t done = 0, recomputed = 0;  // positions estimated, and computed again
    uint64_t i0 = 0;
    for (const uint64_t* chunk = job.chunkWindows; i0 < outLength; chunk += 4) {
        const uint64_t i1 = chunk[1];
        const uint64_t lo = chunk[2];
        const uint64_t hi = chunk[3];
        if (hi - lo > kMaxTileRows) {
            for (uint64_t i = i0; i < i1; ++i) colsPositionUntiled<T, 2>(job, src, dst, real, i);
            i0 = i1;
            continue;
        }

        // Rows [lo, hi) to single precision, transposed.
        widenWindow<G>(lo, hi, job.inRows, [&](uint64_t r, size_t n) { floatRows(src, r, lo, n, tile); });
        // The next chunk's rows are fetched while this one is filtered (a
        // TileFetch, as the exact tiles take, measured 0.96 to 1.10 of the
        // time on uint8 2160 to 1500), by whole lines (against leaving out
        // the last, 2160 to 1500 rows took 0.86 to 0.91 of the time on one
        // thread and 0.94 at 15, 2160 to 3240 0.91; AVX-512, Zen 5).
        if (i1 < outLength) {
            const uint64_t nextLo = chunk[6] > hi ? chunk[6] : hi;
            const uint64_t nextHi = chunk[7];
            if (nextHi > nextLo && nextHi - nextLo <= kMaxTileRows) {
                for (size_t l = 0; l < real; ++l) prefetchLines(src[l] + nextLo, (nextHi - nextLo) * sizeof(T));
            }
        }

        // G positions at a time; a last part shorter than G recomputes the
        // chunk's last G positions, or, in a chunk of fewer, is computed
        // exactly. Positions not trusted are computed again exactly.
        for (uint64_t i = i0; i < i1; i += G) {
            if (i1 - i < G) {
                if (i1 - i0 < G) {
                    for (uint64_t p = i; p < i1; p += kLanes) {
                        const size_t n = (i1 - p < kLanes) ? static_cast<size_t>(i1 - p) : kLanes;
                        colsPositionsPartial<T, 2>(job, tile, lo, dst, real, p, n);
                    }
                    break;
                }
                i = i1 - G;
            }
            const uint32_t untrusted = colsEstimates(job, tile, lo, dst, real, i);
            done += G;
            for (size_t q = 0; q < G && untrusted != 0; ++q) {
                if ((untrusted >> q) & 1u) {
                    colsPositionsPartial<T, 2>(job, tile, lo, dst, real, i + q, 1);
                    ++recomputed;
                }
            }
            // Once that is frequent, the whole group is computed again on
            // the exact path.
            if (untrusted != 0 && estimatesFailing(done, recomputed)) {
                colsGroupExact(job, a, real);
                return false;
            }
        }
        i0 = i1;
    }
    return true;
}

// Rows [0, rows) of span input columns (the first at first, the others
// inRows apart) to single precision in buf, each column taking stride floats.
// Whole columns laid out alike in both (rows = inRows = stride) are one run
// of span·rows elements, widened by whole vectors where short columns would
// leave each its own scalar rest: on AVX-512, one thread, 3840 columns
// halved with 10 taps, 8 rows of uint8 took 0.66 of the time, 12 rows x 3
// planes 0.54, 16 rows 0.92, 9 rows x 3 int16 (strips of doubles) 0.81 to
// 0.84.
template <typename T>
inline void floatColumns(const T* first, uint64_t inRows, uint64_t span, uint64_t rows,
                         uint64_t stride, float* buf) {
    constexpr size_t kBlock = Isa::kFloatBlock;
    if (span > 1 && rows == inRows && stride == inRows) {
        floatColumns(first, span * rows, 1, span * rows, span * rows, buf);
        return;
    }
    for (uint64_t c = 0; c < span; ++c) {
        const T* src = first + c * inRows;
        float* dst = buf + c * stride;
        uint64_t r = 0;
        for (; r + 4 * kBlock <= rows; r += 4 * kBlock) Isa::toFloats4(src + r, dst + r);
        for (; r + kBlock <= rows; r += kBlock) Isa::toFloats(src + r, dst + r);
        // The last part shorter than a block: the block ending at the last
        // row, whose first rows get the same values again.
        if (r < rows && rows >= kBlock) {
            Isa::toFloats(src + rows - kBlock, dst + rows - kBlock);
            continue;
        }
        for (; r < rows; ++r) dst[r] = static_cast<float>(src[r]);
    }
}

// The same to double, for the strips of the other types.
template <typename T>
inline void stripColumns(const T* first, uint64_t inRows, uint64_t span, uint64_t rows,
                         uint64_t stride, double* buf) {
    if (span > 1 && rows == inRows && stride == inRows) {
        stripColumns(first, span * rows, 1, span * rows, span * rows, buf);
        return;
    }
    for (uint64_t c = 0; c < span; ++c) {
        const T* src = first + c * inRows;
        double* dst = buf + c * stride;
        uint64_t r = 0;
        for (; r + kLanes <= rows; r += kLanes) Isa::store(dst + r, Isa::widen(src + r));
        for (; r < rows; ++r) dst[r] = static_cast<double>(src[r]);
    }
}
template <typename T>
inline void stripColumns(const T* first, uint64_t inRows, uint64_t span, uint64_t rows,
                         uint64_t stride, float* buf) {
    floatColumns(first, inRows, span, rows, stride, buf);
}

#if defined(RESIZEDIM_SIMD_COLUMN_GROUPS)
// ---- 1-byte types along a column (see ColumnGroups). ----
//
// The same plan serves, exactly, the last columns of a range of any type,
// when they are few: past the range's whole groups each would take a lane
// of a padded group of the tiles and leave the others unused, and ranges of
// one column are common (on one thread the partitioner cuts an image of a
// few hundred columns or fewer into ranges of one). Their rows are held in
// single precision where it holds every value (kFloatExact), else in double.
//
// Lanes are kFloatLanes consecutive output positions of one column, so the
// column is read as it lies and each group's outputs are stored in one
// vector, with no tile transposed in or out. Where the resampling is 2:1,
// 1:1 or 1:2, each tap's lanes are one contiguous load from the phased
// buffer; elsewhere they are picked from a window of the plain rows by a
// lane permutation. The weights are one aligned vector per tap.

// A range's rest of this many columns or fewer goes along the columns.
constexpr size_t kAloneColumns = 2;
// The same for a range's rest on the exact path where the plan's groups read
// their taps as contiguous loads (2:1, 1:1, 1:2; not windowed): up to half a
// vector of columns, which would otherwise take the narrower path's tiles,
// and two more for the types held in single precision, which would take a
// padded group. On AVX-512, one thread pinned to one CPU (where the
// partitioner cuts 256 columns into ranges of 4, 192 into ranges of 3 and
// 320 into ranges of 5), 2160 x 256 halved with 10 taps took 0.69 to 0.71
// of the time in single, double and int16, 2160 x 192 single 0.44 to 0.52,
// uint16 0.52, 2160 x 256 single doubled with 6 taps 0.61, 2160 x 320 single
// 0.61 to 0.76 and 2160 x 384 int16 0.87; W1's shape at 15 threads 0.96 to
// 1.01. Doubles along the columns for rests of five and six took W1's shape
// at 15 threads 1.05 times the time, and windowed plans (2160 to 1500 rows)
// 1.13 times for rests of three and four.
template <typename T>
constexpr size_t kAloneExactColumns = kLanes / 2 <= kAloneColumns ? kAloneColumns
                                      : kFloatExact<T>            ? kLanes / 2 + 2
                                                                  : kLanes / 2;

// The buffers hold a chunk of up to kWholeColumnRows rows. The phased
// layouts hold at most two elements a row in all: each row twice in phase 0
// (1:2), or the even rows in phase 0 and the odd in phase 1 (2:1), which
// starts half way along.
constexpr uint64_t kPlainFloats = kWholeColumnRows + 2 * kFloatLanes;
constexpr uint64_t kColumnPrefetch = 4096;     // bytes
constexpr uint64_t kColumnFetchAhead = 8192;  // bytes
constexpr uint64_t kSecondPhase = kWholeColumnRows + 2 * kFloatLanes;
constexpr uint64_t kPhaseFloats = 2 * kSecondPhase;

// The chunk's rows in the buffers the plan reads (phases[0] is plain itself
// for the layout that keeps the rows as they are), of B: float for the types
// single precision holds exactly, else double.
template <typename B>
struct ColumnBuffers {
    B* plain;
    B* phases[2];
};
template <typename T>
using ColumnSample = std::conditional_t<kFloatExact<T>, float, double>;

// The chunk tables' rows are the column's rows plus pad, and reach past
// either end of it by up to pad rows: row r holds the column's row
// clamp(r − pad, 0, inRows − 1), as a position whose taps repeat an edge row
// reads it (see ColumnGroups).
template <typename B, typename T>
inline B clampedRow(const T* column, uint64_t r, uint64_t pad, uint64_t inRows) {
    const uint64_t row = r < pad ? 0 : (r - pad < inRows ? r - pad : inRows - 1);
    return static_cast<B>(column[row]);
}

// Rows [lo, hi) of the tables' rows at buf.
template <typename T, typename B>
inline void columnRows(const T* column, uint64_t lo, uint64_t hi, uint64_t pad, uint64_t inRows, B* buf) {
    uint64_t r = lo;
    for (; r < hi && r < pad; ++r) buf[r - lo] = clampedRow<B>(column, r, pad, inRows);
    const uint64_t inside = hi < pad + inRows ? hi : pad + inRows;
    if (r < inside) {
        stripColumns(column + (r - pad), inRows, 1, inside - r, 0, buf + (r - lo));
        r = inside;
    }
    for (; r < hi; ++r) buf[r - lo] = clampedRow<B>(column, r, pad, inRows);
}

// 2·kFloatLanes elements from p as their even and their odd elements, and
// kFloatLanes elements from p each twice, in the buffers' type.
template <typename T>
inline void evenAndOdd(const T* p, float* even, float* odd) {
    F halves[2];
    Isa::floatPairs(p, halves);
    Isa::fstore(even, halves[0]);
    Isa::fstore(odd, halves[1]);
}
template <typename T>
inline void evenAndOdd(const T* p, double* even, double* odd) {
    for (size_t m = 0; m < 2 * kFloatLanes; m += 2 * kLanes) {
        D halves[2];
        Isa::evenOdd(Isa::widen(p + m), Isa::widen(p + m + kLanes), halves);
        Isa::store(even + m / 2, halves[0]);
        Isa::store(odd + m / 2, halves[1]);
    }
}
template <typename T>
inline void eachTwice(const T* p, float* out) {
    F twice[2];
    Isa::fdouble(Isa::floats(p), twice);
    Isa::fstore(out, twice[0]);
    Isa::fstore(out + kFloatLanes, twice[1]);
}
template <typename T>
inline void eachTwice(const T* p, double* out) {
    for (size_t r = 0; r < kFloatLanes; r += kLanes) {
        D twice[2];
        Isa::twice(Isa::widen(p + r), twice);
        Isa::store(out + 2 * r, twice[0]);
        Isa::store(out + 2 * r + kLanes, twice[1]);
    }
}

// How many of a chunk's rows from table row lo lie before the column's end.
inline uint64_t insideRows(uint64_t lo, uint64_t rows, uint64_t pad, uint64_t inRows) {
    const uint64_t end = pad + inRows;  // the table row past the column's last
    if (lo >= end) return 0;
    return end - lo < rows ? end - lo : rows;
}

// Rows [lo, hi) in the phased layout of expand P and split S (see
// ColumnGroups). The rows before the column are laid out one at a time, and
// for 2:1 one more where needed, so that the vectors start at an even row.
template <typename T, typename B>
inline void columnPhases(const T* column, uint64_t lo, uint64_t hi, uint64_t pad, uint64_t inRows,
                         uint64_t expand, uint64_t split, const ColumnBuffers<B>& bufs) {
    const uint64_t rows = hi - lo;
    const uint64_t before = lo < pad ? pad - lo : 0;  // chunk rows ahead of the column's first
    // The buffers' addresses held apart: the vector stores may alias
    // anything, so read through bufs they were loaded again at every step.
    // Held so, on AVX2 (run on Zen 5), one thread: W1 took 0.89 of the time,
    // 1920 x 1080 x 3 to 540 rows 0.90, logical W1 0.95, int8 W1 1.04 to 1.05
    // (its loop waits on the column's loads either way); W1 at 15 threads
    // 0.92. AVX-512 unchanged (1.00).
    B* const phases[2] = {bufs.phases[0], bufs.phases[1]};
    if (split == 2) {  // 2:1, even and odd rows apart
        uint64_t m = 0;
        for (; m < rows && (m < before || (m & 1) != 0); ++m) {
            phases[m & 1][m >> 1] = clampedRow<B>(column, lo + m, pad, inRows);
        }
        const uint64_t first = m;  // even
        for (; m + 2 * kFloatLanes <= rows && lo + m - pad + 2 * kFloatLanes <= inRows; m += 2 * kFloatLanes) {
            evenAndOdd(column + (lo + m - pad), phases[0] + m / 2, phases[1] + m / 2);
        }
        // The rows left inside the column but short of a vector pair: the
        // last even-started pair that fits, whose first rows get the same
        // values again. Laid out one at a time, they had cost W1 (with the
        // plain rows' last block taken so too) 1.03 times the time on one
        // thread, and 1920 x 1080 x 3 to 540 rows 1.10.
        const uint64_t inside = insideRows(lo, rows, pad, inRows);
        if (m < inside && inside >= first + 2 * kFloatLanes) {
            const uint64_t last = (inside - 2 * kFloatLanes) & ~uint64_t{1};  // at least first, which is even
            evenAndOdd(column + (lo + last - pad), phases[0] + last / 2, phases[1] + last / 2);
            m = last + 2 * kFloatLanes;
        }
        for (; m < rows; ++m) phases[m & 1][m >> 1] = clampedRow<B>(column, lo + m, pad, inRows);
    } else if (expand == 2) {  // 1:2, each row twice
        uint64_t r = 0;
        for (; r < rows && r < before; ++r) {
            phases[0][2 * r] = phases[0][2 * r + 1] = clampedRow<B>(column, lo + r, pad, inRows);
        }
        for (; r < rows && lo + r - pad + kFloatLanes <= inRows; r += kFloatLanes) {
            eachTwice(column + (lo + r - pad), phases[0] + 2 * r);
        }
        for (; r < rows; ++r) {
            phases[0][2 * r] = phases[0][2 * r + 1] = clampedRow<B>(column, lo + r, pad, inRows);
        }
    } else {
        columnRows(column, lo, hi, pad, inRows, phases[0]);
    }
}

// A phased group's first element for tap s < S, from its record's k: tap
// S·j + s of lane q reads starts[s][P·j + q] (P·S is at most 2).
template <typename B>
inline void phaseStarts(int32_t k, uint64_t split, const ColumnBuffers<B>& bufs, const B** starts) {
    const uint64_t first = static_cast<uint64_t>(k);
    if (split == 1) {
        starts[0] = starts[1] = bufs.phases[0] + first;  // the second unused, but offset with the first
        return;
    }
    for (uint64_t s = 0; s < 2; ++s) {  // split 2 (expand 1)
        const uint64_t m = first + s;
        starts[s] = bufs.phases[m & 1] + (m >> 1);
    }
}

// For each tap t of the group in order, calls phased(t, p), where the
// tap's lanes are the kFloatLanes elements from p, or window(t, p, d), where
// lane q is p[d[q]].
// Inlined always: out of line, its callers' sums lived in memory, each tap
// waiting on the store of the one before (a 2160 to 1500 resize took ten
// times zimg's time).
template <typename B, typename Phased, typename Window>
RESIZEDIM_INLINE void forEachTap(const int32_t* record, const ColumnBuffers<B>& bufs, const ColumnGroups& plan,
                       uint64_t taps, Phased&& phased, Window&& window) {
    if (record[0] == 2) {
        const B* starts[2] = {nullptr, nullptr};
        phaseStarts(record[1], plan.split, bufs, starts);
        if (plan.split == 1) {
            for (uint64_t t = 0; t < taps; ++t) phased(t, starts[0] + plan.expand * t);
        } else {
            for (uint64_t t = 0; t < taps; ++t) phased(t, starts[t & 1] + (t >> 1));
        }
    } else if (record[0] == 0) {
        const B* rows = bufs.plain + record[1];
        for (uint64_t t = 0; t < taps; ++t) window(t, rows + t, record + 2);
    } else {
        const int32_t* bases = record + 1;
        const int32_t* offsets = bases + taps;
        for (uint64_t t = 0; t < taps; ++t) window(t, bufs.plain + bases[t], offsets + t * kFloatLanes);
    }
}

// A group's kFloatLanes samples from p as two vectors of doubles, exactly.
// Each half widened from memory: widening one load of the whole group took
// its upper half out with a shuffle, one more operation per group and tap
// (on AVX-512, one thread, the exact runs along the column plan, 2160 x 256
// halved with 10 taps: single 0.89 of the time, int16 0.92, uint16 0.92,
// 1:2 single 0.91, logical 0.94, logical W1 at 15 threads 0.95; on AVX2
// logical 0.91, single and int16 1.00).
inline void groupSamples(const float* p, D* out) {
    out[0] = Isa::widen(p);
    out[1] = Isa::widen(p + kLanes);
}
inline void groupSamples(const double* p, D* out) {
    out[0] = Isa::load(p);
    out[1] = Isa::load(p + kLanes);
}

// The same for lane q = p[d[q]].
inline void groupWindow(const float* p, const int32_t* d, D* out) {
    Isa::widenFloats(Isa::fwindow(p, Isa::lanes(d)), out);
}
inline void groupWindow(const double* p, const int32_t* d, D* out) {
    alignas(64) double lanes[kFloatLanes];
    for (size_t q = 0; q < kFloatLanes; ++q) lanes[q] = p[d[q]];
    groupSamples(lanes, out);
}

// Half h (one D of lanes) of a phased group's exact sums, stored at out:
// where a group's other half is trusted, this is all that is left to form
// (an untrusted lane is about one in two thousand on W1, so nearly always
// one half is; on AVX-512, one thread, W1 took 0.98 to 0.99 of the time of
// whole groups recomputed, W3 and int8 W1 0.98).
template <typename T, typename B>
inline void columnHalfExact(const int32_t* record, const ColumnBuffers<B>& bufs, const ColumnGroups& plan,
                            const double* w, uint64_t taps, T* out, size_t h) {
    D acc = Isa::zero();
    forEachTap(
        record, bufs, plan, taps,
        [&](uint64_t t, const B* p) {
            acc = term<T>(acc, Isa::widen(p + h * kLanes), Isa::load(w + t * plan.stride + h * kLanes));
        },
        [](uint64_t, const B*, const int32_t*) {});  // a phased record has no windows
    Isa::convertStore(out + h * kLanes, acc);
}

// The group's exact sums, in double, stored at out; with halves 1 or 2, only
// that half of a phased group (the other lanes are left as they are).
template <typename T, typename B>
inline void columnGroupExact(const int32_t* record, const ColumnBuffers<B>& bufs, const ColumnGroups& plan,
                             const double* w, uint64_t taps, T* out, unsigned halves = 3) {
    if (halves != 3 && record[0] == 2) {  // one half of a phased group
        columnHalfExact(record, bufs, plan, w, taps, out, halves == 1 ? 0 : 1);
        return;
    }
    D acc[2] = {Isa::zero(), Isa::zero()};
    const auto tap = [&](uint64_t t, const D* exact) {
        const double* wt = w + t * plan.stride;
        for (size_t m = 0; m < 2; ++m) acc[m] = term<T>(acc[m], exact[m], Isa::load(wt + m * kLanes));
    };
    forEachTap(
        record, bufs, plan, taps,
        [&](uint64_t t, const B* p) {
            D exact[2];
            groupSamples(p, exact);
            tap(t, exact);
        },
        [&](uint64_t t, const B* p, const int32_t* d) {
            D exact[2];
            groupWindow(p, d, exact);
            tap(t, exact);
        });
    for (size_t m = 0; m < 2; ++m) Isa::convertStore(out + m * kLanes, acc[m]);
}

// The group's estimates, stored when every lane is trusted; returns whether
// they were.
template <typename T>
inline bool columnGroupEstimated(const int32_t* record, const ColumnBuffers<float>& bufs, const ColumnGroups& plan,
                                 const float* wf, const float* limits, uint64_t taps, T* out) {
    F acc = Isa::fzero();
    const auto tap = [&](uint64_t t, F samples) {
        acc = Isa::fadd(acc, Isa::fmul(samples, Isa::fload(wf + t * plan.stride)));
    };
    forEachTap(
        record, bufs, plan, taps, [&](uint64_t t, const float* p) { tap(t, Isa::fload(p)); },
        [&](uint64_t t, const float* p, const int32_t* d) { tap(t, Isa::fwindow(p, Isa::lanes(d))); });
    if (!Isa::all(Isa::within(acc, Isa::fload(limits)))) return false;
    Isa::storeRounded(out, acc);
    return true;
}

// Whether the instruction set rounds estimates apart from storing them
// (rounded, near, storeIntegral4).
template <typename I, typename = void>
constexpr bool kRoundedStoresOf = false;
template <typename I>
constexpr bool kRoundedStoresOf<I, std::void_t<decltype(I::kRoundedStores)>> = I::kRoundedStores;

// Whether the instruction set joins vectors from aligned lines (floadLine,
// joined, keep).
template <typename I, typename = void>
constexpr bool kShiftedLoadsOf = false;
template <typename I>
constexpr bool kShiftedLoadsOf<I, std::void_t<decltype(I::kShiftedLoads)>> = I::kShiftedLoads;

// acc[u] += (vector u of the run at line + R) × wt for u < U, from the
// run's lines, each loaded once.
template <size_t U, unsigned R, typename I>
RESIZEDIM_INLINE void shiftedRun(const float* line, F wt, F* acc) {
    F lo = I::floadLine(line);
    I::keep(lo);
    for (size_t u = 0; u < U; ++u) {
        F hi = I::floadLine(line + (u + 1) * kFloatLanes);
        I::keep(hi);
        acc[u] = Isa::fadd(acc[u], Isa::fmul(I::template joined<R>(lo, hi), wt));
        lo = hi;
    }
}

// acc[u] += (vector u of the run at samples) × wt for u < U, the vectors one
// after another. Where the run starts inside a cache line, each vector
// spans two, and its load takes two of the processor's load slots: the
// run's lines are then loaded once each, aligned, and each vector joined
// from two of them. Returns false where the run starts a line (plain loads
// are as good). For the layouts whose taps step along the rows (1:1 and
// 1:2), on AVX-512 (Zen 5), one thread: W3 took 0.84 of the time, 2160 to
// 2160 rows 0.87, 1080 to 2160 0.84, int8 W3 0.88 to 0.90, 1:2 with
// Lanczos-3 0.86 to 0.87 and with a cubic kernel 0.95; at 15 threads W3
// 0.97 to 0.98. Joined by a two-source permutation with a run-time index
// instead (one code path for every shift) W3 took 0.96. The shift is
// dispatched by one switch, which the compiler makes one jump table (a
// chain of tests had made two, and W3 took 1.07 times the time).
//
// The joins' shifts run on the pipes the sums take, so where every vector
// is joined those pipes become the bound instead. The layout of two phases
// (2:1) joins its second phase only, the first loaded as it lies, which
// keeps the load slots and those pipes about equally busy: on one thread W1
// took 0.94 to 0.95 of the time of plain loads, int8 0.90 to 0.92, 1920 x
// 1080 x 3 halved 0.94, Lanczos-3 0.95, 40 taps 0.91, 8192 x 8192 x 3 0.95;
// at 15 threads W1 and int8 0.97 to 0.98. Joining both phases took 0.99 to
// 1.01 on one thread and 1.03 at 15 (1.17 to 1.21 when first tried), and
// joining the first phase alone 1.16 (the code the compiler made of it).
template <size_t U, typename I = Isa>
RESIZEDIM_INLINE bool shiftedTap(const float* samples, F wt, F* acc) {
    static_assert(sizeof(typename I::F) == 64, "a line holds one float vector");
    const unsigned r = static_cast<unsigned>(reinterpret_cast<uintptr_t>(samples) % 64 / sizeof(float));
    const float* line = samples - r;
    switch (r) {
        case 1: shiftedRun<U, 1, I>(line, wt, acc); return true;
        case 2: shiftedRun<U, 2, I>(line, wt, acc); return true;
        case 3: shiftedRun<U, 3, I>(line, wt, acc); return true;
        case 4: shiftedRun<U, 4, I>(line, wt, acc); return true;
        case 5: shiftedRun<U, 5, I>(line, wt, acc); return true;
        case 6: shiftedRun<U, 6, I>(line, wt, acc); return true;
        case 7: shiftedRun<U, 7, I>(line, wt, acc); return true;
        case 8: shiftedRun<U, 8, I>(line, wt, acc); return true;
        case 9: shiftedRun<U, 9, I>(line, wt, acc); return true;
        case 10: shiftedRun<U, 10, I>(line, wt, acc); return true;
        case 11: shiftedRun<U, 11, I>(line, wt, acc); return true;
        case 12: shiftedRun<U, 12, I>(line, wt, acc); return true;
        case 13: shiftedRun<U, 13, I>(line, wt, acc); return true;
        case 14: shiftedRun<U, 14, I>(line, wt, acc); return true;
        case 15: shiftedRun<U, 15, I>(line, wt, acc); return true;
        default: return false;
    }
}

// Groups of a run estimated together: one group's sum is a chain of
// dependent additions, one per tap, so a group alone waits on their latency;
// independent chains keep the adders busy. Eight groups: on AVX2, W1 and W3
// at 4 and 15 threads took 0.93 to 0.98 of the time of four; on AVX-512
// (Zen 5, with the rounded stores), W1 0.88 to 0.91 and W3 0.76 to 0.82.
//
// Twelve for the unsigned bytes on AVX-512, whose sums and rounding still
// fit its 32 registers: on one thread W1 took 0.92 to 0.95 of the time of
// eight, 1920 x 1080 x 3 halved 0.88, Lanczos-3 halving 0.95, W3 0.98;
// 2160 to 2160 rows 1.03, a cubic 1:2 1.02, logical 1.02; at 15 threads W1
// 1.00, W3 1.02, 1920 x 1080 x 3 0.98. Int8, whose rounding takes more
// registers, keeps eight: with twelve, int8 W3 took 1.24 times the time.
// Twelve only for 2:1 runs, out of line or in, made the other layouts'
// runs take 1.03 to 1.07 times the time (the column loop's code).
template <typename T>
constexpr size_t kGroupsAtOnce = kFloatLanes == 16 && sizeof(T) == 1 && std::is_unsigned_v<T> ? 12 : 8;

// Whether 1:2 runs that share their weights are summed from the plain rows
// (see columnPairsEstimated): on AVX-512 (sixteen lanes), not on AVX2, where
// W3 took 1.11 times the time (with sixteen registers and 32-byte loads the
// doubled rows cost less).
constexpr bool kPairedRuns = kFloatLanes == 16;

// Stores U groups' estimates acc at out + i, group u's limits at
// limits + wi + u·Step, and returns, in bits 2u and 2u + 1, which halves of
// group u (one D of lanes each) hold a lane not trusted.
template <typename T, size_t U, size_t Step, typename I>
RESIZEDIM_INLINE unsigned storeEstimates(const F* acc, const float* limits, uint64_t wi, uint64_t i, T* out) {
    unsigned untrusted = 0;
    if constexpr (kRoundedStoresOf<I> && U % 4 == 0) {
        // Four groups at a time: each estimate is rounded once, by
        // convertSample's rule, for both the test and the store, and four
        // trusted groups (nearly always) are tested and stored together.
        // The test takes the estimate's distance from that integer: where
        // the rounding of y + 0.5 moved it off the nearest one, the lane is
        // not trusted, and a tie is trusted only under an exact estimate's
        // limit, as before. (Testing, rounding and packing each group alone
        // had taken about a fifth of W1's time.)
        for (size_t q = 0; q < U; q += 4) {
            F r[4];
            typename I::Mask trusted[4];
            for (size_t k = 0; k < 4; ++k) {
                r[k] = I::rounded(out, acc[q + k]);
                trusted[k] = I::near(acc[q + k], r[k], I::fload(limits + wi + (q + k) * Step));
            }
            I::storeIntegral4(out + i + q * kFloatLanes, r);
            if (I::all(I::both(I::both(trusted[0], trusted[1]), I::both(trusted[2], trusted[3])))) continue;
            for (size_t k = 0; k < 4; ++k) {
                if (!I::all(trusted[k])) untrusted |= I::failingHalves(trusted[k]) << (2 * (q + k));
            }
        }
        return untrusted;
    }
    for (size_t u = 0; u < U; ++u) {
        const typename I::Mask trusted = Isa::within(acc[u], Isa::fload(limits + wi + u * Step));
        Isa::storeRounded(out + i + u * kFloatLanes, acc[u]);
        if (!Isa::all(trusted)) untrusted |= I::failingHalves(trusted) << (2 * u);
    }
    return untrusted;
}

// U ≤ kGroupsAtOnce<T> consecutive groups of a run from output position i,
// whose tap S·j + s of lane q of group u reads starts[s][P·j + u·G + q]:
// stores every group's estimates and returns, in bits 2u and 2u + 1, which
// halves of group u (one D of lanes each) hold a lane not trusted, for the
// caller to compute exactly over the estimates. Groups that share their
// weights read one weight vector per tap (the loads of weights and samples
// were the loop's bottleneck), and those of the run's first group, at
// position at: the same vectors for the whole run, which stay in the
// first-level cache (read at each group's own position, the weight table
// streamed through it once per column).
template <typename T, uint64_t S, size_t U, bool Shared, typename I = Isa>
RESIZEDIM_INLINE unsigned columnRunEstimated(const float* const* starts, uint64_t expand, const float* wf,
                                             uint64_t stride, const float* limits, uint64_t taps, uint64_t i,
                                             uint64_t at, T* out) {
    constexpr size_t kGroupStep = Shared ? 0 : kFloatLanes;
    const uint64_t wi = Shared ? at : i;
    F acc[U];
    for (size_t u = 0; u < U; ++u) acc[u] = Isa::fzero();
    const float* w = wf + wi;
    uint64_t t = 0;
    for (uint64_t step = 0; t + S <= taps; t += S, step += expand) {
        for (uint64_t s = 0; s < S; ++s) {
            const float* samples = starts[s] + step;
            const float* wt = w + (t + s) * stride;
            // A full batch of shared weights reads its last phase's lines
            // once (see shiftedTap, also for why only the second of two;
            // the lines lie in the phase buffer).
            if constexpr (U == kGroupsAtOnce<T> && Shared && kShiftedLoadsOf<I>) {
                if (s == S - 1 && shiftedTap<U, I>(samples, Isa::fload(wt), acc)) continue;
            }
            for (size_t u = 0; u < U; ++u) {
                acc[u] = Isa::fadd(acc[u], Isa::fmul(Isa::fload(samples + u * kFloatLanes), Isa::fload(wt + u * kGroupStep)));
            }
        }
    }
    if (t < taps) {  // a last tap when S = 2 and the taps are odd
        const float* samples = starts[0] + expand * (t / S);
        const float* wt = w + t * stride;
        for (size_t u = 0; u < U; ++u) {
            acc[u] = Isa::fadd(acc[u], Isa::fmul(Isa::fload(samples + u * kFloatLanes), Isa::fload(wt + u * kGroupStep)));
        }
    }
    return storeEstimates<T, U, kGroupStep, I>(acc, limits, wi, i, out);
}

// U ≤ kGroupsAtOnce<T> consecutive groups of a run from output position i, read
// as columnRunEstimated reads them, summed exactly in double and stored: for
// ranges that gave up the estimates, where a group alone would wait on the
// latency of its two chains of additions. Groups that share their weights
// read those of the run's first group, at position at, two vectors per tap
// (a binary image's W1 took 0.64 to 0.67 of the time of each group's own).
template <typename T, size_t U, bool Shared, typename B>
inline void columnRunExact(const B* const* starts, uint64_t split, uint64_t expand, const double* wd,
                           uint64_t stride, uint64_t taps, uint64_t i, uint64_t at, T* out) {
    constexpr size_t kGroupStep = Shared ? 0 : kFloatLanes;
    const double* w = wd + (Shared ? at : i);
    D acc[U][2];
    for (size_t u = 0; u < U; ++u) acc[u][0] = acc[u][1] = Isa::zero();
    for (uint64_t t = 0; t < taps; ++t) {
        const B* samples = split == 1 ? starts[0] + expand * t : starts[t & 1] + (t >> 1);
        const double* wt = w + t * stride;
        for (size_t u = 0; u < U; ++u) {
            D exact[2];
            groupSamples(samples + u * kFloatLanes, exact);
            for (size_t m = 0; m < 2; ++m) {
                acc[u][m] = term<T>(acc[u][m], exact[m], Isa::load(wt + u * kGroupStep + m * kLanes));
            }
        }
    }
    for (size_t u = 0; u < U; ++u) {
        for (size_t m = 0; m < 2; ++m) Isa::convertStore(out + i + u * kFloatLanes + m * kLanes, acc[u][m]);
    }
}

template <typename T, typename B>
inline void columnRunExact(size_t count, bool shared, const B* const* starts, uint64_t split, uint64_t expand,
                           const double* wd, uint64_t stride, uint64_t taps, uint64_t i, uint64_t at, T* out) {
    withCount<kGroupsAtOnce<T>>(count, [&](auto u) {
        if (shared) {
            columnRunExact<T, decltype(u)::value, true, B>(starts, split, expand, wd, stride, taps, i, at, out);
        } else {
            columnRunExact<T, decltype(u)::value, false, B>(starts, split, expand, wd, stride, taps, i, at, out);
        }
    });
}

// A run's last groups, fewer than kGroupsAtOnce<T>, out of line: the loop of
// each count is inlined here, so its sums stay in registers, and the full
// batches' loop, inlined in the caller, stays one copy.
template <typename T, uint64_t S, bool Shared>
RESIZEDIM_NOINLINE unsigned columnRunRest(size_t count, const float* const* starts, uint64_t expand,
                                          const float* wf, uint64_t stride, const float* limits, uint64_t taps,
                                          uint64_t i, uint64_t at, T* out) {
    return withCount<kGroupsAtOnce<T> - 1>(count, [&](auto u) {
        return columnRunEstimated<T, S, decltype(u)::value, Shared>(starts, expand, wf, stride, limits, taps, i, at,
                                                                    out);
    });
}

// count ≥ 1 groups of a run. The full batch is inlined always: in a build
// that compiled it out of line, int8 W1 took 1.3 times the time.
template <typename T, uint64_t S, bool Shared>
RESIZEDIM_INLINE unsigned columnRunEstimated(size_t count, const float* const* starts, uint64_t expand,
                                             const float* wf, uint64_t stride, const float* limits, uint64_t taps,
                                             uint64_t i, uint64_t at, T* out) {
    if (count >= kGroupsAtOnce<T>) {
        return columnRunEstimated<T, S, kGroupsAtOnce<T>, Shared>(starts, expand, wf, stride, limits, taps, i, at,
                                                               out);
    }
    return columnRunRest<T, S, Shared>(count, starts, expand, wf, stride, limits, taps, i, at, out);
}

template <typename T>
RESIZEDIM_INLINE unsigned columnRunEstimated(uint64_t split, bool shared, size_t count, const float* const* starts,
                                             uint64_t expand, const float* wf, uint64_t stride,
                                             const float* limits, uint64_t taps, uint64_t i, uint64_t at, T* out) {
    if (split == 2) {
        return shared ? columnRunEstimated<T, 2, true>(count, starts, expand, wf, stride, limits, taps, i, at, out)
                      : columnRunEstimated<T, 2, false>(count, starts, expand, wf, stride, limits, taps, i, at, out);
    }
    return shared ? columnRunEstimated<T, 1, true>(count, starts, expand, wf, stride, limits, taps, i, at, out)
                  : columnRunEstimated<T, 1, false>(count, starts, expand, wf, stride, limits, taps, i, at, out);
}

// Which sums of a pair of 1:2 groups a vector of rows adds to (see
// columnPairsEstimated).
enum class PairSums { kBoth, kEven, kOdd };

// acc[2v] += vector v × we and acc[2v + 1] += vector v × wo (or one of them)
// for V vectors of rows from p, kFloatLanes apart. Each vector is loaded once
// for both sums. (Joined from aligned lines as shiftedTap's, by a switch on
// the shift at every step, W3 took 1.19 times the time of the doubled rows,
// where plain loads took 0.97, and W1's unchanged code 1.38: the column
// loop's code.)
template <size_t V, PairSums Which, typename I>
RESIZEDIM_INLINE void pairsStep(const float* p, F we, F wo, F* acc) {
    for (size_t v = 0; v < V; ++v) {
        F r = Isa::fload(p + v * kFloatLanes);
        if constexpr (kShiftedLoadsOf<I>) I::keep(r);  // loaded once for both sums
        if (Which != PairSums::kOdd) acc[2 * v] = Isa::fadd(acc[2 * v], Isa::fmul(r, we));
        if (Which != PairSums::kEven) acc[2 * v + 1] = Isa::fadd(acc[2 * v + 1], Isa::fmul(r, wo));
    }
}

// U ≤ kGroupsAtOnce<T> consecutive groups of a 1:2 run that share their
// weights, from output position i, summed from the plain rows: lane q of
// group u reads row b + (G/2)·u + t + (Phase + q) div 2 at tap t (the
// doubled rows' element k + 2t + q of columnRunEstimated, k = 2b + Phase),
// so outputs 2m and 2m + 1 of a pair of groups read the same rows, the odd
// one Phase rows on. Each vector of rows then serves both: summed once with
// the even lanes' weights and once with the odd lanes', and the two sums'
// lanes interleaved into the pair's groups, which are stored and tested as
// columnRunEstimated's. Every lane's estimate is formed as there, tap by
// tap. Against the doubled rows, this loads half the vectors of rows, and a
// chunk lays out half the rows: on AVX-512 (Zen 5), one thread, W3 took
// 0.87 to 0.88 of the time, int8 W3 0.96 to 0.97, a cubic 1:2 0.81, 1080 to
// 2160 rows 0.87, logical W3 0.85; 15 threads W3 0.83, int8 W3 0.90. Inlined
// as columnRunEstimated's batch: out of line (its sums then lived in memory)
// W3 took 1.27 times the time.
template <typename T, size_t U, unsigned Phase, typename I = Isa>
RESIZEDIM_INLINE unsigned columnPairsEstimated(const float* rows, const float* wf, uint64_t stride,
                                               const float* limits, uint64_t taps, uint64_t i, uint64_t at,
                                               T* out) {
    constexpr size_t V = (U + 1) / 2;  // pairs; an odd U sums a last pair's second group unstored
    // Pair v's even lanes' sums in acc[2v], its odd lanes' in acc[2v + 1].
    F acc[2 * V];
    for (size_t u = 0; u < 2 * V; ++u) acc[u] = Isa::fzero();
    const float* w = wf + at;
    // Rows s on serve the even lanes' tap s and the odd lanes' tap s − Phase,
    // each vector loaded once for both sums; with Phase = 1 the first rows
    // serve the even lanes alone and the last rows the odd.
    const F none = Isa::fzero();
    if constexpr (Phase == 1) pairsStep<V, PairSums::kEven, I>(rows, I::fevens(Isa::fload(w)), none, acc);
    for (uint64_t j = 0; j + Phase < taps; ++j) {
        const uint64_t s = j + Phase;
        pairsStep<V, PairSums::kBoth, I>(rows + s, I::fevens(Isa::fload(w + s * stride)),
                                         I::fodds(Isa::fload(w + j * stride)), acc);
    }
    if constexpr (Phase == 1) {
        pairsStep<V, PairSums::kOdd, I>(rows + taps, none, I::fodds(Isa::fload(w + (taps - 1) * stride)), acc);
    }
    for (size_t v = 0; v < V; ++v) {
        const F even = acc[2 * v], odd = acc[2 * v + 1];
        I::finterleave(even, odd, acc + 2 * v);
    }
    return storeEstimates<T, U, 0, I>(acc, limits, at, i, out);
}

// A run's last pairs, fewer than kGroupsAtOnce<T> groups, out of line (as
// columnRunRest), and count ≥ 1 groups, the full batch inlined.
template <typename T, unsigned Phase, typename I>
RESIZEDIM_NOINLINE unsigned columnPairsRest(size_t count, const float* rows, const float* wf, uint64_t stride,
                                            const float* limits, uint64_t taps, uint64_t i, uint64_t at, T* out) {
    return withCount<kGroupsAtOnce<T> - 1>(count, [&](auto u) {
        return columnPairsEstimated<T, decltype(u)::value, Phase, I>(rows, wf, stride, limits, taps, i, at, out);
    });
}
template <typename T, unsigned Phase, typename I>
RESIZEDIM_INLINE unsigned columnPairsEstimated(size_t count, const float* rows, const float* wf, uint64_t stride,
                                               const float* limits, uint64_t taps, uint64_t i, uint64_t at, T* out) {
    if (count >= kGroupsAtOnce<T>) {
        return columnPairsEstimated<T, kGroupsAtOnce<T>, Phase, I>(rows, wf, stride, limits, taps, i, at, out);
    }
    return columnPairsRest<T, Phase, I>(count, rows, wf, stride, limits, taps, i, at, out);
}

// The vector operations of the 1:2 runs' stores: the path's own, or where it
// defines RESIZEDIM_SIMD_TIES_APART, that type's for calls whose estimates
// are never exact.
#if defined(RESIZEDIM_SIMD_TIES_APART)
using TiesApartIsa = RESIZEDIM_SIMD_TIES_APART;
#else
using TiesApartIsa = Isa;
#endif

// Columns [begin, end) by the column plan: by estimates while they pay
// (counted over the range), exactly after that.
// Paired: the plan's 1:2 runs all share their weights, and chunks are summed
// from their plain rows while the range takes estimates (see
// columnPairsEstimated). A range of any other plan takes the instance
// without, so that the pairs' code stays out of its loop. (Even so, the
// pairs in the unit made GCC inline less into that loop, and W1 took 1.02
// to 1.04 times the time on one thread, until the unit's
// large-function-growth was raised: see src/CMakeLists.txt.)
// I: the operations of the 1:2 runs' stores (TiesApartIsa where no estimate
// is exact).
template <typename T, bool Paired, typename I = Isa>
RESIZEDIM_NOINLINE void colsRangeAlongColumnsOf(const ColsJob<T, T>& job, uint64_t begin, uint64_t end) {
    const ColumnGroups& plan = job.columnGroups;
    const uint64_t outLength = job.outLength;
    const uint64_t taps = job.taps;
    const uint64_t lastStart = outLength - kFloatLanes;
    const auto start = [&](uint64_t g) { return g * kFloatLanes < lastStart ? g * kFloatLanes : lastStart; };
    using B = ColumnSample<T>;
    // The slack a window reads past a chunk's plain rows is zeroed after
    // each chunk's rows, so that it holds defined values (no lane selects
    // them). Zeroing the whole buffer once per range instead made a
    // 256 x 256 x 3 call at 15 threads, whose ranges are single columns,
    // take 1.09 times the time, and 512 x 512 x 3 1.15.
    alignas(64) B plainBuf[kPlainFloats];
    const auto plainRows = [&](const T* column, uint64_t lo, uint64_t hi, B* at) {
        columnRows(column, lo, hi, plan.pad, job.inRows, at);
        for (uint64_t k = 0; k < 2 * kFloatLanes; ++k) at[hi - lo + k] = B(0);
    };
    constexpr uint64_t kLine = 64 / sizeof(B);  // elements of a cache line
    alignas(64) B phaseBuf[kPhaseFloats + kLine];
    const bool phasedIsPlain = plan.expand == 1 && plan.split == 1;
    // Where each column is one chunk, the doubled rows of 1:2 start where
    // the vector stores of the column's rows fall on whole lines (on
    // AVX-512, one thread: W3 0.96 to 0.97 of the time, int8 W3 0.97; at 15
    // threads 1.00; the same for 2:1 left W1 at 1.00).
    uint64_t doubledShift = 0;
    if (plan.expand == 2 && plan.chunkCount == 1) {
        const uint64_t before = plan.chunks[2] < plan.pad ? plan.pad - plan.chunks[2] : 0;  // rows ahead of the column
        doubledShift = (kLine - 2 * before % kLine) % kLine;
    }
    const ColumnBuffers<B> bufs{
        plainBuf, {phasedIsPlain ? plainBuf : phaseBuf + doubledShift, phaseBuf + kSecondPhase}};
    // Whether the chunk's 1:2 runs are summed from its plain rows; its
    // phased groups then read the plain rows through a window: record(g)
    // gives such a group the record of a window (0, k div 2, d) with
    // d[q] = (k mod 2 + q) div 2, as element k + 2t + q of the doubled rows
    // is plain row (k + 2t + q) div 2.
    bool paired = false;
    int32_t pairedRecord[2 + kFloatLanes];
    const auto record = [&](uint64_t g) -> const int32_t* {
        const int32_t* r = plan.data + plan.records[g];
        if (!Paired || !paired || r[0] != 2) return r;
        pairedRecord[0] = 0;
        pairedRecord[1] = r[1] >> 1;
        for (size_t q = 0; q < kFloatLanes; ++q) pairedRecord[2 + q] = ((r[1] & 1) + static_cast<int32_t>(q)) >> 1;
        return pairedRecord;
    };
    uint64_t done = 0, recomputed = 0;  // groups estimated, and computed again
    bool exactOnly = job.estimates.weights == nullptr;
    // A shrinking column's batches of groups fetch the input ahead while
    // they are filtered, each batch about the share its own outputs read, so
    // that the splits find their rows near: the split's input loads stalled
    // (about a quarter of W1's profile). A column of one chunk fetches the
    // next column; a longer one the rows kColumnFetchAhead bytes on. W1 took
    // 0.82 to 0.95 of the time on one thread (the least where the shared
    // machine was slowest) and 0.89 to 0.92 at 15, int8 0.87 to 0.89;
    // fetching the whole next column at once had taken 1.01 to 1.03. On
    // long columns, against each chunk fetching the next chunk's rows 4 KiB
    // on at once, 4096 x 4096 x 3 took 0.95 to 0.97 on one thread and 0.90
    // to 0.95 at 15, 8192-row columns 0.97 to 1.00, 16384 rows 0.99 (4 KiB
    // ahead gained less; 16 KiB gained less but on 16384-row columns).
    // Enlarging columns are read at half the rate or less. With eight-lane
    // vectors (AVX2, measured on Zen 3) the processor's own prefetching
    // follows them: fetching by shares took W3 0.98 to 0.99 of the time but
    // int8 W3 1.03 to 1.05. With sixteen (AVX-512, Zen 5) they fetch too:
    // W3 0.88 on one thread and 0.93 at 15, int8 W3 0.93, cubic 1:2 0.92.
    // The address may pass the input's end, so it is an integer: a prefetch
    // of it never faults.
    constexpr bool kFetchEnlarging = kFloatLanes == 16;
    const uint64_t batchBytes =
        job.inRows > outLength || kFetchEnlarging
            ? (kGroupsAtOnce<T> * kFloatLanes * job.inRows + outLength - 1) / outLength * sizeof(T)
            : 0;
    const uint64_t fetchAhead = plan.chunkCount == 1 ? job.inRows * sizeof(T) : kColumnFetchAhead;
    for (uint64_t a = begin; a < end; ++a) {
        const T* column = job.input + a * job.inRows;
        const uint64_t fetchBytes = a + 1 < end ? batchBytes : 0;
        uintptr_t fetchAt = reinterpret_cast<uintptr_t>(column) + fetchAhead;
        T* out = job.output + a * outLength;
        const auto exact = [&](uint64_t g) {
            const uint64_t i = start(g);
            columnGroupExact(record(g), bufs, plan, plan.weightsByTap + i, taps, out + i);
        };
        // The halves of group g that hold an untrusted lane (see
        // columnRunEstimated), over the estimates stored. (One lambda for
        // both, with a default, was compiled out of line.)
        const auto exactHalves = [&](uint64_t g, unsigned halves) {
            const uint64_t i = start(g);
            columnGroupExact(record(g), bufs, plan, plan.weightsByTap + i, taps, out + i, halves);
        };
        const auto single = [&](uint64_t g) {
            if constexpr (kHasEstimates<T>) {
                const uint64_t i = start(g);
                if (!exactOnly) {
                    ++done;
                    if (columnGroupEstimated(record(g), bufs, plan, plan.weights + i,
                                             job.estimates.limits + i, taps, out + i)) {
                        return;
                    }
                    ++recomputed;
                    exactOnly = estimatesFailing(done, recomputed);
                }
            }
            exact(g);
        };
        for (uint64_t k = 0; k < plan.chunkCount; ++k) {
            const uint64_t* chunk = plan.chunks + 8 * k;
            // Where the batches do not fetch (enlarging columns on AVX2, and
            // exact sums, which take no batches of estimates), the rows
            // kColumnPrefetch bytes past this chunk's are fetched at once,
            // by whole lines, while it is filtered (the columns lie one after
            // another, and the processor's own prefetching fell behind: the
            // loads of the rows took a fifth of the time). The address may
            // lie past the input, so it is formed as an integer: a prefetch
            // of it never faults.
            {
                const auto inColumn = [&](uint64_t r) {  // a table row's column row, held to [0, inRows]
                    return r <= plan.pad ? 0 : (r - plan.pad < job.inRows ? r - plan.pad : job.inRows);
                };
                const uint64_t hi = inColumn(chunk[3]);
                const uint64_t next = k + 1 < plan.chunkCount ? inColumn(chunk[8 + 3]) : job.inRows;
                if (next > hi && a + 1 < end && (batchBytes == 0 || exactOnly)) {
                    const uintptr_t ahead = reinterpret_cast<uintptr_t>(column + hi) + kColumnPrefetch;
                    prefetchLines(reinterpret_cast<const void*>(ahead), (next - hi) * sizeof(T));
                }
            }
            paired = Paired && !exactOnly;  // exact runs read the doubled rows
            if (phasedIsPlain || paired) {
                plainRows(column, chunk[2], chunk[3], plainBuf);
            } else {
                if (chunk[5] > chunk[4]) plainRows(column, chunk[4], chunk[5], plainBuf + (chunk[4] - chunk[2]));
                columnPhases(column, chunk[2], chunk[3], plan.pad, job.inRows, plan.expand, plan.split, bufs);
            }
            // Runs kGroupsAtOnce<T> groups at a time, other groups alone.
            for (uint64_t seg = chunk[6]; seg < chunk[7]; ++seg) {
                const uint64_t* segment = plan.segments + 3 * seg;
                const uint64_t first = segment[0], count = segment[1];
                if (count == 0) {  // a group alone
                    single(first);
                    continue;
                }
                const B* starts[2] = {nullptr, nullptr};
                phaseStarts(plan.data[plan.records[first] + 1], plan.split, bufs, starts);
                // Groups [u0, count) of the run exactly, kGroupsAtOnce<T> at a
                // time (one at a time from the plain rows where paired).
                const auto exactRun = [&](uint64_t u0) {
                    if (Paired && paired) {
                        for (; u0 < count; ++u0) exact(first + u0);
                        return;
                    }
                    for (; u0 < count; u0 += kGroupsAtOnce<T>) {
                        const size_t n =
                            count - u0 < kGroupsAtOnce<T> ? static_cast<size_t>(count - u0) : kGroupsAtOnce<T>;
                        const B* at[2] = {starts[0] + u0 * kFloatLanes, starts[1] + u0 * kFloatLanes};
                        columnRunExact(n, (segment[2] & kSegmentSharesWeights) != 0, at, plan.split, plan.expand,
                                       plan.weightsByTap, plan.stride, taps, (first + u0) * kFloatLanes,
                                       first * kFloatLanes, out);
                    }
                };
                if (exactOnly) {
                    exactRun(0);
                    continue;
                }
                if constexpr (kHasEstimates<T>) {
                    for (uint64_t u0 = 0; u0 < count; u0 += kGroupsAtOnce<T>) {
                        // A run's last groups, fewer than a batch, are taken as
                        // the batch that ends with them when the run holds one:
                        // the groups it repeats get the same values again. Out
                        // of line, the batch of fewer groups (up to seven per
                        // chunk) held about a tenth of W1's profile; taken so,
                        // W1 took 0.96 to 0.98 of the time.
                        if (count - u0 < kGroupsAtOnce<T> && count >= kGroupsAtOnce<T>) u0 = count - kGroupsAtOnce<T>;
                        const size_t n =
                            count - u0 < kGroupsAtOnce<T> ? static_cast<size_t>(count - u0) : kGroupsAtOnce<T>;
                        const float* at[2] = {starts[0] + u0 * kFloatLanes, starts[1] + u0 * kFloatLanes};
                        const uint64_t i = (first + u0) * kFloatLanes;
                        if (fetchBytes != 0) {
                            prefetchBytes(reinterpret_cast<const void*>(fetchAt), fetchBytes);
                            fetchAt += fetchBytes;
                        }
                        unsigned untrusted = 0;
                        if constexpr (Paired) {
                            if (paired) {  // from the plain rows (see columnPairsEstimated)
                                const int32_t k = plan.data[plan.records[first] + 1];
                                const float* rows = plainBuf + (k >> 1) + u0 * (kFloatLanes / 2);
                                untrusted = (k & 1) != 0
                                                ? columnPairsEstimated<T, 1, I>(n, rows, plan.weights, plan.stride,
                                                                                job.estimates.limits, taps, i,
                                                                                first * kFloatLanes, out)
                                                : columnPairsEstimated<T, 0, I>(n, rows, plan.weights, plan.stride,
                                                                                job.estimates.limits, taps, i,
                                                                                first * kFloatLanes, out);
                            }
                        }
                        if (!Paired || !paired) {
                            untrusted = columnRunEstimated(plan.split, (segment[2] & kSegmentSharesEstimates) != 0,
                                                           n, at, plan.expand, plan.weights, plan.stride,
                                                           job.estimates.limits, taps, i, first * kFloatLanes, out);
                        }
                        done += n;
                        if (untrusted == 0) continue;  // nearly always: no group to compute again
                        for (size_t u = 0; u < n; ++u) {
                            const unsigned halves = (untrusted >> (2 * u)) & 3u;
                            if (halves != 0) {
                                ++recomputed;
                                exactHalves(first + u0 + u, halves);
                            }
                        }
                        if (estimatesFailing(done, recomputed)) {
                            exactOnly = true;
                            exactRun(u0 + n);
                            break;
                        }
                    }
                }
            }
        }
    }
}

// Columns [begin, end) by the column plan (see colsRangeAlongColumnsOf).
template <typename T>
void colsRangeAlongColumns(const ColsJob<T, T>& job, uint64_t begin, uint64_t end) {
    if constexpr (kHasEstimates<T> && kPairedRuns) {
        const ColumnGroups& plan = job.columnGroups;
        bool runs = false, shared = plan.expand == 2 && job.estimates.weights != nullptr;
        for (uint64_t c = 0; c < plan.chunkCount && shared; ++c) {
            for (uint64_t seg = plan.chunks[8 * c + 6]; seg < plan.chunks[8 * c + 7]; ++seg) {
                if (plan.segments[3 * seg + 1] == 0) continue;  // a group alone
                runs = true;
                shared = shared && (plan.segments[3 * seg + 2] & kSegmentSharesEstimates) != 0;
            }
        }
        if (runs && shared) {
            if (!std::is_same_v<TiesApartIsa, Isa> && !job.estimates.anyExact) {
                colsRangeAlongColumnsOf<T, true, TiesApartIsa>(job, begin, end);
            } else {
                colsRangeAlongColumnsOf<T, true>(job, begin, end);
            }
            return;
        }
    }
    colsRangeAlongColumnsOf<T, false>(job, begin, end);
}
#endif  // RESIZEDIM_SIMD_COLUMN_GROUPS

// 1-byte integers are widened once per block into a strip of rows of the
// block's input columns, in single precision, which the taps then read (the
// estimates work from it; widened to double as the taps read them, which
// measured faster than widening each read of a byte). Where the path asks
// for it, every other type but double is widened into a strip of doubles, so
// that a tap is a load, a multiply and an add with no conversion: with
// eight-double vectors, on W2's shape and one thread, against widening each
// read, 2-byte types took 0.73 of the time, single precision 0.75 and 4-byte
// integers 0.9; with four-double vectors the strip took 1.3 to 1.4 times the
// time (single precision and int16), as the extra pass over the strip
// outweighs the conversions it saves. Doubles are copied into strips where
// the input is past the caches (job.prefetchInput): the strips fetch each
// next strip's rows by shares, where the direct path's many short column
// runs were left to the hardware prefetcher. On AVX-512 (Zen 5), one thread,
// against the direct path: W2's shape 0.48 of the time (0.67 at 15 threads),
// 1:2 with 6 taps 0.23 (0.42), 8192 x 8192 0.50 (0.68), 40 taps 0.66,
// 1024 x 1024 x 3 0.65; the strips without streamed stores 0.58 on W2. In
// the caches (512 x 512 x 3) the copy took 1.17 times the time. The AVX2
// path (four-double vectors) takes strips of the other types past the caches
// too: run on Zen 5, against the direct path, W2's shape took 0.72 of the
// time in single precision, 0.41 in int16 and 0.48 in double, int32 with 4
// taps 0.46; from the caches single precision with 4 taps took 1.9 times
// the time (512 x 512), so there it keeps the direct path.
template <typename T>
#if defined(RESIZEDIM_SIMD_DOUBLE_STRIPS)
constexpr bool kStripsFromCaches = !std::is_same_v<T, double>;
#else
constexpr bool kStripsFromCaches = kHasEstimates<T>;
#endif
template <typename T>
using StripSample = std::conditional_t<kHasEstimates<T>, float, double>;

// The strip and its per-tap column offsets live on the kernel's stack: the
// strip holds kWidenedStripBytes<S> (at least kRowChunk rows of every column
// the block reads) and the offsets at most kMaxStripUses taps of the block. A
// block that needs more takes the direct path. Single-precision strips take
// 24 KiB: with their estimates eight vectors at a time (below), against four
// in 16 KiB, on one thread W5 took 0.71 to 0.84 of the time, W2 0.80 to 0.96,
// 2:1 with 40 taps 0.79 and int8 0.89; at 15 threads W2 0.83 to 0.87 and W5
// 0.76 to 0.79. 4:1 with 16 taps (a cubic kernel's) took 1.15 to 1.28 and
// with 20 taps 1.05 to 1.19, and images of 7 to 16 rows 1.03 to 1.11, until
// the strips' rows were bounded (kMaxByteStripRows). 20 KiB strips were
// slower on W2 and W5, and 48 KiB, past the first-level cache, slower on W2
// than 16.
template <typename S>
constexpr uint64_t kWidenedStripBytes = (std::is_same_v<S, float> ? 24 : 16) * 1024;
constexpr uint64_t kMaxStripUses = 2048;

// Float vectors a strip's estimates sum at once, and so the rows a
// single-precision strip takes a multiple of where it can: eight independent
// sums keep both adders busy where four waited on the additions' latency,
// and each tap's weight and offset are loaded once per eight vectors. (Eight
// in strips of 160 rows took 1.04 to 1.08 times the time of four on W2's
// shape: a strip then ended in a batch of four, and each column's call
// filtered too few rows to pay for its setup.)
constexpr size_t kStripEstimateVectors = 8;

// 1-byte strips take at most this many rows. The bound lets the compiler
// unroll the widening of a column's rows (as it did at 128 rows), which
// the strips' sizes alone did not: against strips bounded only by their
// 24 KiB, 4:1 with 16 taps took 0.82 of the time and with 20 taps 0.85, W2
// and W5 0.95 to 0.97 (0.96 to 0.99 at 15 threads), int8 0.97, 8:1 with 40
// taps 1.05 to 1.07 and 1:2 with 4 taps 1.01 to 1.06 (its strips would hold
// more rows).
constexpr uint64_t kMaxByteStripRows = 256;

// V vectors of rows [r, r + V·kLanes) of one output column from the strip:
// tap t reads the column at buf + offsets[t]. Stored past the caches where
// the job streams its output, as on the direct path: on AVX-512, one thread,
// single precision and 4-byte integers on W2's shape took 0.92 to 0.94 of
// the time of cached stores, 1:2 0.87 to 0.88; 8192 x 8192 x 3 single
// precision at 15 threads 0.77.
template <typename T, size_t V, typename S>
inline void stripChunk(const S* buf, const double* w, const uint64_t* offsets,
                        uint64_t taps, uint64_t r, T* out, bool stream = false) {
    D acc[V];
    for (size_t u = 0; u < V; ++u) acc[u] = Isa::zero();
    for (uint64_t t = 0; t < taps; ++t) {
        const D wt = Isa::set1(w[t]);
        const S* src = buf + offsets[t] + r;
        for (size_t u = 0; u < V; ++u) acc[u] = term<T>(acc[u], tileLoad(src + u * kLanes), wt);
    }
    for (size_t u = 0; u < V; ++u) storeOutput(out + r + u * kLanes, acc[u], stream);
}

// The V estimates acc of floatsEstimated when not all are trusted: each
// stored if trusted, else computed again exactly. Returns how many were.
// Out of line, so that only this rare path keeps the estimates in memory.
template <typename T, size_t V>
RESIZEDIM_NOINLINE size_t floatsUntrusted(const F* acc, F lim, const float* buf, const double* w,
                                          const uint64_t* offsets, uint64_t taps, uint64_t r, T* out) {
    size_t recomputed = 0;
    for (size_t u = 0; u < V; ++u) {
        const uint64_t ru = r + u * kFloatLanes;
        if (Isa::all(Isa::within(acc[u], lim))) {
            Isa::storeRounded(out + ru, acc[u]);
        } else {
            stripChunk<T, kFloatLanes / kLanes>(buf, w, offsets, taps, ru, out);
            ++recomputed;
        }
    }
    return recomputed;
}

// V float vectors of rows [r, r + V·kFloatLanes) of one output column from
// the strip, by estimates with the single-precision weights wf (tap t at
// wf[t · stride]); a vector not trusted is computed again exactly. Returns
// how many were. Always inlined: with the copy below, the compiler had kept
// the batch of eight out of line (W2 1.18 times the time).
template <typename T, size_t V>
RESIZEDIM_INLINE size_t floatsEstimated(const float* buf, const double* w, const float* wf, uint64_t stride,
                                        float limit, const uint64_t* offsets, uint64_t taps, uint64_t r,
                                        T* out) {
    F acc[V];
    for (size_t u = 0; u < V; ++u) acc[u] = Isa::fzero();
    for (uint64_t t = 0; t < taps; ++t) {
        const F wt = Isa::fset1(wf[t * stride]);
        const float* src = buf + offsets[t] + r;
        for (size_t u = 0; u < V; ++u) acc[u] = Isa::fadd(acc[u], Isa::fmul(Isa::fload(src + u * kFloatLanes), wt));
    }
    const F lim = Isa::fset1(limit);
    if (!Isa::all(allWithin<0, V>(acc, [lim](size_t) { return lim; }))) {
        // The call gets a copy: given acc's own address, the compiler kept
        // acc in memory, storing all eight to the stack on every batch (W2
        // took 1.09 times the time).
        F held[V];
        for (size_t u = 0; u < V; ++u) held[u] = acc[u];
        return floatsUntrusted<T, V>(held, lim, buf, w, offsets, taps, r, out);
    }
    if constexpr (V % 4 == 0) {
        for (size_t u = 0; u < V; u += 4) Isa::storeRounded4(out + r + u * kFloatLanes, acc + u);
    } else {
        for (size_t u = 0; u < V; ++u) Isa::storeRounded(out + r + u * kFloatLanes, acc[u]);
    }
    return 0;
}

// Where a strip's columns hold from one to two float vectors of rows, a
// group of output columns is estimated side by side: one column's vectors
// alone are one or two chains of additions, each waiting on the one before,
// and each output column then took its chain's whole latency. Side by side,
// on AVX-512, one thread, 3840 columns halved with 10 taps: 16 and 20 rows
// took 0.77 of the time, 32 rows with 3 planes 0.83, 16 rows with 3 planes
// 0.60 (0.85 at 15 threads), int8 0.68, 16 rows doubled with 6 taps 0.60.
constexpr uint64_t kShortColumnRows = 2 * kFloatLanes;

// The first row of vector u of V vectors of Lanes rows covering rows
// [0, rows), (V − 1)·Lanes < rows ≤ V·Lanes: whole vectors from row 0, the
// last one ending at the last row (overlapping the one before, with the same
// values).
template <size_t V, uint64_t Lanes = kFloatLanes>
constexpr uint64_t shortVectorStart(size_t u, uint64_t rows) {
    return u + 1 < V ? u * Lanes : rows - Lanes;
}

// The estimates acc of shortColumnsEstimated when not all are trusted: each
// vector stored if trusted, else computed again exactly. Returns how many
// were.
template <typename T, size_t C, size_t V>
RESIZEDIM_NOINLINE size_t shortColumnsUntrusted(const F* acc, const float* limits, const float* buf,
                                                const double* w, const uint64_t* offsets, uint64_t taps,
                                                uint64_t rows, T* out, uint64_t outStride) {
    size_t recomputed = 0;
    for (size_t c = 0; c < C; ++c) {
        for (size_t u = 0; u < V; ++u) {
            const uint64_t r = shortVectorStart<V>(u, rows);
            if (Isa::all(Isa::within(acc[c * V + u], Isa::fset1(limits[c])))) {
                Isa::storeRounded(out + c * outStride + r, acc[c * V + u]);
            } else {
                stripChunk<T, kFloatLanes / kLanes>(buf, w + c * taps, offsets + c * taps, taps, r,
                                                     out + c * outStride);
                ++recomputed;
            }
        }
    }
    return recomputed;
}

// Rows [0, rows) of C consecutive output columns from the strip by
// estimates, (V − 1)·kFloatLanes < rows ≤ V·kFloatLanes. Column c has the
// double weights w + c·taps, single-precision weights wf + c (tap t at
// wf[c + t·stride]), limit limits[c] > 0, strip offsets offsets + c·taps and
// output out + c·outStride. Returns how many vectors were computed again.
template <typename T, size_t C, size_t V>
RESIZEDIM_INLINE size_t shortColumnsEstimated(const float* buf, const double* w, const float* wf,
                                              uint64_t stride, const float* limits, const uint64_t* offsets,
                                              uint64_t taps, uint64_t rows, T* out, uint64_t outStride) {
    F acc[C * V];
    for (size_t i = 0; i < C * V; ++i) acc[i] = Isa::fzero();
    for (uint64_t t = 0; t < taps; ++t) {
        for (size_t c = 0; c < C; ++c) {
            const F wt = Isa::fset1(wf[c + t * stride]);
            const float* src = buf + offsets[c * taps + t];
            for (size_t u = 0; u < V; ++u) {
                acc[c * V + u] = Isa::fadd(acc[c * V + u],
                                           Isa::fmul(Isa::fload(src + shortVectorStart<V>(u, rows)), wt));
            }
        }
    }
    F lim[C];
    for (size_t c = 0; c < C; ++c) lim[c] = Isa::fset1(limits[c]);
    if (!Isa::all(allWithin<0, C * V>(acc, [&lim](size_t i) { return lim[i / V]; }))) {
        F held[C * V];  // a copy, as in floatsEstimated: acc stays in registers
        for (size_t i = 0; i < C * V; ++i) held[i] = acc[i];
        return shortColumnsUntrusted<T, C, V>(held, limits, buf, w, offsets, taps, rows, out, outStride);
    }
    for (size_t c = 0; c < C; ++c) {
        for (size_t u = 0; u < V; ++u) {
            Isa::storeRounded(out + c * outStride + shortVectorStart<V>(u, rows), acc[c * V + u]);
        }
    }
    return 0;
}

// Columns per group for V vectors of rows: eight independent sums.
template <size_t V>
constexpr size_t kShortGroup = 8 / V;

// Columns estimated side by side for a strip of rows rows (kFloatLanes ≤
// rows ≤ kShortColumnRows).
inline uint64_t shortGroupWidth(uint64_t rows) {
    return rows > kFloatLanes ? kShortGroup<2> : kShortGroup<1>;
}

// Where a strip's columns hold from one to two double vectors of rows, the
// exact sums take a group of output columns side by side too, for the same
// reason (every type; the 1-byte types where their columns are shorter than
// a float vector or have no estimates). On AVX-512, one thread, 3840 columns
// halved with 10 taps: 12 rows x 3 planes uint8 took 0.63 to 0.86 of the
// time, 8 rows 0.82 to 0.92, 16 rows single 0.79 to 0.85, 9 rows x 3 int16
// 0.77 to 0.82; 16 x 3840 x 3 uint16 doubled with 4 taps 0.78 to 0.80.
constexpr uint64_t kShortExactRows = 2 * kLanes;

// Rows [0, rows) of C consecutive output columns from the strip (or, on the
// direct path, the input plane), exactly, (V − 1)·kLanes < rows ≤ V·kLanes:
// vector u of a column starts at row u·kLanes, the last at rows − kLanes.
// Column c has the weights w + c·taps, offsets offsets + c·taps and output
// out + c·outStride.
// Where Partial, rows < kLanes and V = 1: each column's one vector reads on
// past the column (into the next, or the strip's zeroed end) and stores its
// first rows only.
template <typename T, size_t C, size_t V, typename S, bool Partial = false>
RESIZEDIM_INLINE void shortColumnsExact(const S* buf, const double* w, const uint64_t* offsets, uint64_t taps,
                                        uint64_t rows, T* out, uint64_t outStride) {
    static_assert(!Partial || V == 1, "a partial column is one vector");
    const auto start = [rows](size_t u) { return Partial ? 0 : shortVectorStart<V, kLanes>(u, rows); };
    D acc[C * V];
    for (size_t i = 0; i < C * V; ++i) acc[i] = Isa::zero();
    for (uint64_t t = 0; t < taps; ++t) {
        for (size_t c = 0; c < C; ++c) {
            const D wt = Isa::set1(w[c * taps + t]);
            const S* src = buf + offsets[c * taps + t];
            for (size_t u = 0; u < V; ++u) acc[c * V + u] = term<T>(acc[c * V + u], Isa::widen(src + start(u)), wt);
        }
    }
    for (size_t c = 0; c < C; ++c) {
        for (size_t u = 0; u < V; ++u) {
            if constexpr (Partial) {
                convertStorePartial(out + c * outStride, acc[c * V + u], static_cast<size_t>(rows));
            } else {
                Isa::convertStore(out + c * outStride + start(u), acc[c * V + u]);
            }
        }
    }
}

// The same for n consecutive output columns, rows ≤ kShortExactRows, eight
// sums at a time; rows < kLanes only from a strip (whose vectors may read
// past a column).
template <typename T, typename S>
RESIZEDIM_NOINLINE void shortColumnsExactly(uint64_t n, const S* buf, const double* w, const uint64_t* offsets,
                                            uint64_t taps, uint64_t rows, T* out, uint64_t outStride) {
    const auto groups = [&](auto v, auto partial) {
        constexpr size_t V = decltype(v)::value;
        for (uint64_t k = 0; k < n; k += kShortGroup<V>) {
            const size_t m = n - k < kShortGroup<V> ? static_cast<size_t>(n - k) : kShortGroup<V>;
            withCount<kShortGroup<V>>(m, [&](auto c) {
                shortColumnsExact<T, decltype(c)::value, V, S, decltype(partial)::value>(
                    buf, w + k * taps, offsets + k * taps, taps, rows, out + k * outStride, outStride);
                return 0;
            });
        }
    };
    if (rows > kLanes) {
        groups(std::integral_constant<size_t, 2>{}, std::false_type{});
    } else if (rows == kLanes) {
        groups(std::integral_constant<size_t, 1>{}, std::false_type{});
    } else {
        groups(std::integral_constant<size_t, 1>{}, std::true_type{});
    }
}

// Estimate counts of a block: vectors estimated, and computed again.
struct EstimateTally {
    uint64_t done = 0;
    uint64_t recomputed = 0;
};

// Rows of one output column from the strip by estimates, as far as whole
// float vectors reach and while they pay (tally counts the block's):
// returns the first row left to compute exactly.
template <typename T>
RESIZEDIM_NOINLINE uint64_t rowsEstimated(const float* buf, const double* w, const float* wf,
                                          uint64_t stride, float limit, const uint64_t* offsets,
                                          uint64_t taps, uint64_t rows, T* out, EstimateTally& tally) {
    constexpr size_t kEstimateVectors = kStripEstimateVectors;
    // Counted in locals: the byte stores to out may alias anything, so
    // counts kept in tally would be stored and loaded again on every vector.
    uint64_t done = tally.done, recomputed = tally.recomputed;
    uint64_t r = 0;
    for (; r + kEstimateVectors * kFloatLanes <= rows; r += kEstimateVectors * kFloatLanes) {
        if (estimatesFailing(done, recomputed)) break;
        recomputed += floatsEstimated<T, kEstimateVectors>(buf, w, wf, stride, limit, offsets, taps, r, out);
        done += kEstimateVectors;
    }
    if (!estimatesFailing(done, recomputed)) {
        // The last whole vectors, fewer than a batch, as one batch: each
        // alone would wait on its own chain of additions.
        const uint64_t rest = (rows - r) / kFloatLanes;  // below kEstimateVectors
        if (rest > 0) {
            recomputed += withCount<kEstimateVectors - 1>(rest, [&](auto v) {
                return floatsEstimated<T, decltype(v)::value>(buf, w, wf, stride, limit, offsets, taps, r, out);
            });
        }
        done += rest;
        r += rest * kFloatLanes;
        // A last part shorter than a vector: the vector ending at the last row.
        if (r < rows && rows >= kFloatLanes) {
            floatsEstimated<T, 1>(buf, w, wf, stride, limit, offsets, taps, rows - kFloatLanes, out);
            r = rows;
        }
    }
    tally.done = done;
    tally.recomputed = recomputed;
    return r;
}

// Rows [0, rows) of one output column from the strip: by estimates where wf
// is given (1-byte types), otherwise eight vectors at a time where the rows
// allow: eight independent sums hide the adds' latency better than four, and
// each tap's weight and offset are loaded once per eight vectors instead of
// four. Every sum is formed as before.
template <typename T, typename S>
inline void rowsFromStrip(const S* buf, const double* w, const float* wf, uint64_t stride,
                           float limit, const uint64_t* offsets, uint64_t taps, uint64_t rows, T* out,
                           bool stream, EstimateTally& tally) {
    constexpr size_t kWideVectors = 2 * kRowVectors;
    uint64_t r = 0;
    if constexpr (kHasEstimates<T>) {
        if (wf != nullptr) {
            r = rowsEstimated(buf, w, wf, stride, limit, offsets, taps, rows, out, tally);
            if (r == rows) return;
        }
    }
    for (; r + kWideVectors * kLanes <= rows; r += kWideVectors * kLanes) {
        stripChunk<T, kWideVectors, S>(buf, w, offsets, taps, r, out, stream);
    }
    for (; r + kRowChunk <= rows; r += kRowChunk) {
        stripChunk<T, kRowVectors, S>(buf, w, offsets, taps, r, out, stream);
    }
    for (; r + kLanes <= rows; r += kLanes) stripChunk<T, 1, S>(buf, w, offsets, taps, r, out, stream);
    // A last part shorter than a vector: the vector ending at the last row,
    // whose first rows are computed and stored again with the same values.
    if (r < rows && rows >= kLanes) {
        stripChunk<T, 1, S>(buf, w, offsets, taps, rows - kLanes, out);
        return;
    }
    for (; r < rows; r += kLanes) {
        const size_t n = (rows - r < kLanes) ? static_cast<size_t>(rows - r) : kLanes;
        D acc = Isa::zero();
        for (uint64_t t = 0; t < taps; ++t) {
            acc = term<T>(acc, widenPartial(buf + offsets[t] + r, n), Isa::set1(w[t]));
        }
        convertStorePartial(out + r, acc, n);
    }
}

// Whether a strip of rows rows may take estimates side by side: it holds at
// least a float vector of rows, and the job has estimates.
template <typename T>
inline bool shortColumnsEstimable(const RowsJob<T, T>& job, uint64_t rows) {
    return kHasEstimates<T> && job.estimates.limits != nullptr && rows >= kFloatLanes;
}

// Whether a strip of rows rows takes its output columns side by side (see
// shortColumnsOfStrip).
template <typename T>
inline bool shortColumnsPay(const RowsJob<T, T>& job, uint64_t rows) {
    return rows <= (shortColumnsEstimable(job, rows) ? kShortColumnRows : kShortExactRows);
}

// Output column j of the block from the strip, rows [0, rows) of it at out:
// by estimates where its limit is set and the block's estimates still pay
// (a zero limit is never trusted), else exactly. The caller fetches the
// next strip's rows.
template <typename T, typename S>
RESIZEDIM_INLINE void columnFromStrip(const RowsJob<T, T>& job, uint64_t j, const S* buf, const uint64_t* offsets,
                                      uint64_t rows, T* out, EstimateTally& tally) {
    const float limit = job.estimates.limits ? job.estimates.limits[j] : 0.0f;
    const float* wf =
        limit > 0.0f && !estimatesFailing(tally.done, tally.recomputed) ? job.estimates.weights + j : nullptr;
    rowsFromStrip(buf, job.weights + j * job.taps, wf, job.outLength, limit, offsets, job.taps, rows, out,
                  job.streamOutput, tally);
}

// The block's count output columns from a strip of rows rows where
// shortColumnsPay, a group of columns at a time: by shortColumnsEstimated
// where the strip holds at least a float vector of rows and all of the
// group's columns have estimates, else exactly side by side where the rows
// allow (kShortExactRows), else one by one by rowsFromStrip. out is the
// output plane from the strip's first row; the next strip's rows are fetched
// as the caller does. Out of line, with the caller's column loop left as it
// was: inlined, the groups tripled the strip loop's code.
template <typename T, typename S>
RESIZEDIM_NOINLINE void shortColumnsOfStrip(const RowsJob<T, T>& job, uint64_t first, uint64_t count,
                                            const S* buf, const uint64_t* offsets, uint64_t rows, T* out,
                                            const T* nextRows, uint64_t next, uint64_t span, EstimateTally& tally) {
    const uint64_t inRows = job.inRows;
    const uint64_t taps = job.taps;
    const bool estimated = shortColumnsEstimable(job, rows);
    const uint64_t width = estimated ? shortGroupWidth(rows) : kShortGroup<1>;
    for (uint64_t k = 0; k < count;) {
        const uint64_t n = count - k < width ? count - k : width;
        if (next != 0) {
            for (uint64_t c = k * span / count; c < (k + n) * span / count; ++c) {
                prefetchLines(nextRows + c * inRows, next * sizeof(T));
            }
        }
        const double* w = job.weights + (first + k) * taps;
        T* columns = out + (first + k) * inRows;
        if constexpr (kHasEstimates<T>) {
            // A plain loop: a standard algorithm here would be a template
            // instance outside this path's namespace, built with its flags.
            const float* limits = estimated ? job.estimates.limits + first + k : nullptr;
            bool allEstimated = estimated && !estimatesFailing(tally.done, tally.recomputed);
            for (uint64_t c = 0; allEstimated && c < n; ++c) allEstimated = limits[c] > 0.0f;
            if (allEstimated) {
                const auto group = [&](auto v) {
                    constexpr size_t V = decltype(v)::value;
                    tally.recomputed += withCount<kShortGroup<V>>(static_cast<size_t>(n), [&](auto c) {
                        return shortColumnsEstimated<T, decltype(c)::value, V>(
                            buf, w, job.estimates.weights + first + k, job.outLength, limits, offsets + k * taps,
                            taps, rows, columns, inRows);
                    });
                    tally.done += n * V;
                };
                if (rows > kFloatLanes) {
                    group(std::integral_constant<size_t, 2>{});
                } else {
                    group(std::integral_constant<size_t, 1>{});
                }
                k += n;
                continue;
            }
        }
        if (rows <= kShortExactRows) {
            shortColumnsExactly(n, buf, w, offsets + k * taps, taps, rows, columns, inRows);
            k += n;
            continue;
        }
        for (const uint64_t end = k + n; k < end; ++k, columns += inRows) {
            columnFromStrip(job, first + k, buf, offsets + k * taps, rows, columns, tally);
        }
    }
}

// Whether widening a block's span of input columns into strips pays, for
// uses tap reads of them. The strips fetch their next rows ahead, which the
// direct path does not, and the column runs a block reads are too short for
// the hardware prefetcher: past the caches the strip took 0.25 to 0.45 of
// the direct path's time on 2160 x 3840 x 3 halved with 1, 2 or 4 taps
// (uint8, single, double; on AVX-512, one thread), 0.72 to 0.80 with 2 taps
// at 4:1 (single, int16, double), where half the span is read by no tap. It
// lost where most of the span is unread: 2 taps at 8:1 double 2.2 times the
// time, 1 tap at 8:1 single 4.0. On inputs in the caches the 1-byte types'
// strips (single-precision estimates) still took 0.43 to 0.48 of the time at
// 2:1 and 4:1, the 2-byte types and single precision 0.57 to 0.84 at 2:1
// (512 x 512, 2 and 4 taps), but single precision 1.5 times at 4:1 with 2
// taps.
template <typename T>
inline bool rowsStripPays(uint64_t span, uint64_t uses, bool inputPastCaches) {
    return span <= ((kHasEstimates<T> || inputPastCaches) ? 2 * uses : uses);
}

// The input columns a block of output columns reads: from the lowest of its
// offsets (a column's first element), span columns on to the highest.
struct BlockSpan {
    uint64_t lowest;
    uint64_t span;
};

template <typename T>
inline BlockSpan blockSpan(const RowsJob<T, T>& job, uint64_t first, uint64_t count) {
    const uint64_t uses = count * job.taps;
    const uint64_t* blockIndices = job.indexTable + first * job.taps;
    uint64_t lowest = blockIndices[0], highest = blockIndices[0];
    for (uint64_t e = 1; e < uses; ++e) {
        lowest = blockIndices[e] < lowest ? blockIndices[e] : lowest;
        highest = blockIndices[e] > highest ? blockIndices[e] : highest;
    }
    return {lowest, (highest - lowest) / job.inRows + 1};
}

// The strip path, when the block's span of input columns is not much wider
// than its taps read (see rowsStripPays), and the strip and offsets fit their
// bounds; returns false otherwise.
template <typename T>
bool rowsViaStrip(const RowsJob<T, T>& job, uint64_t first, uint64_t count) {
    using S = StripSample<T>;
    constexpr uint64_t kStripSamples = kWidenedStripBytes<S> / sizeof(S);
    const uint64_t inRows = job.inRows;
    const uint64_t taps = job.taps;
    const uint64_t uses = count * taps;
    if (uses == 0 || uses > kMaxStripUses) return false;
    const uint64_t* blockIndices = job.indexTable + first * taps;
    const BlockSpan spanned = blockSpan(job, first, count);
    const uint64_t lowest = spanned.lowest, span = spanned.span;
    if (!rowsStripPays<T>(span, uses, job.prefetchInput) || span * kRowChunk > kStripSamples) return false;

    // Rows per strip: a multiple of the estimates' batch where the strip
    // holds one, else of kRowChunk.
    constexpr uint64_t kEstimateRows = kHasEstimates<T> ? kStripEstimateVectors * kFloatLanes : kRowChunk;
    const uint64_t fits = kStripSamples / span;
    const uint64_t step = fits >= kEstimateRows ? kEstimateRows : kRowChunk;
    uint64_t strip = fits / step * step;
    if (kHasEstimates<T> && strip > kMaxByteStripRows) strip = kMaxByteStripRows;
    if (strip > inRows) strip = inRows;
    alignas(64) S buf[kStripSamples];
    uint64_t offsets[kMaxStripUses];
    const ExactDivision byColumn(inRows);  // entries are columns times inRows
    for (uint64_t e = 0; e < uses; ++e) offsets[e] = byColumn(blockIndices[e] - lowest) * strip;
    EstimateTally tally;
    for (uint64_t p = 0; p < job.planes; ++p) {
        const T* plane = job.input + p * inRows * job.inCols;
        T* outPlane = job.output + p * inRows * job.outLength;
        for (uint64_t r0 = 0; r0 < inRows; r0 += strip) {
            const uint64_t rows = (inRows - r0 < strip) ? inRows - r0 : strip;
            stripColumns(plane + lowest + r0, inRows, span, rows, strip, buf);
            // A vector of each column's rows reads on past the column where
            // the strip is shorter than a vector (whole columns, strip =
            // inRows): zeros past the last one. (A longer strip's vectors
            // stay within their column.)
            static_assert(kRowChunk >= 2 * kLanes, "a strip holds a vector past its columns");
            if (strip < kLanes) {
                for (size_t k = 0; k < kLanes; ++k) buf[span * strip + k] = S{0};
            }
            // The next strip's input is fetched while this one is filtered:
            // the block reads short runs of many columns, which the hardware
            // prefetcher follows poorly (W5 measured 0.8 times the time).
            // Each output column fetches its share of the input columns, so
            // that the fetches do not all wait at once for the processor's
            // few outstanding misses (fetched all before the first output
            // column, W5 at 15 threads took 1.06 to 1.08 times the time).
            // Each column's share is fetched by whole lines, the last one
            // included where the column's rows do not start a line (W2's
            // 2160-row columns: on AVX-512, Zen 5, W2 took 0.90 to 0.98 of
            // the time on one thread and 0.96 to 0.97 at 15, 4:1 with 16
            // taps 0.79 and 0.93, int16 0.93; W5, whose columns start lines,
            // fetches as before). A plane's last strip fetches the next
            // plane's first (W2 0.94 to 0.96 of the time on one thread and
            // 0.98 at 15, 1:2 0.96, int16 0.96, W5 0.98 to 1.00).
            const uint64_t left = inRows - r0 - rows;  // rows after this strip
            const bool nextPlane = left == 0 && p + 1 < job.planes;
            const uint64_t next = nextPlane ? strip : (left < strip ? left : strip);
            const T* nextRows = nextPlane ? plane + inRows * job.inCols + lowest : plane + lowest + r0 + strip;
            if (shortColumnsPay(job, rows)) {
                shortColumnsOfStrip(job, first, count, buf, offsets, rows, outPlane + r0, nextRows, next, span,
                                    tally);
                continue;
            }
            for (uint64_t k = 0; k < count; ++k) {
                if (next != 0) {
                    for (uint64_t c = k * span / count; c < (k + 1) * span / count; ++c) {
                        prefetchLines(nextRows + c * inRows, next * sizeof(T));
                    }
                }
                columnFromStrip(job, first + k, buf, offsets + k * taps, rows,
                                outPlane + (first + k) * inRows + r0, tally);
            }
        }
    }
    endStreamedOutput<T>(job.streamOutput);
    return true;
}

// Columns shorter than kMinStripRows on the strips' path, and than a vector
// (a row vector, or two or three rows) on the others, take their lanes
// across the block's output columns instead, each lane gathering its own
// sample and weight per tap: one column per vector would leave most lanes
// idle. Through the strips, on AVX-512, one thread, 3840 columns halved
// with 10 taps: 4 rows of uint8 took 0.64 of the time, 7 rows 0.43, 3 rows
// 0.81, 2 rows x 3 planes 0.93, 5 x 3840 x 3 single 0.54; 4 x 250000 0.58;
// but 1 row 1.6 to 1.8 times as long. On AVX2 (four lanes) 2 and 3 rows
// took 0.95 to 0.98.
constexpr uint64_t kMinStripRows = 2;

// The lanes across output columns (see kMinStripRows): lanes are kLanes
// output columns of the block. Lanes past the block's columns repeat its
// first column and are not stored.
template <typename T>
void rowsAcrossColumns(const RowsJob<T, T>& job, uint64_t first, uint64_t count) {
    const uint64_t inRows = job.inRows;
    const uint64_t taps = job.taps;
    for (uint64_t j = first; j < first + count; j += kLanes) {
        const size_t n = (first + count - j < kLanes) ? static_cast<size_t>(first + count - j) : kLanes;
        const double* w[kLanes];
        const uint64_t* idx[kLanes];
        for (size_t l = 0; l < kLanes; ++l) {
            const uint64_t column = l < n ? j + l : j;
            w[l] = job.weights + column * taps;
            idx[l] = job.indexTable + column * taps;
        }
        for (uint64_t p = 0; p < job.planes; ++p) {
            const T* plane = job.input + p * inRows * job.inCols;
            T* outPlane = job.output + p * inRows * job.outLength;
            for (uint64_t r = 0; r < inRows; ++r) {
                D acc = Isa::zero();
                for (uint64_t t = 0; t < taps; ++t) {
                    T samples[kLanes];
                    alignas(64) double weights[kLanes];
                    for (size_t l = 0; l < kLanes; ++l) {
                        samples[l] = plane[idx[l][t] + r];
                        weights[l] = w[l][t];
                    }
                    acc = term<T>(acc, Isa::widen(samples), Isa::load(weights));
                }
                T out[kLanes];
                Isa::convertStore(out, acc);
                for (size_t l = 0; l < n; ++l) outPlane[(j + l) * inRows + r] = out[l];
            }
        }
    }
}

}  // namespace

template <typename T>
void resizeRowsColumns(const RowsJob<T, T>& job, uint64_t first, uint64_t count) {
    const uint64_t inRows = job.inRows;
    const uint64_t taps = job.taps;
    if (inRows == 0 || count == 0) return;
    if (inRows < kLanes) {
        // From kMinStripRows rows the strips take the block's columns side by
        // side, a vector of rows each (see shortColumnsExactly).
        if (inRows >= kMinStripRows && (kStripsFromCaches<T> || job.prefetchInput) &&
            rowsViaStrip(job, first, count)) {
            return;
        }
        rowsAcrossColumns(job, first, count);
        return;
    }
    if ((kStripsFromCaches<T> || job.prefetchInput) && rowsViaStrip(job, first, count)) return;
    if (inRows <= kShortExactRows) {
        // Short columns side by side, as from the strips (on AVX-512, one
        // thread, 3840 x 3 planes: double halved with 10 taps took 0.59 to
        // 0.61 of the time with 16 rows, 0.81 to 0.84 with 8; 12 rows
        // doubled with 4 taps 0.60 to 0.64; single at 4:1 with 2 taps 0.54
        // to 0.63).
        for (uint64_t p = 0; p < job.planes; ++p) {
            shortColumnsExactly(count, job.input + p * inRows * job.inCols, job.weights + first * taps,
                                job.indexTable + first * taps, taps, inRows,
                                job.output + p * inRows * job.outLength + first * inRows, inRows);
        }
        return;
    }
    constexpr uint64_t kStrip = stripRows<T>();
    for (uint64_t p = 0; p < job.planes; ++p) {
        const T* plane = job.input + p * inRows * job.inCols;
        T* outPlane = job.output + p * inRows * job.outLength;
        for (uint64_t r0 = 0; r0 < inRows; r0 += kStrip) {
            const uint64_t r1 = (inRows - r0 < kStrip) ? inRows : r0 + kStrip;
            for (uint64_t j = first; j < first + count; ++j) {
                const double* w = job.weights + j * taps;
                const uint64_t* idx = job.indexTable + j * taps;
                T* out = outPlane + j * inRows;
                uint64_t r = r0;
                // Eight vectors at a time where the rows allow, as the strips
                // take them: eight independent sums per weight loaded. On a
                // cached 256 x 1024 image every type took 0.78 to 0.89 of the
                // time of four; on W2's shape and one thread the integer
                // types 0.65 to 0.93, double and single 0.73 to 1.2 across
                // runs (over the most rounds, double 0.92 and single 0.73).
                for (; r + 2 * kRowChunk <= r1; r += 2 * kRowChunk) {
                    rowsChunk<T, 2 * kRowVectors>(plane, w, idx, taps, r, out, job.streamOutput);
                }
                for (; r + kRowChunk <= r1; r += kRowChunk) rowsChunk(plane, w, idx, taps, r, out, job.streamOutput);
                for (; r + kLanes <= r1; r += kLanes) rowsVector(plane, w, idx, taps, r, out);
                // A last part shorter than a vector: the vector ending at the
                // column's last row (inRows ≥ kLanes here), recomputing rows
                // already stored with the same values.
                if (r < r1) rowsVector(plane, w, idx, taps, r1 - kLanes, out);
            }
        }
    }
    endStreamedOutput<T>(job.streamOutput);
}

namespace {

#if defined(RESIZEDIM_SIMD_NARROW_NS)
// Columns [a, end) on the narrower path, without this path's column plan:
// the plan's groups are this path's width, not that path's.
template <typename T>
inline void narrowerColumns(const ColsJob<T, T>& job, uint64_t a, uint64_t end) {
    ColsJob<T, T> narrower = job;
    narrower.columnGroups = ColumnGroups{};
    RESIZEDIM_SIMD_NARROW_NS::resizeColsRange<T>(narrower, a, end);
}
#endif

// The range's columns in groups of two vectors, then the rest as one group of
// one or two vectors. Ranges are often short (at 15 threads the automatic
// partitioner cut a 3840x3 image's columns into about 1200 ranges, 40% of
// them under 4 columns), so the rest is a padded group rather than columns
// one at a time, which would leave half the columns to scalar code; a rest
// of half a vector or less goes to the narrower path where there is one.
template <typename T>
RESIZEDIM_NOINLINE void colsRangeExact(const ColsJob<T, T>& job, uint64_t begin, uint64_t end) {
    constexpr size_t kWide = 2 * kLanes;
    alignas(64) double tile[kMaxTileRows * kTileWidth];
    uint64_t a = begin;
    for (; end - a >= kWide; a += kWide) colsGroup<T, 2>(job, a, kWide, tile);
    const size_t rest = static_cast<size_t>(end - a);
#if defined(RESIZEDIM_SIMD_COLUMN_GROUPS)
    if (rest > 0 && rest <= (job.columnGroups.windowed ? kAloneColumns : kAloneExactColumns<T>) &&
        job.columnGroups.chunks != nullptr) {
        colsRangeAlongColumns(job, a, end);
        return;
    }
#endif
#if defined(RESIZEDIM_SIMD_NARROW_NS)
    if (rest > 0 && rest <= kLanes / 2) {
        narrowerColumns(job, a, end);
        return;
    }
#endif
    if (rest > kLanes) {
        colsGroup<T, 2>(job, a, rest, tile);
    } else if (rest > 0) {
        colsGroup<T, 1>(job, a, rest, tile);
    }
}

}  // namespace

// 1-byte types by estimates where the driver made them: along the columns
// at the plan's fixed ratios (short columns only in ranges of half a group
// or less, see ColumnGroups), else in tiles (a group whose estimates
// stop paying sends the rest of the range the exact way too: neighbouring
// columns hold alike data; a last one or two columns go along the plan where
// there is one, a last group of half the lanes or fewer to the narrower path
// where there is one); every other range on the exact path.
template <typename T>
void resizeColsRange(const ColsJob<T, T>& job, uint64_t begin, uint64_t end) {
    if (begin == end) return;
    if constexpr (kHasEstimates<T>) {
#if defined(RESIZEDIM_SIMD_COLUMN_GROUPS)
        if (job.estimates.weights != nullptr && job.columnGroups.chunks != nullptr && !job.columnGroups.windowed &&
            (end - begin <= kFloatLanes / 2 || !job.columnGroups.shortColumns)) {
            colsRangeAlongColumns(job, begin, end);
            return;
        }
#endif
        if (job.estimates.weights != nullptr) {
            alignas(64) float tile[kMaxTileRows * kTileWidth];
            uint64_t a = begin;
            for (; a < end; a += kFloatLanes) {
                const size_t real = (end - a < kFloatLanes) ? static_cast<size_t>(end - a) : kFloatLanes;
#if defined(RESIZEDIM_SIMD_COLUMN_GROUPS)
                if (real <= kAloneColumns && job.columnGroups.chunks != nullptr) {
                    colsRangeAlongColumns(job, a, end);
                    return;
                }
#endif
#if defined(RESIZEDIM_SIMD_NARROW_NS)
                if (real <= kFloatLanes / 2) {
                    narrowerColumns(job, a, end);
                    return;
                }
#endif
                if (!colsGroupEstimated<T>(job, a, real, tile)) {
                    a += kFloatLanes;
                    break;
                }
            }
            if (a < end) colsRangeExact(job, a, end);
            return;
        }
    }
    colsRangeExact(job, begin, end);
}

uint64_t colsTileWidth() { return kTileWidth; }
#if defined(RESIZEDIM_SIMD_COLUMN_GROUPS)
uint64_t colsGroupWidth() { return kFloatLanes; }
#else
uint64_t colsGroupWidth() { return 0; }
#endif

#define RESIZEDIM_INSTANTIATE(T)                                                        \
    template void resizeColsRange<T>(const ColsJob<T, T>&, uint64_t, uint64_t);         \
    template void resizeRowsColumns<T>(const RowsJob<T, T>&, uint64_t, uint64_t);
RESIZEDIM_FOR_EACH_ELEMENT_TYPE(RESIZEDIM_INSTANTIATE)
#undef RESIZEDIM_INSTANTIATE

}  // namespace RESIZEDIM_SIMD_NS
}  // namespace resizedim
