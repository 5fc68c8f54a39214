/*
 * Checks 1-based double indices against a length and turns them into scaled 0-based table entries.
 * A caller picks a conversion the processor supports and passes it with a range to
 * convertSmallIndices, which runs the AVX2 or the portable loop; both hand the entries that do not
 * fill a vector to the scalar loop. A bad index does not stop a loop but turns its result false.
 * The loops share no changing state, so separate ranges can be converted at the same time.
 */
#include "index_conversion.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define RESIZEDIM_INDEX_AVX2 1
#endif

#include "kernel_path.h"

namespace resizedim {

namespace {

// Below 2^31 the truncation to 32 bits is exact, and length + 1 is exact in
// double; the comparisons fail NaN, and floor(v) ≤ length ⟺ v < length + 1.
// A failing index is converted as 1 instead, so no lane branches. (The
// scalar loop had taken half of a 2160 x 8 image's call.)
bool convertRest(const double* indices, uint64_t e, uint64_t end, double limit, uint32_t stride,
                 uint64_t* table) {
    bool ok = true;
    for (; e < end; ++e) {
        const double v = indices[e];
        const bool pass = v >= 1.0 && v < limit;
        ok = ok && pass;
        // Widened to 64 bits before the product, which may exceed 32 bits: v = 3.7 with stride
        // 1000 gives (3 − 1) × 1000 = 2000.
        table[e] = pass ? static_cast<uint64_t>(static_cast<uint32_t>(v) - 1) * stride : 0;
    }
    return ok;
}

bool convertPortable(const double* indices, uint64_t begin, uint64_t end, uint64_t length, uint32_t stride,
                     uint64_t* table) {
    const double limit = static_cast<double>(length) + 1.0;
    uint64_t e = begin;
    bool ok = true;
#if defined(__SSE2__)
    const __m128d one = _mm_set1_pd(1.0);
    const __m128d above = _mm_set1_pd(limit);
    const __m128i strides = _mm_set1_epi64x(stride);
    const __m128i ones = _mm_set1_epi32(1);
    // Starts with all bits set; and-ing in every pass mask leaves a lane set only if all its
    // indices passed.
    __m128d inside = _mm_castsi128_pd(_mm_set1_epi32(-1));
    for (; e + 2 <= end; e += 2) {
        const __m128d v = _mm_loadu_pd(indices + e);
        const __m128d pass = _mm_and_pd(_mm_cmpge_pd(v, one), _mm_cmplt_pd(v, above));
        inside = _mm_and_pd(inside, pass);
        // SSE2 has no blend instruction, so the mask picks v where it passed and 1.0 elsewhere.
        const __m128d safe = _mm_or_pd(_mm_and_pd(pass, v), _mm_andnot_pd(pass, one));
        // The conversion yields signed 32-bit values; a length below 2^31 keeps every passing
        // index within them.
        const __m128i u = _mm_sub_epi32(_mm_cvttpd_epi32(safe), ones);  // two in the low half
        // Puts zeros above each value to form 64-bit lanes. The multiplication reads only the low
        // 32 bits of each lane, hence the limit on the stride.
        const __m128i wide = _mm_unpacklo_epi32(u, _mm_setzero_si128());
        _mm_storeu_si128(reinterpret_cast<__m128i*>(table + e), _mm_mul_epu32(wide, strides));
    }
    ok = _mm_movemask_pd(inside) == 3;
#endif
    // The scalar call stands left of && so that it runs even when ok is already false; otherwise
    // an odd last entry would stay unwritten.
    return convertRest(indices, e, end, limit, stride, table) && ok;
}

#if defined(RESIZEDIM_INDEX_AVX2)
// The same four at a time (on a 2160 x 8 image the call took 0.86 of the
// time of the two-at-a-time loop).
__attribute__((target("avx2"))) bool convertAvx2(const double* indices, uint64_t begin, uint64_t end,
                                                 uint64_t length, uint32_t stride, uint64_t* table) {
    const double limit = static_cast<double>(length) + 1.0;
    const __m256d one = _mm256_set1_pd(1.0);
    const __m256d above = _mm256_set1_pd(limit);
    const __m256i strides = _mm256_set1_epi64x(stride);
    const __m128i ones = _mm_set1_epi32(1);
    __m256d inside = _mm256_castsi256_pd(_mm256_set1_epi32(-1));
    uint64_t e = begin;
    for (; e + 4 <= end; e += 4) {
        const __m256d v = _mm256_loadu_pd(indices + e);
        const __m256d pass = _mm256_and_pd(_mm256_cmp_pd(v, one, _CMP_GE_OQ), _mm256_cmp_pd(v, above, _CMP_LT_OQ));
        inside = _mm256_and_pd(inside, pass);
        // Takes v where the mask is set and 1.0 elsewhere; the operand order matters.
        const __m256d safe = _mm256_blendv_pd(one, v, pass);
        const __m128i u = _mm_sub_epi32(_mm256_cvttpd_epi32(safe), ones);
        const __m256i entries = _mm256_mul_epu32(_mm256_cvtepu32_epi64(u), strides);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(table + e), entries);
    }
    // One sign bit per lane, so 0xF means that all four lanes passed throughout.
    const bool ok = _mm256_movemask_pd(inside) == 0xF;
    return convertRest(indices, e, end, limit, stride, table) && ok;
}
#endif

}  // namespace

bool indexConversionSupported(IndexConversion conversion) {
    switch (conversion) {
        case IndexConversion::Portable:
            return true;
        case IndexConversion::Avx2:
#if defined(RESIZEDIM_INDEX_AVX2)
            // The target attribute compiles the loop whatever the processor, so support has to be
            // asked for at run time.
            return kernelPathSupported(KernelPath::Avx2);
#else
            return false;
#endif
    }
    return false;
}

IndexConversion selectedIndexConversion() {
    // A local static is initialised once, even when several threads arrive together.
    static const IndexConversion conversion =
        indexConversionSupported(IndexConversion::Avx2) ? IndexConversion::Avx2 : IndexConversion::Portable;
    return conversion;
}

bool convertSmallIndices(IndexConversion conversion, const double* indices, uint64_t begin, uint64_t end,
                         uint64_t length, uint32_t stride, uint64_t* table) {
#if defined(RESIZEDIM_INDEX_AVX2)
    // Support is not checked again here: Avx2 on a processor without it would execute instructions
    // it lacks.
    if (conversion == IndexConversion::Avx2) return convertAvx2(indices, begin, end, length, stride, table);
#else
    (void)conversion;
#endif
    return convertPortable(indices, begin, end, length, stride, table);
}

}  // namespace resizedim
