// The AVX2 path: four double lanes. Compiled with -mavx2 and without FMA, so
// every product is rounded before it is added.
#if defined(__x86_64__) || defined(_M_X64)

#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "element_types.h"
#include "kernel_job.h"

namespace resizedim {
namespace avx2 {
namespace {

struct Isa {
    using D = __m256d;
    static constexpr size_t kLanes = 4;

    static D zero() { return _mm256_setzero_pd(); }
    static D set1(double x) { return _mm256_set1_pd(x); }
    // The first operand stays first: when both are NaN, x86 returns the
    // first one's, so sample × weight and sum + product give the scalar
    // path's NaN. The compiler would otherwise commute them freely.
#if defined(__GNUC__)
    static D mul(D a, D b) {
        __asm__("vmulpd %1, %0, %0" : "+x"(a) : "xm"(b));
        return a;
    }
    static D add(D a, D b) {
        __asm__("vaddpd %1, %0, %0" : "+x"(a) : "xm"(b));
        return a;
    }
#else
    static D mul(D a, D b) { return _mm256_mul_pd(a, b); }
    static D add(D a, D b) { return _mm256_add_pd(a, b); }
#endif
    static D mulEitherOrder(D a, D b) { return _mm256_mul_pd(a, b); }
    static D load(const double* p) { return _mm256_loadu_pd(p); }
    static void store(double* p, D v) { _mm256_storeu_pd(p, v); }

