// Bytes (unsigned and signed) by 16-bit integer dot products (AVX-512 VNNI;
// see dot_weights.h), the avx512vnni path's kernels. Included by
// avx512_kernels.cpp after the shared kernels, in their namespace.
#ifndef RESIZEDIM_KERNELS_X86_AVX512_DOT_PRODUCT_KERNELS_H
#define RESIZEDIM_KERNELS_X86_AVX512_DOT_PRODUCT_KERNELS_H

#include "column_dots.h"
#include "dot_weights.h"

#define RESIZEDIM_DOT_TARGET __attribute__((target("avx512vnni")))

namespace resizedim {
namespace avx512 {
namespace {

// The types the dot products take.
template <typename T>
constexpr bool kDotBytes = std::is_same_v<T, unsigned char> || std::is_same_v<T, signed char>;

// 32 bytes as 16-bit integers, zero- or sign-extended by the type.
template <typename T>
RESIZEDIM_DOT_TARGET RESIZEDIM_ALWAYS_INLINE __m512i widenBytes(__m256i bytes) {
    if constexpr (std::is_signed_v<T>) return _mm512_cvtepi8_epi16(bytes);
    return _mm512_cvtepu8_epi16(bytes);
}

// Two vectors of 16-bit integers (each two vectors of 32-bit ones packed by
// _mm512_packs_epi32) saturated to the type's bytes, in the same lane order.
template <typename T>
RESIZEDIM_DOT_TARGET RESIZEDIM_ALWAYS_INLINE __m512i packBytes(__m512i a, __m512i b) {
    if constexpr (std::is_signed_v<T>) return _mm512_packs_epi16(a, b);
    return _mm512_packus_epi16(a, b);
}

// ---- Second dimension: where every output column of a block reads its
// taps in pairs of neighbouring input columns (c, c + 1), a row's two
// samples of a pair sit side by side in one 32-bit lane of a strip. Against
// the single-precision estimates, each pair of taps takes two instructions
// where a tap took a multiply and an add, the strip holds 16-bit samples,
// and the rounding and test are integer operations.
constexpr uint64_t kMaxDotColumns = 32;
// Strips of up to kDotStripRows rows, in at most kDotStripDwords (24 KiB).
// Against 256 rows (the single-precision strips' bound), on one thread W2
// took 0.90 to 0.92 of the time, W5 0.97, 1920 x 1080 x 3 halved 0.975,
// and at 15 threads W2 0.95 to 0.96; 512 rows 0.94 to 0.96, 768 rows (past
// the first-level cache with W2's 24 columns) 1.04 to 1.13, 128 rows 1.07
// to 1.34.
constexpr uint64_t kDotStripRows = 384;
constexpr uint64_t kDotStripDwords = 6144;
constexpr uint64_t kDotLanes = 16;
constexpr size_t kDotVectors = 8;  // vectors of rows summed at once

// One output column's pairs of taps: the pairs' weights (the two taps' his,
// or los, as the low and high 16 bits), where each pair's samples lie in the
// strip, and the column's bound in units of 2^-22 (see dotWeights).
struct DotColumn {
    int32_t hi[kMaxDotPairs];
    int32_t lo[kMaxDotPairs];
    uint64_t offset[kMaxDotPairs];
    int32_t bound;
};

// Fills column's pairs from weights w and offsets idx (taps of them) of a
// block whose span starts at input offset lowest, with pairStride dwords per
// pair of input columns in the strip. False where the taps do not read whole
// pairs of the strip (tap 2m at an even column of the span and tap 2m + 1 at
// the next one), or the weights do not fit the sums (see dotWeights).
inline bool dotColumn(const double* w, const uint64_t* idx, uint64_t taps, uint64_t lowest, uint64_t inRows,
                      const ExactDivision& byColumn, uint64_t pairStride, DotColumn& column) {
    for (uint64_t m = 0; 2 * m < taps; ++m) {
        const uint64_t c = byColumn(idx[2 * m] - lowest);
        if (c % 2 != 0) return false;
        if (2 * m + 1 < taps && idx[2 * m + 1] != idx[2 * m] + inRows) return false;
        column.offset[m] = c / 2 * pairStride;
    }
    column.bound = dotWeights(w, taps, column.hi, column.lo);
    return column.bound != kDotUnfit;
}

// Rows [0, rows) of the pairs of input columns [c, c + 1) of one plane from
// row r0 into the strip, the pair's two samples of a row in one 32-bit lane
// (second = nullptr: the column past the span, zeros). Reads no byte past
// the rows.
template <typename T>
RESIZEDIM_DOT_TARGET inline void dotPairRows(const T* first, const T* second, uint64_t rows, int32_t* strip) {
    const __m512i low = _mm512_setr_epi32(0 | 32 << 16, 1 | 33 << 16, 2 | 34 << 16, 3 | 35 << 16, 4 | 36 << 16,
                                          5 | 37 << 16, 6 | 38 << 16, 7 | 39 << 16, 8 | 40 << 16, 9 | 41 << 16,
                                          10 | 42 << 16, 11 | 43 << 16, 12 | 44 << 16, 13 | 45 << 16,
                                          14 | 46 << 16, 15 | 47 << 16);
    const __m512i high = _mm512_add_epi16(low, _mm512_set1_epi16(16));
    const auto put = [&](uint64_t r, __m512i a, __m512i b) {
        _mm512_store_si512(strip + r, _mm512_permutex2var_epi16(a, low, b));
        _mm512_store_si512(strip + r + 16, _mm512_permutex2var_epi16(a, high, b));
    };
    uint64_t r = 0;
    if (second != nullptr) {
        for (; r + 32 <= rows; r += 32) {
            put(r, widenBytes<T>(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(first + r))),
                widenBytes<T>(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(second + r))));
        }
    }
    for (; r < rows; r += 32) {
        const __mmask32 in = rows - r >= 32 ? ~__mmask32{0} : static_cast<__mmask32>((uint64_t{1} << (rows - r)) - 1);
        const __m512i a = widenBytes<T>(_mm256_maskz_loadu_epi8(in, first + r));
        put(r, a, second != nullptr ? widenBytes<T>(_mm256_maskz_loadu_epi8(in, second + r)) : _mm512_setzero_si512());
    }
}

// sum + the dot products of x's and w's 16-bit pairs, in 32-bit lanes. In
// assembly, as the sum is the instruction's destination: from the intrinsic
// GCC 12 copied sums to other registers and back around the instructions
// (W2's shape took 1.13 times the time, 1920 x 1080 x 3 1.16).
RESIZEDIM_DOT_TARGET RESIZEDIM_ALWAYS_INLINE __m512i dotPairs(__m512i sum, __m512i x, __m512i w) {
#if defined(__GNUC__)
    __asm__("vpdpwssd %2, %1, %0" : "+v"(sum) : "v"(x), "v"(w));
    return sum;
#else
    return _mm512_dpwssd_epi32(sum, x, w);
#endif
}

// Each lane's bound in units of 2^-22 (see dot_weights.h), as the trust
// test takes it: a lane is trusted where its fraction minus least is at most
// width (unsigned).
struct DotBounds {
    __m512i least;
    __m512i width;
};

RESIZEDIM_DOT_TARGET RESIZEDIM_ALWAYS_INLINE DotBounds dotBounds(__m512i bound) {
    return {bound, _mm512_sub_epi32(_mm512_set1_epi32(1 << kDotScaleBits), _mm512_add_epi32(bound, bound))};
}
RESIZEDIM_DOT_TARGET RESIZEDIM_ALWAYS_INLINE DotBounds dotBounds(int32_t bound) {
    return {_mm512_set1_epi32(bound), _mm512_set1_epi32((1 << kDotScaleBits) - 2 * bound)};
}

// convertSample's integers n of V vectors of sums (his and los), and a bit
// for each vector with a lane not trusted under its bounds, bounds[u · Step]
// (Step 0: one for all, kept in two registers). Signed types round half away
// from zero: the magnitude is rounded and tested as an unsigned sum is, and
// takes the sum's sign again.
template <size_t V, typename T, size_t Step>
RESIZEDIM_DOT_TARGET RESIZEDIM_ALWAYS_INLINE unsigned dotIntegers(const __m512i* sumHi, const __m512i* sumLo,
                                                                  const DotBounds* bounds, __m512i* n) {
    const __m512i half = _mm512_set1_epi32(1 << (kDotScaleBits - 1));
    const __m512i fraction = _mm512_set1_epi32((1 << kDotScaleBits) - 1);
    unsigned untrusted = 0;
    for (size_t u = 0; u < V; ++u) {
        const __m512i least = bounds[u * Step].least, width = bounds[u * Step].width;
        const __m512i sum = _mm512_add_epi32(_mm512_slli_epi32(sumHi[u], kDotSplitBits), sumLo[u]);
        const __m512i v = _mm512_add_epi32(std::is_signed_v<T> ? _mm512_abs_epi32(sum) : sum, half);
        n[u] = _mm512_srai_epi32(v, kDotScaleBits);
        if constexpr (std::is_signed_v<T>) {
            n[u] = _mm512_mask_sub_epi32(n[u], _mm512_movepi32_mask(sum), _mm512_setzero_si512(), n[u]);
        }
        const __mmask16 trusted =
            _mm512_cmple_epu32_mask(_mm512_sub_epi32(_mm512_and_si512(v, fraction), least), width);
        if (trusted != 0xFFFF) untrusted |= 1u << u;
    }
    return untrusted;
}

// The same under one bound for every lane.
template <size_t V, typename T>
RESIZEDIM_DOT_TARGET RESIZEDIM_ALWAYS_INLINE unsigned dotIntegers(const __m512i* sumHi, const __m512i* sumLo,
                                                                  int32_t bound, __m512i* n) {
    const DotBounds bounds = dotBounds(bound);
    return dotIntegers<V, T, 0>(sumHi, sumLo, &bounds, n);
}

// Sixteen integers n, saturated to the type's bytes, at out.
template <typename T>
RESIZEDIM_DOT_TARGET RESIZEDIM_ALWAYS_INLINE void storeDotBytes(T* out, __m512i n) {
    if constexpr (std::is_signed_v<T>) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm512_cvtsepi32_epi8(n));
    } else {
        const __m512i clamped = _mm512_max_epi32(n, _mm512_setzero_si512());
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm512_cvtusepi32_epi8(clamped));
    }
}

