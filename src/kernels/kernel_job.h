// What a kernel path computes, as plain records and function pointers. This
// header is shared by the drivers and by every path's translation unit, which
// is compiled with its own instruction-set flags, so it holds no inline code.
#ifndef RESIZEDIM_KERNELS_KERNEL_JOB_H
#define RESIZEDIM_KERNELS_KERNEL_JOB_H

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace resizedim {

// First-dimension vector paths filter a chunk of consecutive output positions
// at a time from a tile of the input rows those positions address, widened to
// double, one tile row per input row and one lane per column. The tile lives
// on the kernel's stack and holds kColsTileDoubles doubles, so at most
// kColsTileDoubles / (the path's tile width) rows; the row of index table
// entry e sits (indexTable[e] - lowest row of its chunk) tile rows into it.
// The driver prepares a few small tables once per call and frees them before
// it returns:
//   chunkWindows[4k .. 4k + 3], for chunk k in order: its first output
//     position, one past its last, and the lowest and one past the highest
//     row it addresses (both 0 when it has no taps). A chunk has at most
//     kColsOutputChunk positions and its window fits the tile, except a chunk
//     of one position whose own taps span more rows than the tile holds: the
//     kernel computes that one without the tile.
//   consecutiveTaps[i]: 1 when position i's taps read consecutive rows in
//     tap order (indexTable[i·taps + t] = indexTable[i·taps] + t), so its
//     tile rows step by one per tap; 0 otherwise.
//   firstRows[i]: indexTable[i·taps], position i's first row, where the
//     kernels read it for consecutive taps: on a tall image the index table
//     is as large as the weights, and the tiles would otherwise fetch every
//     line of it for each column.
//   periodicAhead[i]: how many positions from i on (i itself included, at
//     most 255) take, bit for bit, the weights of position i or i + 1 in
//     turn (position i + q those of i + q mod 2), as at the fixed ratios 2:1
//     and 1:1 (one set of weights) or 1:2 (two) away from the edges: a
//     vector of such positions takes two weights per tap.
constexpr uint64_t kColsOutputChunk = 128;
constexpr uint64_t kColsTileDoubles = 8192;  // 64 KiB of stack

// Whether T's sums take estimates: the 1-byte integers.
template <typename T>
constexpr bool kHasEstimates = std::is_integral_v<T> && sizeof(T) == 1;

// Whether single precision holds every value of T exactly (the first
// dimension's column groups then hold T's samples in single precision, see
// ColumnGroups).
template <typename T>
constexpr bool kFloatExact = std::is_same_v<T, float> || (std::is_integral_v<T> && sizeof(T) <= 2);

// Single-precision estimates for 1-byte element types (see byte_estimates.h),
// made by the driver once per call: each output position's weights rounded
// to single precision, tap-major (tap t of position i at
// weights[t · outLength + i]), and its limit, which holds in every rounding
// mode; nearestLimits are the wider limits that hold where single precision
// rounds to nearest. All null when the call takes none; the scalar kernels
// never read them. Kernels read limits: the driver's bodies give them the
// ones for the rounding mode of the thread they run on (forThisThread in
// float_rounding.h). anyExact: some position's estimate is exact (its limit
// kExactEstimate), so that a trusted estimate may be a tie.
struct ByteEstimates {
    const float* weights;
    const float* limits;
    const float* nearestLimits;
    bool anyExact;
};

// First-dimension 1-byte estimates may instead take their lanes along one
// column: a group is G = (the path's tile width) consecutive output positions
// of the column, lane q being position i + q, so no tile is transposed. The
// driver makes this plan when every group's taps fit it (below), once per
// call, and the kernels then walk each column's groups in order. Group g
// starts at position min(g·G, outLength − G) (the last may overlap the one
// before; its positions get the same values again). Its samples are read from
// a chunk's rows [lo, hi) of the column in single precision. These rows are
// the column's plus pad and reach up to pad rows past either end: row r
// holds the column's row clamp(r − pad, 0, inRows − 1), so that a position
// whose taps repeat an edge row (clamped there) still reads consecutive
// rows. The kernel lays them out in one of two buffers: the rows in order
// ("plain", at most kColumnWindowRows, or kWholeColumnRows for a column of
// one chunk, plus 2G floats of slack a window may read past hi, which no
// lane selects), or "phased": with P = expand and S = split, element
// m = P·(row − lo) + p, p < P, is row's sample, stored in phase m mod S at
// index m div S, so that a resampling by P/S reads each tap's lanes
// contiguously from one phase.
//   chunks[8k .. 8k + 7], for chunk k: its first group, one past its last,
//     the rows lo and hi, the rows [plo, phi) its groups read from the plain
//     buffer (plo = phi when none does), and its segments [s0, s1);
//   segments[3s .. 3s + 2]: a segment's first group, count, and the bits
//     kSegmentSharesEstimates when its groups share their estimates' weights
//     and limits and kSegmentSharesWeights when they share their double
//     weights: a run of count consecutive phased groups
//     at positions g·G whose elements step by S·G from one group to the
//     next, or (count 0) one group alone;
//   records[g]: where group g's record starts in data, which is
//     0, b, d[0 .. G) when each lane reads consecutive rows: tap t of lane q
//       reads plain row b + t + d[q], every d below 2G;
//     1, b[0 .. taps), d[0 .. taps·G): tap t of lane q reads plain row
//       b[t] + d[t·G + q], every d below 2G; or
//     2, k: tap t of lane q reads phased element k + P·t + S·q;
//     rows and elements relative to the chunk's lo;
//   weights: the estimates' weights tap-major, tap t of position i at
//     weights[t · stride + i], 64-byte aligned with stride a multiple of 16;
//   weightsByTap: the double weights laid out alike, for the groups
//     computed exactly;
//   windowed: most groups read through lane permutations (ratios other
//     than 2:1, 1:1 and 1:2), where the tiles take the estimates of whole
//     groups of columns faster, and the plan serves only a range's last one
//     or two columns;
//   shortColumns: the columns are short (see the driver), and a range of
//     more than half a group of columns takes the estimates in tiles.
// All null when the call has no such plan.
struct ColumnGroups {
    const uint64_t* chunks;
    uint64_t chunkCount;
    const uint64_t* segments;
    const uint64_t* records;
    const int32_t* data;
    const float* weights;
    const double* weightsByTap;
    uint64_t stride;
    uint64_t expand;
    uint64_t split;
    uint64_t pad;
    bool windowed;
    bool shortColumns;
};
// The bits of a segment's third entry (see ColumnGroups above).
constexpr uint64_t kSegmentSharesEstimates = 1;
constexpr uint64_t kSegmentSharesWeights = 2;
constexpr uint64_t kColumnWindowRows = 1024;
// A column whose groups all fit this many rows is one chunk, the buffers'
// size: a 2160-row column had taken three chunks (1024, 1024 and the rest),
// each with its own setup and a last batch of groups short of a full one;
// as one chunk W1 took 0.90 to 0.91 of the time on one thread and 0.93 at
// 15, 1920 x 1080 x 3 0.87 to 0.90 and int8 W1 0.92 (W3 0.96 to 1.02).
// Longer columns keep chunks of kColumnWindowRows: with 2304-row chunks a
// 8192-row column took 1.10 times the time, with 1536-row ones 1.06.
constexpr uint64_t kWholeColumnRows = 2304;

// Outputs of at least kStreamedOutputBytes are larger than the last-level
// cache (32 MiB on the AMD EPYC measured), so the caches would not keep them
// for whoever reads them next: a job may then have streamOutput set (second
// dimension: 4- and 8-byte types; first: doubles), and the vector paths store
// whole aligned output vectors past the caches (no line is first read for
// ownership, a third of the traffic of a pass that writes half of what it
// reads) and fence those stores before they return.
constexpr uint64_t kStreamedOutputBytes = uint64_t{32} << 20;

// Inputs of at least kFetchedInputBytes are past what the second-level
// caches hold: the first dimension's tiles then fetch them ahead (see
// TileFetch: on the AMD EPYC, on one thread, 1280 x 720 x 3 and
// 1920 x 1080 x 3 single precision took 0.84 to 0.91 of the time fetched
// ahead, 512 x 512 x 3 (3 MiB) 1.03; at 15 threads 0.91 to 1.06), and the
// second dimension's blocks go through strips, which fetch their next rows
// ahead (see kStripsFromCaches).
constexpr uint64_t kFetchedInputBytes = uint64_t{8} << 20;

// First-dimension bytes by 16-bit dot products (the avx512vnni path, see
// dot_weights.h): every output position reads its taps at the same rows
// from its first row of a padded column, and the positions repeat with a
// period of `period` (1 to 16) positions, each with the weights of its phase
// (his and los null: no such plan). The padded column is padLow rows (rows
// padRows[0, padLow) of the column), the column, and padHigh rows (rows
// padRows[padLow, padLow + padHigh)). Where picks is null (exactly 2:1 with
// one set of weights on consecutive rows) position i's first row is first +
// 2i (first even), lane i of a pair of taps m is the 32-bit lane first / 2 +
// i + m of the widened column and his and los hold each pair's weights.
// Otherwise group g (of the 16 positions from min(groupStride · g,
// outLength − 16), groupStride the largest multiple of the period up to 16,
// 16 in the direct layout) has its
// first position's first row at groupRows[g] of the padded column and its
// pattern (that position's phase) j in groupPhases[g]; it reads pair m's
// lanes from the 64 rows from that row + windows[m] by the 32 word indices
// at picks + 32 (pairs · j + m) (the pairs from a window's first pair m0 to
// windowEnds[m0] share it; on consecutive rows, pickPairs ≠ 0, windows start
// at row 2 · m0 every pickPairs pairs), and his and los hold 16 lanes of
// weights for each pair at (pairs · j + m) · 16. A phase's weights are the
// dot products' parts of its positions' weights, which repeat where the
// weights may not. Where the weights repeat bit for bit, laneWeights holds,
// for pattern j, tap k and lane q, the weight of tap k of phase (j + q) mod
// period at (taps · j + k) · 16 + q (else null: the groups computed again
// exactly take each position's own). bound is the largest of the positions' bounds; laneBounds holds, for
// pattern j, lane q's at 16 · j + q: that of its phase, the largest of its
// positions' (0 for a phase whose weights are multiples of 2^-22, whose ties
// the sums then decide).
struct ColumnDots {
    const int32_t* his;
    const int32_t* los;
    const uint64_t* padRows;
    const uint16_t* picks;
    const uint32_t* groupRows;
    const uint8_t* groupPhases;
    const int32_t* laneBounds;
    const double* laneWeights;
    const uint16_t* windows;
    const uint16_t* windowEnds;
    uint64_t first;
    uint64_t pickPairs;
    uint64_t period;
    uint64_t groupStride;
    uint64_t padLow;
    uint64_t padHigh;
    int32_t bound;
};

// One first-dimension call: columns of inRows elements, each resampled into
// outLength elements. Column a (over all planes) starts at input + a*inRows
// and output + a*outLength.
template <typename TIn, typename TOut>
struct ColsJob {
    const TIn* input;
    TOut* output;
    const double* weights;
    const uint64_t* indexTable;
    const uint64_t* chunkWindows;
    const uint8_t* consecutiveTaps;
    const uint64_t* firstRows;
    const uint8_t* periodicAhead;
    ByteEstimates estimates;
    ColumnGroups columnGroups;
    uint64_t inRows;
    uint64_t outLength;
    uint64_t taps;
    bool streamOutput;
    bool prefetchInput;  // the tiles fetch the input ahead (see kFetchedInputBytes)
    ColumnDots columnDots;
};

// One second-dimension call: output column j of plane p is the sum over the
// taps of input columns of plane p; indexTable holds element offsets
// (column × inRows).
template <typename TIn, typename TOut>
struct RowsJob {
    const TIn* input;
    TOut* output;
    const double* weights;
    const uint64_t* indexTable;
    ByteEstimates estimates;
    uint64_t inRows;
    uint64_t inCols;
    uint64_t planes;
    uint64_t outLength;
    uint64_t taps;
    bool streamOutput;
    bool prefetchInput;  // the input is past the second-level caches (see kFetchedInputBytes)
};

// Computes every output element of columns [begin, end).
template <typename TIn, typename TOut>
using ColsKernel = void (*)(const ColsJob<TIn, TOut>& job, uint64_t begin, uint64_t end);

// Computes output columns [first, first + count) of every plane, all rows.
template <typename TIn, typename TOut>
using RowsKernel = void (*)(const RowsJob<TIn, TOut>& job, uint64_t first, uint64_t count);

// Each path's kernels, explicitly instantiated for the eight element types in
// that path's translation unit.
#define RESIZEDIM_DECLARE_PATH_KERNELS(NS)                                                     \
    namespace NS {                                                                             \
    template <typename T>                                                                      \
    void resizeColsRange(const ColsJob<T, T>& job, uint64_t begin, uint64_t end);              \
    template <typename T>                                                                      \
    void resizeRowsColumns(const RowsJob<T, T>& job, uint64_t first, uint64_t count);          \
    uint64_t colsTileWidth();                                                                  \
    uint64_t colsGroupWidth();                                                                 \
    }

RESIZEDIM_DECLARE_PATH_KERNELS(scalar)
RESIZEDIM_DECLARE_PATH_KERNELS(avx2)
RESIZEDIM_DECLARE_PATH_KERNELS(avx512)

// The avx512vnni path: the avx512 kernels, but for bytes where the
// dot products apply (see x86_avx512/dot_product_kernels.h).
namespace avx512 {
template <typename T>
void resizeColsRangeByDots(const ColsJob<T, T>& job, uint64_t begin, uint64_t end);
template <typename T>
void resizeRowsColumnsByDots(const RowsJob<T, T>& job, uint64_t first, uint64_t count);
}

#undef RESIZEDIM_DECLARE_PATH_KERNELS

}  // namespace resizedim

#endif