    static __m128i load32(const void* p) {
        int32_t x;
        std::memcpy(&x, p, sizeof x);
        return _mm_cvtsi32_si128(x);
    }
    static __m128i load64(const void* p) { return _mm_loadl_epi64(static_cast<const __m128i*>(p)); }
    static __m128i load128(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
    static void store32(void* p, __m128i v) {
        const int32_t x = _mm_cvtsi128_si32(v);
        std::memcpy(p, &x, sizeof x);
    }

    // Widening: exact for every element type.
    static D widen(const double* p) { return _mm256_loadu_pd(p); }
    static D widen(const float* p) { return _mm256_cvtps_pd(_mm_loadu_ps(p)); }
    static D widen(const unsigned char* p) { return _mm256_cvtepi32_pd(_mm_cvtepu8_epi32(load32(p))); }
    static D widen(const signed char* p) { return _mm256_cvtepi32_pd(_mm_cvtepi8_epi32(load32(p))); }
    static D widen(const unsigned short* p) { return _mm256_cvtepi32_pd(_mm_cvtepu16_epi32(load64(p))); }
    static D widen(const short* p) { return _mm256_cvtepi32_pd(_mm_cvtepi16_epi32(load64(p))); }
    static D widen(const int* p) { return _mm256_cvtepi32_pd(load128(p)); }
    // x - 2^31 as a signed integer converts exactly; adding 2^31 back is exact.
    static D widen(const unsigned int* p) {
        const __m128i biased = _mm_xor_si128(load128(p), _mm_set1_epi32(INT32_MIN));
        return _mm256_add_pd(_mm256_cvtepi32_pd(biased), _mm256_set1_pd(2147483648.0));
    }

    // Unsigned types: t = s + 0.5, then max(t, 0) (a NaN t gives the second
    // operand, 0), min with the type's maximum, and truncation; every value
    // left is in range.
    static D clampUnsigned(D s, double upper) {
        const D t = _mm256_add_pd(s, _mm256_set1_pd(0.5));
        return _mm256_min_pd(_mm256_max_pd(t, _mm256_setzero_pd()), _mm256_set1_pd(upper));
    }
    // Signed types: the half goes away from zero by a strict test of s; then
    // max(lower, t) and min(upper, ·), which keep a NaN t (the second
    // operand), and truncation, which turns a NaN into INT32_MIN.
    static __m128i truncateSigned(D s, double lower, double upper) {
        const D negative = _mm256_cmp_pd(s, _mm256_setzero_pd(), _CMP_LT_OQ);
        const D half = _mm256_blendv_pd(_mm256_set1_pd(0.5), _mm256_set1_pd(-0.5), negative);
        const D t = _mm256_add_pd(s, half);
        const D c = _mm256_min_pd(_mm256_set1_pd(upper), _mm256_max_pd(_mm256_set1_pd(lower), t));
        return _mm256_cvttpd_epi32(c);
    }

    static void convertStore(double* p, D s) { _mm256_storeu_pd(p, s); }
    // Round to nearest even; overflow gives an infinity of the sum's sign.
    static void convertStore(float* p, D s) { _mm_storeu_ps(p, _mm256_cvtpd_ps(s)); }
    static void convertStore(unsigned char* p, D s) {
        const __m128i i = _mm256_cvttpd_epi32(clampUnsigned(s, 255.0));
        store32(p, _mm_shuffle_epi8(i, _mm_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1)));
    }
    static void convertStore(unsigned short* p, D s) {
        const __m128i i = _mm256_cvttpd_epi32(clampUnsigned(s, 65535.0));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_packus_epi32(i, i));
    }
    // Values from 2^31 up are truncated first, then shifted into signed range.
    static void convertStore(unsigned int* p, D s) {
        const D c = _mm256_round_pd(clampUnsigned(s, 4294967295.0), _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
        const __m128i biased = _mm256_cvttpd_epi32(_mm256_sub_pd(c, _mm256_set1_pd(2147483648.0)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_xor_si128(biased, _mm_set1_epi32(INT32_MIN)));
    }
    // int8 and int16 keep the low bits of the 32-bit result: 0 for a NaN.
    static void convertStore(signed char* p, D s) {
        const __m128i i = truncateSigned(s, -128.0, 127.0);
        store32(p, _mm_shuffle_epi8(i, _mm_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1)));
    }
    static void convertStore(short* p, D s) {
        const __m128i i = truncateSigned(s, -32768.0, 32767.0);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p),
                         _mm_shuffle_epi8(i, _mm_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, -1, -1, -1, -1, -1, -1, -1, -1)));
    }
    static void convertStore(int* p, D s) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), truncateSigned(s, -2147483648.0, 2147483647.0));
    }

    // Eight bytes to single precision, which holds them exactly.
    static constexpr size_t kFloatBlock = 8;
    static void toFloats(const unsigned char* p, float* out) { store8(out, _mm256_cvtepu8_epi32(load64(p))); }
    static void toFloats(const signed char* p, float* out) { store8(out, _mm256_cvtepi8_epi32(load64(p))); }
    static void store8(float* out, __m256i i) { _mm256_storeu_ps(out, _mm256_cvtepi32_ps(i)); }

    // Single-precision estimates of 1-byte sums: eight lanes. Their
    // operations need no pinned operand order (no NaN reaches a trusted
    // lane), nor any particular rounding mode (the margin allows for all).
    using F = __m256;
    static F fzero() { return _mm256_setzero_ps(); }
    static F fset1(float x) { return _mm256_set1_ps(x); }
    static F fload(const float* p) { return _mm256_loadu_ps(p); }
    static void fstore(float* p, F v) { _mm256_storeu_ps(p, v); }
    static F fmul(F a, F b) { return _mm256_mul_ps(a, b); }
    static F fadd(F a, F b) { return _mm256_add_ps(a, b); }
    static F floats(const unsigned char* p) { return _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(load64(p))); }
    static F floats(const signed char* p) { return _mm256_cvtepi32_ps(_mm256_cvtepi8_epi32(load64(p))); }
    static F nearest(F y) { return _mm256_round_ps(y, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC); }
    // Every lane farther than margin from its nearest half-integer: the
    // distance is 0.5 − |y − nearest(y)|, exact where it is below a quarter.
    static bool trusted(F y, F margin) {
        const F offset = _mm256_andnot_ps(_mm256_set1_ps(-0.0f), _mm256_sub_ps(y, nearest(y)));
        const F distance = _mm256_sub_ps(_mm256_set1_ps(0.5f), offset);
        return _mm256_movemask_ps(_mm256_cmp_ps(distance, margin, _CMP_GT_OQ)) == 0xFF;
    }
    // Nearest integers with convertSample's halves: up for unsigned types,
    // away from zero for signed ones (nearest(y) took the even neighbour).
    static F roundUnsigned(F y) {
        const F r = nearest(y);
        const F up = _mm256_cmp_ps(_mm256_sub_ps(y, r), _mm256_set1_ps(0.5f), _CMP_EQ_OQ);
        return _mm256_add_ps(r, _mm256_and_ps(up, _mm256_set1_ps(1.0f)));
    }
    static F roundSigned(F y) {
        const F r = nearest(y);
        const F d = _mm256_sub_ps(y, r);
        const F zero = _mm256_setzero_ps();
        const F up = _mm256_and_ps(_mm256_cmp_ps(d, _mm256_set1_ps(0.5f), _CMP_EQ_OQ),
                                   _mm256_cmp_ps(y, zero, _CMP_GT_OQ));
        const F down = _mm256_and_ps(_mm256_cmp_ps(d, _mm256_set1_ps(-0.5f), _CMP_EQ_OQ),
                                     _mm256_cmp_ps(y, zero, _CMP_LT_OQ));
        const F one = _mm256_set1_ps(1.0f);
        return _mm256_sub_ps(_mm256_add_ps(r, _mm256_and_ps(up, one)), _mm256_and_ps(down, one));
    }
    // Integers saturated to 16 bits signed, then to the type.
    static __m128i saturate16(F integral) {
        const __m256i i = _mm256_cvttps_epi32(integral);
        return _mm_packs_epi32(_mm256_castsi256_si128(i), _mm256_extracti128_si256(i, 1));
    }
    static void storeRounded(unsigned char* p, F y) {
        const __m128i h = saturate16(roundUnsigned(y));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(h, h));
    }
    static void storeRounded(signed char* p, F y) {
        const __m128i h = saturate16(roundSigned(y));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_packs_epi16(h, h));
    }
    static void transposeFloats(F* v) {
        const F t0 = _mm256_unpacklo_ps(v[0], v[1]);
        const F t1 = _mm256_unpackhi_ps(v[0], v[1]);
        const F t2 = _mm256_unpacklo_ps(v[2], v[3]);
        const F t3 = _mm256_unpackhi_ps(v[2], v[3]);
        const F t4 = _mm256_unpacklo_ps(v[4], v[5]);
        const F t5 = _mm256_unpackhi_ps(v[4], v[5]);
        const F t6 = _mm256_unpacklo_ps(v[6], v[7]);
        const F t7 = _mm256_unpackhi_ps(v[6], v[7]);
        const F u0 = _mm256_shuffle_ps(t0, t2, 0x44);
        const F u1 = _mm256_shuffle_ps(t0, t2, 0xEE);
        const F u2 = _mm256_shuffle_ps(t1, t3, 0x44);
        const F u3 = _mm256_shuffle_ps(t1, t3, 0xEE);
        const F u4 = _mm256_shuffle_ps(t4, t6, 0x44);
        const F u5 = _mm256_shuffle_ps(t4, t6, 0xEE);
        const F u6 = _mm256_shuffle_ps(t5, t7, 0x44);
        const F u7 = _mm256_shuffle_ps(t5, t7, 0xEE);
        v[0] = _mm256_permute2f128_ps(u0, u4, 0x20);
        v[1] = _mm256_permute2f128_ps(u1, u5, 0x20);
        v[2] = _mm256_permute2f128_ps(u2, u6, 0x20);
        v[3] = _mm256_permute2f128_ps(u3, u7, 0x20);
        v[4] = _mm256_permute2f128_ps(u0, u4, 0x31);
        v[5] = _mm256_permute2f128_ps(u1, u5, 0x31);
        v[6] = _mm256_permute2f128_ps(u2, u6, 0x31);
        v[7] = _mm256_permute2f128_ps(u3, u7, 0x31);
    }

    static void transpose(D* v) {
        const D t0 = _mm256_unpacklo_pd(v[0], v[1]);
        const D t1 = _mm256_unpackhi_pd(v[0], v[1]);
        const D t2 = _mm256_unpacklo_pd(v[2], v[3]);
        const D t3 = _mm256_unpackhi_pd(v[2], v[3]);
        v[0] = _mm256_permute2f128_pd(t0, t2, 0x20);
        v[1] = _mm256_permute2f128_pd(t1, t3, 0x20);
        v[2] = _mm256_permute2f128_pd(t0, t2, 0x31);
        v[3] = _mm256_permute2f128_pd(t1, t3, 0x31);
    }
};

}  // namespace
}  // namespace avx2
}  // namespace resizedim

#define RESIZEDIM_SIMD_NS avx2
#include "simd/simd_kernels.h"
#undef RESIZEDIM_SIMD_NS

#endif