// V vectors of rows [r, r + 16·V) of one output column from the strip:
// stores the trusted vectors and returns a bit for each vector not trusted.
template <size_t V, typename T>
RESIZEDIM_DOT_TARGET RESIZEDIM_ALWAYS_INLINE unsigned dotVectors(const int32_t* strip, const DotColumn& column,
                                                                 uint64_t pairs, uint64_t r, T* out) {
    __m512i sumHi[V], sumLo[V];
    for (size_t u = 0; u < V; ++u) sumHi[u] = sumLo[u] = _mm512_setzero_si512();
    for (uint64_t m = 0; m < pairs; ++m) {
        const __m512i wHi = _mm512_set1_epi32(column.hi[m]);
        const __m512i wLo = _mm512_set1_epi32(column.lo[m]);
        const int32_t* src = strip + column.offset[m] + r;
        for (size_t u = 0; u < V; ++u) {
            const __m512i x = _mm512_loadu_si512(src + u * kDotLanes);
            sumHi[u] = dotPairs(sumHi[u], x, wHi);
            sumLo[u] = dotPairs(sumLo[u], x, wLo);
        }
    }
    __m512i n[V];
    const unsigned untrusted = dotIntegers<V, T>(sumHi, sumLo, column.bound, n);
    if constexpr (V % 4 == 0) {
        if (untrusted == 0) {
            for (size_t u = 0; u < V; u += 4) {
                const __m512i a = _mm512_packs_epi32(n[u], n[u + 1]);
                const __m512i b = _mm512_packs_epi32(n[u + 2], n[u + 3]);
                Isa::storeInOrder(out + r + u * kDotLanes, packBytes<T>(a, b));
            }
            return 0;
        }
    }
    for (size_t u = 0; u < V; ++u) {
        if ((untrusted >> u & 1u) == 0) storeDotBytes<T>(out + r + u * kDotLanes, n[u]);
    }
    return untrusted;
}

