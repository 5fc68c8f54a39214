#include "index_table.h"

#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "error_ids.h"

namespace resizedim {

int32_t dimensionSelector(double value) {
    // The bounds leave exactly the values whose truncation fits in 32 bits.
    constexpr double kBelowMin = -2147483649.0;
    constexpr double kAboveMax = 2147483648.0;
    if (!(value > kBelowMin && value < kAboveMax)) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

namespace {

// Entries [begin, end) of the table for lengths and strides whose entries fit
// 32-bit factors (length < 2^31, stride < 2^32), two at a time on x86-64: an
// index that fails is converted as 1 instead and the result says so. Below
// 2^31 the truncation to 32 bits is exact, and length + 1 is exact in
// double; the comparisons fail NaN, and floor(v) ≤ length ⟺ v < length + 1.
// (The scalar loop had taken half of a 2160 x 8 image's call.)
bool fillSmallIndices(const double* indices, uint64_t begin, uint64_t end, uint64_t length, uint32_t stride,
                      uint64_t* table) {
    const double limit = static_cast<double>(length) + 1.0;
    uint64_t e = begin;
    bool ok = true;
#if defined(__SSE2__)
    const __m128d one = _mm_set1_pd(1.0);
    const __m128d above = _mm_set1_pd(limit);
    const __m128i strides = _mm_set1_epi64x(stride);
    const __m128i ones = _mm_set1_epi32(1);
    __m128d inside = _mm_castsi128_pd(_mm_set1_epi32(-1));
    for (; e + 2 <= end; e += 2) {
        const __m128d v = _mm_loadu_pd(indices + e);
        const __m128d pass = _mm_and_pd(_mm_cmpge_pd(v, one), _mm_cmplt_pd(v, above));
        inside = _mm_and_pd(inside, pass);
        const __m128d safe = _mm_or_pd(_mm_and_pd(pass, v), _mm_andnot_pd(pass, one));
        const __m128i u = _mm_sub_epi32(_mm_cvttpd_epi32(safe), ones);  // two in the low half
        const __m128i wide = _mm_unpacklo_epi32(u, _mm_setzero_si128());
        _mm_storeu_si128(reinterpret_cast<__m128i*>(table + e), _mm_mul_epu32(wide, strides));
    }
    ok = _mm_movemask_pd(inside) == 3;
#endif
    for (; e < end; ++e) {
        const double v = indices[e];
        const bool pass = v >= 1.0 && v < limit;
        ok = ok && pass;
        table[e] = pass ? static_cast<uint64_t>(static_cast<uint32_t>(v) - 1) * stride : 0;
    }
    return ok;
}

// The same for any length and stride, one entry at a time.
void fillIndices(const double* indices, uint64_t count, uint64_t length, uint64_t stride, uint64_t* table) {
    // Any v that passes is below length + 1 ≤ 2^64, so the truncation is defined.
    constexpr double kTwoTo63 = 9223372036854775808.0;
    constexpr double kTwoTo64 = 18446744073709551616.0;
    for (uint64_t e = 0; e < count; ++e) {
        const double v = indices[e];
        // Below 2^63 the signed truncation serves: one instruction, where
        // the unsigned one branches on the value.
        uint64_t u = 0;
        if (v >= 1.0 && v < kTwoTo63) {
            u = static_cast<uint64_t>(static_cast<int64_t>(v));
        } else {
            if (!(v >= 1.0 && v < kTwoTo64)) refuse(kIndexOutOfRange);
            u = static_cast<uint64_t>(v);
        }
        if (u > length) refuse(kIndexOutOfRange);
        table[e] = (u - 1) * stride;
    }
}

}  // namespace

uint64_t* buildIndexTable(const double* indices, uint64_t count, int32_t dim, uint64_t inRows,
                          uint64_t inCols) {
    auto* table = static_cast<uint64_t*>(ovMalloc(count * sizeof(uint64_t)));
    const uint64_t length = (dim == 1) ? inRows : inCols;
    const uint64_t stride = (dim == 1) ? 1 : inRows;
    if (length < (uint64_t{1} << 31) && stride < (uint64_t{1} << 32)) {
        // Blocks of a few kilobytes refuse a bad index soon after it.
        constexpr uint64_t kBlock = 512;
        for (uint64_t e = 0; e < count; e += kBlock) {
            const uint64_t end = count - e < kBlock ? count : e + kBlock;
            if (!fillSmallIndices(indices, e, end, length, static_cast<uint32_t>(stride), table)) {
                refuse(kIndexOutOfRange);
            }
        }
    } else {
        fillIndices(indices, count, length, stride, table);
    }
    return table;
}

}  // namespace resizedim