// Vectors estimated, and computed again.
struct DotTally {
    uint64_t done = 0;
    uint64_t recomputed = 0;
};

// V vectors from row r of the strip (see dotVectors); those not trusted
// computed again exactly from the input, eight rows at a time.
template <typename T, size_t V>
RESIZEDIM_DOT_TARGET RESIZEDIM_ALWAYS_INLINE void dotBatch(const RowsJob<T, T>& job, const T* plane, uint64_t j,
                                                           const int32_t* strip, const DotColumn& column,
                                                           uint64_t r, uint64_t r0, T* outColumn, DotTally& tally) {
    const unsigned untrusted = dotVectors<V, T>(strip, column, (job.taps + 1) / 2, r, outColumn + r0);
    tally.done += V;
    if (untrusted == 0) return;
    const double* w = job.weights + j * job.taps;
    const uint64_t* idx = job.indexTable + j * job.taps;
    for (size_t u = 0; u < V; ++u) {
        if ((untrusted >> u & 1u) == 0) continue;
        for (uint64_t h = 0; h < kDotLanes; h += kLanes) {
            rowsVector(plane, w, idx, job.taps, r0 + r + u * kDotLanes + h, outColumn);
        }
        ++tally.recomputed;
    }
}

// Rows [r0, r0 + rows) of output column j (outColumn) from the strip, rows ≥
// 16: batches of eight vectors, the rest in batches of four, two and one,
// and the vector ending at the last row. Out of line: inlined into the
// strip loop, whose constants took registers, its weights were stored and
// loaded again around every instruction.
template <typename T>
RESIZEDIM_DOT_TARGET RESIZEDIM_NOINLINE void dotColumnRows(const RowsJob<T, T>& job, const T* plane, uint64_t j,
                                                           const int32_t* strip, const DotColumn& column,
                                                           uint64_t rows, uint64_t r0, T* outColumn,
                                                           DotTally& tally) {
    uint64_t r = 0;
    for (; r + kDotVectors * kDotLanes <= rows; r += kDotVectors * kDotLanes) {
        dotBatch<T, kDotVectors>(job, plane, j, strip, column, r, r0, outColumn, tally);
    }
    if (r + 4 * kDotLanes <= rows) {
        dotBatch<T, 4>(job, plane, j, strip, column, r, r0, outColumn, tally);
        r += 4 * kDotLanes;
    }
    if (r + 2 * kDotLanes <= rows) {
        dotBatch<T, 2>(job, plane, j, strip, column, r, r0, outColumn, tally);
        r += 2 * kDotLanes;
    }
    if (r + kDotLanes <= rows) {
        dotBatch<T, 1>(job, plane, j, strip, column, r, r0, outColumn, tally);
        r += kDotLanes;
    }
    if (r < rows) dotBatch<T, 1>(job, plane, j, strip, column, rows - kDotLanes, r0, outColumn, tally);
}

// Output columns [first, first + count) of every plane by dot products,
// where the block's taps and weights allow and while the estimates pay;
// false (nothing written that the caller's path will not write again with
// the same values) otherwise.
template <typename T>
RESIZEDIM_DOT_TARGET bool rowsByDotProducts(const RowsJob<T, T>& job, uint64_t first, uint64_t count) {
    static_assert(kDotBytes<T>, "the dot products take bytes");
    const uint64_t inRows = job.inRows;
    const uint64_t taps = job.taps;
    if (inRows < kDotLanes || count > kMaxDotColumns || taps == 0 || taps > 2 * kMaxDotPairs) return false;
    const BlockSpan spanned = blockSpan(job, first, count);
    const uint64_t pairs = (spanned.span + 1) / 2;
    // Strips of up to kDotStripRows rows (fewer where the span is wide); the
    // last takes up to 15 rows more, so that each holds at least one vector.
    uint64_t strip = kDotStripRows;
    while (strip > kDotLanes && pairs * ((strip + kDotLanes + 31) / 32 * 32) > kDotStripDwords) strip -= kDotLanes;
    const uint64_t pairStride = (strip + kDotLanes + 31) / 32 * 32;
    if (pairs * pairStride > kDotStripDwords) return false;
    const ExactDivision byColumn(inRows);
    DotColumn columns[kMaxDotColumns];
    for (uint64_t c = 0; c < count; ++c) {
        if (!dotColumn(job.weights + (first + c) * taps, job.indexTable + (first + c) * taps, taps, spanned.lowest,
                       inRows, byColumn, pairStride, columns[c])) {
            return false;
        }
    }
    alignas(64) int32_t buf[kDotStripDwords];
    DotTally tally;
    for (uint64_t p = 0; p < job.planes; ++p) {
        const T* plane = job.input + p * inRows * job.inCols;
        T* outPlane = job.output + p * inRows * job.outLength;
        for (uint64_t r0 = 0; r0 < inRows;) {
            const uint64_t rows = inRows - r0 < strip + kDotLanes ? inRows - r0 : strip;
            for (uint64_t k = 0; k < pairs; ++k) {
                const T* a = plane + spanned.lowest + 2 * k * inRows + r0;
                dotPairRows(a, 2 * k + 1 < spanned.span ? a + inRows : nullptr, rows, buf + k * pairStride);
            }
            // The next strip's rows (or the next plane's first), fetched
            // while this one is filtered, a share for each output column.
            const uint64_t left = inRows - r0 - rows;
            const bool nextPlane = left == 0 && p + 1 < job.planes;
            const uint64_t next = nextPlane ? strip : (left < strip + kDotLanes ? left : strip);
            const T* nextRows =
                nextPlane ? plane + inRows * job.inCols + spanned.lowest : plane + spanned.lowest + r0 + rows;
            for (uint64_t c = 0; c < count; ++c) {
                if (next != 0) {
                    for (uint64_t i = c * spanned.span / count; i < (c + 1) * spanned.span / count; ++i) {
                        prefetchLines(nextRows + i * inRows, next);
                    }
                }
                const uint64_t j = first + c;
                dotColumnRows(job, plane, j, buf, columns[c], rows, r0, outPlane + j * inRows, tally);
            }
            if (estimatesFailing(tally.done, tally.recomputed)) return false;
            r0 += rows;
        }
    }
    return true;
}

// ---- First dimension: along each column by the call's plan (ColumnDots).
// Exactly 2:1 with one set of weights, position i reads the pairs of rows
// (first + 2i + 2m, first + 2i + 2m + 1) of the padded column, which widened
// to 16 bits are its 32-bit lane first / 2 + i + m, so a group of 16
// positions reads 16 consecutive lanes for each pair of taps, with the same
// weights. At other ratios whose positions repeat with a period of up to 16
// positions (3:2, 3:1, 4:1, 3:4, ...), a group picks each lane's pair from a
// window of 64 rows from its first position's first row (one permutation of
// two registers), with each lane's phase's weights.

// Groups of 16 positions summed at once: against 8, on one thread W1 took
// 0.95 of the time and 1920 x 1080 x 3 halved 0.94 (256 x 256 x 3 the same);
// 2, 3, 6 and 12 groups were slower on W1 (1.03 to 1.14 times the time).
constexpr size_t kDotGroups = 4;

// A group not trusted is computed again exactly (exactPositions,
// exactPickedGroup), at several times a trusted group's cost, so the columns
// go to the avx512 path's kernels once more than one group in
// kDotGiveUpRatio has been. The planner's cubic weights at 3:2 and 4:3 (in
// units of 1/648 and the like) put a sum on a tie in about one lane in 650,
// so a few groups in a hundred, and had given up at 32. Against 32, on one
// thread (2160-row columns), 16 took cubic 3:2 0.85 of the time, 4:3 0.97,
// 6:5 0.98, 2:3 0.99 to 1.01, 4:5 1.02, Lanczos-3 3:2 0.98 to 0.99 and 4:3
// 1.00; 8 took cubic 3:2 0.82 to 0.87 but Lanczos-3 3:2 1.02 to 1.10.
constexpr uint64_t kDotGiveUpRatio = 16;

inline bool dotsFailing(uint64_t done, uint64_t recomputed) {
    return done >= kGiveUpAfter && recomputed * kDotGiveUpRatio > done;
}

// Stores the trusted groups of integers n at out + at[u], four consecutive
// ones packed into one store where all are trusted (W1 0.97 of the time of a
// store per group, 1920 x 1080 x 3 0.94), and returns untrusted.
template <size_t U, typename T>
RESIZEDIM_DOT_TARGET RESIZEDIM_ALWAYS_INLINE unsigned storeGroups(const __m512i* n, unsigned untrusted,
                                                                  const uint64_t* at, T* out) {
    if constexpr (U % 4 == 0) {
        if (untrusted == 0 && at[U - 1] == at[0] + (U - 1) * kDotLanes) {
            for (size_t u = 0; u < U; u += 4) {
                const __m512i a = _mm512_packs_epi32(n[u], n[u + 1]);
                const __m512i b = _mm512_packs_epi32(n[u + 2], n[u + 3]);
                Isa::storeInOrder(out + at[u], packBytes<T>(a, b));
            }
            return 0;
        }
    }
    for (size_t u = 0; u < U; ++u) {
        if ((untrusted >> u & 1u) == 0) storeDotBytes<T>(out + at[u], n[u]);
    }
    return untrusted;
}

// Groups at positions at[0, U) of a column from its lanes (exactly 2:1):
// stores the trusted ones and returns a bit for each group not trusted.
template <size_t U, typename T>
RESIZEDIM_DOT_TARGET RESIZEDIM_ALWAYS_INLINE unsigned dotGroups(const int32_t* lanes, const ColumnDots& plan,
                                                                uint64_t pairs, const uint64_t* at, T* out) {
    __m512i sumHi[U], sumLo[U];
    for (size_t u = 0; u < U; ++u) sumHi[u] = sumLo[u] = _mm512_setzero_si512();
    for (uint64_t m = 0; m < pairs; ++m) {
        const __m512i wHi = _mm512_set1_epi32(plan.his[m]);
        const __m512i wLo = _mm512_set1_epi32(plan.los[m]);
        for (size_t u = 0; u < U; ++u) {
            const __m512i x = _mm512_loadu_si512(lanes + at[u] + m);
            sumHi[u] = dotPairs(sumHi[u], x, wHi);
            sumLo[u] = dotPairs(sumLo[u], x, wLo);
        }
    }
    __m512i n[U];
    return storeGroups<U, T>(n, dotIntegers<U, T>(sumHi, sumLo, plan.bound, n), at, out);
}

// The same for a plan of picked lanes: groups at positions at[0, U), whose
// patterns (phases of their first positions) are all pattern where Shared.
// Each window of rows is loaded once for the pairs it serves (loaded again
// for each pair, 2160 to 540 rows with 16 taps took 1.08 times the time of
// the single-precision kernels, with windows 0.89).
template <size_t U, typename T, bool Shared, bool Gapped>
RESIZEDIM_DOT_TARGET RESIZEDIM_ALWAYS_INLINE unsigned pickedGroups(const uint16_t* padded, const ColumnDots& plan,
                                                                   uint64_t pairs, const uint64_t* at,
                                                                   const uint64_t* group, T* out) {
    const uint16_t* rows[U];
    uint64_t phase[U];
    for (size_t u = 0; u < U; ++u) {
        phase[u] = plan.groupPhases[group[u]];
        rows[u] = padded + plan.groupRows[group[u]];
    }
    // The shared pattern's picks and weights.
    const uint16_t* const picksOfPattern = plan.picks + pairs * phase[0] * 2 * kDotLanes;
    const int32_t* const hisOfPattern = plan.his + pairs * phase[0] * kDotLanes;
    const int32_t* const losOfPattern = plan.los + pairs * phase[0] * kDotLanes;
    __m512i sumHi[U], sumLo[U];
    for (size_t u = 0; u < U; ++u) sumHi[u] = sumLo[u] = _mm512_setzero_si512();
    for (uint64_t m0 = 0, m1; m0 < pairs; m0 = m1) {
        // On consecutive rows the windows start every pickPairs pairs, at
        // row 2 · m0: computed, not read from the tables (which took 3:1 and
        // 4:1 1.13 to 1.19 times the time).
        m1 = Gapped ? plan.windowEnds[m0] : (pairs - m0 < plan.pickPairs ? pairs : m0 + plan.pickPairs);
        const uint64_t window = Gapped ? plan.windows[m0] : 2 * m0;
        __m512i low[U], high[U];
        for (size_t u = 0; u < U; ++u) {
            low[u] = _mm512_loadu_si512(rows[u] + window);
            high[u] = _mm512_loadu_si512(rows[u] + window + 32);
        }
        for (uint64_t m = m0; m < m1; ++m) {
            if constexpr (Shared) {
                const __m512i picks = _mm512_loadu_si512(picksOfPattern + m * 2 * kDotLanes);
                const __m512i wHi = _mm512_loadu_si512(hisOfPattern + m * kDotLanes);
                const __m512i wLo = _mm512_loadu_si512(losOfPattern + m * kDotLanes);
                for (size_t u = 0; u < U; ++u) {
                    const __m512i x = _mm512_permutex2var_epi16(low[u], picks, high[u]);
                    sumHi[u] = dotPairs(sumHi[u], x, wHi);
                    sumLo[u] = dotPairs(sumLo[u], x, wLo);
                }
            } else {
                for (size_t u = 0; u < U; ++u) {
                    const uint64_t e = (pairs * phase[u] + m) * kDotLanes;
                    const __m512i x =
                        _mm512_permutex2var_epi16(low[u], _mm512_loadu_si512(plan.picks + 2 * e), high[u]);
                    sumHi[u] = dotPairs(sumHi[u], x, _mm512_loadu_si512(plan.his + e));
                    sumLo[u] = dotPairs(sumLo[u], x, _mm512_loadu_si512(plan.los + e));
                }
            }
        }
    }
    // Each lane's bound, its phase's.
    __m512i n[U];
    DotBounds bounds[Shared ? 1 : U];
    for (size_t u = 0; u < (Shared ? 1 : U); ++u) {
        bounds[u] = dotBounds(_mm512_loadu_si512(plan.laneBounds + phase[u] * kDotLanes));
    }
    return storeGroups<U, T>(n, dotIntegers<U, T, Shared ? 0 : 1>(sumHi, sumLo, bounds, n), at, out);
}

// pickedGroups of batches whose groups are of more than one pattern (where
// the period does not divide 16, or a last group at another phase), out of
// line: inlined beside the shared batches, their code took the column loop's
// registers (3:2 took 1.18 times the time).
template <size_t U, typename T, bool Gapped>
RESIZEDIM_DOT_TARGET RESIZEDIM_NOINLINE unsigned mixedGroups(const uint16_t* padded, const ColumnDots& plan,
                                                             uint64_t pairs, const uint64_t* at, const uint64_t* group,
                                                             T* out) {
    return pickedGroups<U, T, false, Gapped>(padded, plan, pairs, at, group, out);
}

// How the first dimension's plan reads its lanes: exactly 2:1 as they lie,
// or picked from windows on consecutive rows, or on rows with gaps.
enum class DotLayout { kDirect, kPicked, kGapped };

// Positions [i, i + 16) of a column exactly 2:1, exactly: each lane's sum
// in double, in tap order, as the scalar path forms it, from the padded
// column (which holds every row the index table reads, in the plan's places)
// and the plan's one set of weights, converted by this path's own conversion
// (a call of the portable convertSample would leave a weak copy of it in
// this unit). Lane q's tap k is the 16-bit sample first + 2(i + q) + k, the
// low half of the 32-bit lane loaded from there (sign-extended for a signed
// type). Gathered lane by lane from the index table and each position's
// weights, these groups took about a tenth of W1's profile (one group in a
// few hundred is not trusted, and each cost tens of times a trusted one).
// Out of line, as the rare path.
template <typename T>
RESIZEDIM_DOT_TARGET RESIZEDIM_NOINLINE void exactPositions(const ColsJob<T, T>& job, const uint16_t* padded,
                                                            uint64_t i, T* out) {
    const ColumnDots& plan = job.columnDots;
    for (uint64_t h = 0; h < kDotLanes; h += kLanes) {
        D acc = Isa::zero();
        const uint16_t* samples = padded + plan.first + 2 * (i + h);
        for (uint64_t k = 0; k < job.taps; ++k) {
            const __m256i pairs = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(samples + k));
            const __m256i low = std::is_signed_v<T> ? _mm256_srai_epi32(_mm256_slli_epi32(pairs, 16), 16)
                                                    : _mm256_and_si256(pairs, _mm256_set1_epi32(0xffff));
            acc = term<T>(acc, _mm512_cvtepi32_pd(low), Isa::set1(job.weights[k]));
        }
        Isa::convertStore(out + i + h, acc);
    }
}

// Group g of a plan of picked lanes (positions from i), exactly, as
// exactPositions: each pair of taps' samples picked from its window as the
// estimates pick them, each 16-bit half widened to double, with each lane's
// weight of that tap (its phase's, or where the weights do not repeat bit
// for bit, its position's own, gathered here). Read lane by lane, with a
// division per lane, these groups took most of the time of 1080 x 1920 x 3
// halved by 1.5 with a cubic kernel, whose weights put a sum within the
// bound of a tie in about one in 200.
template <typename T>
RESIZEDIM_DOT_TARGET RESIZEDIM_NOINLINE void exactPickedGroup(const ColsJob<T, T>& job, const uint16_t* padded,
                                                              uint64_t g, uint64_t i, T* out) {
    const ColumnDots& plan = job.columnDots;
    const uint64_t taps = job.taps;
    const uint64_t pairs = (taps + 1) / 2;
    const uint64_t j = plan.groupPhases[g];
    const uint16_t* rows = padded + plan.groupRows[g];
    // Tap k's weights of the group's 16 positions at w + k · 16.
    alignas(64) double gathered[2 * kMaxDotPairs * kDotLanes];
    const double* w = gathered;
    if (plan.laneWeights != nullptr) {
        w = plan.laneWeights + j * taps * kDotLanes;
    } else {
        for (uint64_t q = 0; q < kDotLanes; ++q) {
            const double* own = job.weights + (i + q) * taps;
            for (uint64_t k = 0; k < taps; ++k) gathered[k * kDotLanes + q] = own[k];
        }
    }
    D acc[2] = {Isa::zero(), Isa::zero()};
    for (uint64_t m0 = 0, m1; m0 < pairs; m0 = m1) {
        m1 = plan.windowEnds[m0];
        const __m512i low = _mm512_loadu_si512(rows + plan.windows[m0]);
        const __m512i high = _mm512_loadu_si512(rows + plan.windows[m0] + 32);
        for (uint64_t m = m0; m < m1; ++m) {
            const __m512i x =
                _mm512_permutex2var_epi16(low, _mm512_loadu_si512(plan.picks + (pairs * j + m) * 2 * kDotLanes), high);
            for (uint64_t k = 2 * m; k < 2 * m + 2 && k < taps; ++k) {
                __m512i v;
                if (k == 2 * m) {
                    v = std::is_signed_v<T> ? _mm512_srai_epi32(_mm512_slli_epi32(x, 16), 16)
                                            : _mm512_and_si512(x, _mm512_set1_epi32(0xffff));
                } else {
                    v = std::is_signed_v<T> ? _mm512_srai_epi32(x, 16) : _mm512_srli_epi32(x, 16);
                }
                acc[0] = term<T>(acc[0], _mm512_cvtepi32_pd(_mm512_castsi512_si256(v)), Isa::load(w + k * kDotLanes));
                acc[1] = term<T>(acc[1], _mm512_cvtepi32_pd(_mm512_extracti64x4_epi64(v, 1)),
                                 Isa::load(w + k * kDotLanes + kLanes));
            }
        }
    }
    Isa::convertStore(out + i, acc[0]);
    Isa::convertStore(out + i + kLanes, acc[1]);
}

// Columns [begin, end) by the plan, while the estimates pay (the rest on
// the avx512 path's kernels).
// n ≤ 32 bytes from column, widened, at rows.
template <typename T>
RESIZEDIM_DOT_TARGET RESIZEDIM_ALWAYS_INLINE void widenRowsPart(const T* column, uint64_t n, uint16_t* rows) {
    const __mmask32 in = static_cast<__mmask32>((uint64_t{1} << n) - 1);
    _mm512_mask_storeu_epi16(rows, in, widenBytes<T>(_mm256_maskz_loadu_epi8(in, column)));
}

// Strided: groups start every groupStride < 16 positions (a period that
// does not divide 16). Taken as a run-time stride everywhere, it made 3:1
// (period 1) take 1.04 to 1.08 times the time.
template <typename T, DotLayout Layout, bool Strided = false>
RESIZEDIM_DOT_TARGET RESIZEDIM_NOINLINE void colsByDotProducts(const ColsJob<T, T>& job, uint64_t begin,
                                                               uint64_t end) {
    constexpr bool Picked = Layout != DotLayout::kDirect;
    constexpr bool Gapped = Layout == DotLayout::kGapped;
    const ColumnDots& plan = job.columnDots;
    const uint64_t inRows = job.inRows;
    const uint64_t outLength = job.outLength;
    const uint64_t pairs = (job.taps + 1) / 2;
    // Groups of 16 positions every groupStride (see ColumnDots), which
    // overlap by the lanes past the stride: those take the same values twice.
    const uint64_t stride = Strided ? plan.groupStride : kDotLanes;
    const uint64_t groups =
        Strided ? (outLength - kDotLanes + stride - 1) / stride + 1 : (outLength + kDotLanes - 1) / kDotLanes;
    // The padded column, widened, and zeros after it for the lanes of a
    // last odd tap (weight 0) and the picks' loads past it.
    alignas(64) uint16_t padded[kMaxDotColumnRows + 2 * kMaxDotPadRows + 2 * kDotPickRows];
    const uint64_t length = plan.padLow + inRows + plan.padHigh;
    const int32_t* lanes = reinterpret_cast<const int32_t*>(padded) + plan.first / 2;
    // Every group of one pattern: the period divides the last group's start.
    const bool onePattern = (outLength - kDotLanes) % plan.period == 0;
    // The next column is fetched while this one is filtered, a share per batch.
    const uint64_t batches = (groups + kDotGroups - 1) / kDotGroups;
    const uint64_t share = (inRows + batches - 1) / batches;
    uint64_t done = 0, recomputed = 0;
    for (uint64_t a = begin; a < end; ++a) {
        const T* column = job.input + a * inRows;
        T* out = job.output + a * outLength;
        for (uint64_t k = 0; k < plan.padLow; ++k) padded[k] = static_cast<uint16_t>(column[plan.padRows[k]]);
        // The column's rows, widened, by aligned stores but for a first and
        // a last part of fewer than 32 rows (each store of W1's rows had
        // straddled two lines).
        uint16_t* rows = padded + plan.padLow;
        const uint64_t toLine = (32 - plan.padLow % 32) % 32;
        uint64_t r = toLine < inRows ? toLine : inRows;
        if (r != 0) widenRowsPart(column, r, rows);
        for (; r + 32 <= inRows; r += 32) {
            const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(column + r));
            _mm512_store_si512(rows + r, widenBytes<T>(bytes));
        }
        if (r < inRows) widenRowsPart(column + r, inRows - r, rows + r);
        for (uint64_t k = 0; k < plan.padHigh; ++k) {
            rows[inRows + k] = static_cast<uint16_t>(column[plan.padRows[plan.padLow + k]]);
        }
        for (uint64_t k = length; k < length + (Picked ? kDotPickRows : 32); ++k) padded[k] = 0;
        const T* next = a + 1 < end ? column + inRows : nullptr;
        uint64_t at[kDotGroups];
        for (uint64_t g = 0, b = 0; g < groups; g += kDotGroups, ++b) {
            // A last batch of fewer groups repeats its last group (the same
            // values stored again).
            const uint64_t n = groups - g < kDotGroups ? groups - g : kDotGroups;
            for (uint64_t u = 0; u < kDotGroups; ++u) {
                const uint64_t i = (g + (u < n ? u : n - 1)) * stride;
                at[u] = i < outLength - kDotLanes ? i : outLength - kDotLanes;
            }
            if (next != nullptr && b * share < inRows) {
                prefetchLines(next + b * share, share < inRows - b * share ? share : inRows - b * share);
            }
            unsigned untrusted = 0;
            if constexpr (Picked) {
                // Groups of one pattern (every group but perhaps the last)
                // share its picks and weights.
                uint64_t group[kDotGroups];
                for (uint64_t u = 0; u < kDotGroups; ++u) group[u] = g + (u < n ? u : n - 1);
                bool shared = onePattern;
                if (!shared) {
                    shared = true;
                    for (uint64_t u = 1; u < kDotGroups; ++u) {
                        shared = shared && plan.groupPhases[group[u]] == plan.groupPhases[group[0]];
                    }
                }
                untrusted = shared ? pickedGroups<kDotGroups, T, true, Gapped>(padded, plan, pairs, at, group, out)
                                   : mixedGroups<kDotGroups, T, Gapped>(padded, plan, pairs, at, group, out);
            } else {
                untrusted = dotGroups<kDotGroups, T>(lanes, plan, pairs, at, out);
            }
            done += n;
            if (untrusted == 0) continue;
            for (uint64_t u = 0; u < n; ++u) {
                if ((untrusted >> u & 1u) == 0) continue;
                if constexpr (Picked) {
                    exactPickedGroup(job, padded, g + u, at[u], out);
                } else {
                    exactPositions(job, padded, at[u], out);
                }
                ++recomputed;
            }
        }
        if (dotsFailing(done, recomputed)) {
            resizeColsRange<T>(job, a + 1, end);
            return;
        }
    }
}
}  // namespace

// The avx512vnni path's kernels: bytes by dot products where they apply,
// everything else as on the avx512 path.
template <typename T>
void resizeColsRangeByDots(const ColsJob<T, T>& job, uint64_t begin, uint64_t end) {
    if constexpr (kDotBytes<T>) {
        if (job.columnDots.his != nullptr && begin < end) {
            const bool strided = job.columnDots.groupStride != kDotLanes;
            if (job.columnDots.picks == nullptr) {
                colsByDotProducts<T, DotLayout::kDirect>(job, begin, end);
            } else if (job.columnDots.pickPairs != 0) {
                if (strided) {
                    colsByDotProducts<T, DotLayout::kPicked, true>(job, begin, end);
                } else {
                    colsByDotProducts<T, DotLayout::kPicked>(job, begin, end);
                }
            } else if (strided) {
                colsByDotProducts<T, DotLayout::kGapped, true>(job, begin, end);
            } else {
                colsByDotProducts<T, DotLayout::kGapped>(job, begin, end);
            }
            return;
        }
    }
    resizeColsRange<T>(job, begin, end);
}

template <typename T>
void resizeRowsColumnsByDots(const RowsJob<T, T>& job, uint64_t first, uint64_t count) {
    if constexpr (kDotBytes<T>) {
        if (job.estimates.limits != nullptr && count > 0 && rowsByDotProducts(job, first, count)) return;
    }
    resizeRowsColumns<T>(job, first, count);
}

#define RESIZEDIM_INSTANTIATE(T)                                                         \
    template void resizeColsRangeByDots<T>(const ColsJob<T, T>&, uint64_t, uint64_t);     \
    template void resizeRowsColumnsByDots<T>(const RowsJob<T, T>&, uint64_t, uint64_t);
RESIZEDIM_FOR_EACH_ELEMENT_TYPE(RESIZEDIM_INSTANTIATE)
#undef RESIZEDIM_INSTANTIATE

}  // namespace avx512
}  // namespace resizedim

#undef RESIZEDIM_DOT_TARGET

#endif
