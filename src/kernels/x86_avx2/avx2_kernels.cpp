// The AVX2 path: four double lanes. Compiled with -mavx2 and without FMA, so
// every product is rounded before it is added.
#if defined(__x86_64__) || defined(_M_X64)

#include <immintrin.h>

#include <cstdint>
#include <cstring>
#include <type_traits>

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
    static __m128i toUint32(D s) {
        const D c = _mm256_round_pd(clampUnsigned(s, 4294967295.0), _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
        const __m128i biased = _mm256_cvttpd_epi32(_mm256_sub_pd(c, _mm256_set1_pd(2147483648.0)));
        return _mm_xor_si128(biased, _mm_set1_epi32(INT32_MIN));
    }
    static void convertStore(unsigned int* p, D s) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), toUint32(s)); }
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
    static __m128i toInt32(D s) { return truncateSigned(s, -2147483648.0, 2147483647.0); }
    static void convertStore(int* p, D s) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), toInt32(s)); }
    // The same for the 4- and 8-byte types past the caches, at p aligned to
    // the vector stored; the fence orders such stores before later ones.
    static void streamStore(double* p, D s) { _mm256_stream_pd(p, s); }
    static void streamStore(float* p, D s) { _mm_stream_ps(p, _mm256_cvtpd_ps(s)); }
    static void streamStore(unsigned int* p, D s) { _mm_stream_si128(reinterpret_cast<__m128i*>(p), toUint32(s)); }
    static void streamStore(int* p, D s) { _mm_stream_si128(reinterpret_cast<__m128i*>(p), toInt32(s)); }
    static void storeFence() { _mm_sfence(); }

    // Eight bytes to single precision, which holds them exactly.
    static constexpr size_t kFloatBlock = 8;
    static void toFloats(const unsigned char* p, float* out) { store8(out, _mm256_cvtepu8_epi32(load64(p))); }
    static void toFloats(const signed char* p, float* out) { store8(out, _mm256_cvtepi8_epi32(load64(p))); }
    static void store8(float* out, __m256i i) { _mm256_storeu_ps(out, _mm256_cvtepi32_ps(i)); }
    // Other types that single precision holds exactly, for exact sums along
    // the columns: floats as they are, and the 16-bit integers.
    static void toFloats(const float* p, float* out) { _mm256_storeu_ps(out, _mm256_loadu_ps(p)); }
    static void toFloats(const short* p, float* out) { store8(out, _mm256_cvtepi16_epi32(load128(p))); }
    static void toFloats(const unsigned short* p, float* out) { store8(out, _mm256_cvtepu16_epi32(load128(p))); }
    template <typename T>
    static void toFloats4(const T* p, float* out) {
        for (size_t k = 0; k < 4; ++k) toFloats(p + kFloatBlock * k, out + kFloatBlock * k);
    }

    // Single-precision estimates of 1-byte sums (byte_estimates.h): eight
    // lanes. No operation here needs a pinned operand order (no NaN reaches a
    // trusted lane) or a particular rounding mode (the limits allow for all).
    using F = __m256;
    using Mask = __m256;
    static F fzero() { return _mm256_setzero_ps(); }
    static F fset1(float x) { return _mm256_set1_ps(x); }
    static F fload(const float* p) { return _mm256_loadu_ps(p); }
    static void fstore(float* p, F v) { _mm256_storeu_ps(p, v); }
    static F fmul(F a, F b) { return _mm256_mul_ps(a, b); }
    static F fadd(F a, F b) { return _mm256_add_ps(a, b); }
    static F floats(const unsigned char* p) { return _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(load64(p))); }
    static F floats(const signed char* p) { return _mm256_cvtepi32_ps(_mm256_cvtepi8_epi32(load64(p))); }
    static F floats(const float* p) { return _mm256_loadu_ps(p); }
    static F floats(const short* p) { return _mm256_cvtepi32_ps(_mm256_cvtepi16_epi32(load128(p))); }
    static F floats(const unsigned short* p) { return _mm256_cvtepi32_ps(_mm256_cvtepu16_epi32(load128(p))); }
    static F floats8(const unsigned char*, __m128i b) { return _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(b)); }
    static F floats8(const signed char*, __m128i b) { return _mm256_cvtepi32_ps(_mm256_cvtepi8_epi32(b)); }

    // rows[q] = element q of every column, for eight columns of eight
    // elements: the bytes are transposed (8 × 8 by three rounds of unpacking),
    // then converted.
    template <typename T>
    static void floatRowsOf(const T* const* columns, F* rows) {
        __m128i x[8];
        for (size_t l = 0; l < 8; ++l) x[l] = load64(columns[l]);
        const __m128i t01 = _mm_unpacklo_epi8(x[0], x[1]);
        const __m128i t23 = _mm_unpacklo_epi8(x[2], x[3]);
        const __m128i t45 = _mm_unpacklo_epi8(x[4], x[5]);
        const __m128i t67 = _mm_unpacklo_epi8(x[6], x[7]);
        const __m128i u0 = _mm_unpacklo_epi16(t01, t23);  // elements 0-3 of columns 0-3
        const __m128i u1 = _mm_unpackhi_epi16(t01, t23);  // elements 4-7 of columns 0-3
        const __m128i u2 = _mm_unpacklo_epi16(t45, t67);
        const __m128i u3 = _mm_unpackhi_epi16(t45, t67);
        const __m128i v[4] = {_mm_unpacklo_epi32(u0, u2), _mm_unpackhi_epi32(u0, u2),
                              _mm_unpacklo_epi32(u1, u3), _mm_unpackhi_epi32(u1, u3)};
        for (size_t k = 0; k < 4; ++k) {
            rows[2 * k] = floats8(columns[0], v[k]);
            rows[2 * k + 1] = floats8(columns[0], _mm_unpackhi_epi64(v[k], v[k]));
        }
    }

    // For first-dimension groups along a column (ColumnGroups):
    // lane q = p[d[q]] for d[q] < 16: each half of the window permuted by the
    // index's low three bits, then the upper half's lane taken where bit 3
    // is set (shifted into the sign bit, which the blend reads).
    using Lanes = __m256i;
    static Lanes lanes(const int32_t* d) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d)); }
    static F fwindow(const float* p, Lanes d) {
        const F lower = _mm256_permutevar8x32_ps(_mm256_loadu_ps(p), d);
        const F upper = _mm256_permutevar8x32_ps(_mm256_loadu_ps(p + 8), d);
        return _mm256_blendv_ps(lower, upper, _mm256_castsi256_ps(_mm256_slli_epi32(d, 28)));
    }
    // Sixteen elements as floats: out[0] the even ones, out[1] the odd.
    // Each pair is zero-extended into a dword, then split by shifts.
    template <typename T>
    static void floatPairs(const T* p, F* out) {
        const __m256i v = _mm256_cvtepu16_epi32(load128(p));
        if constexpr (std::is_signed_v<T>) {
            out[0] = _mm256_cvtepi32_ps(_mm256_srai_epi32(_mm256_slli_epi32(v, 24), 24));
            out[1] = _mm256_cvtepi32_ps(_mm256_srai_epi32(_mm256_slli_epi32(v, 16), 24));
        } else {
            out[0] = _mm256_cvtepi32_ps(_mm256_and_si256(v, _mm256_set1_epi32(0xFF)));
            out[1] = _mm256_cvtepi32_ps(_mm256_srli_epi32(v, 8));
        }
    }
    // The same for floats: the even and the odd of each 128-bit lane's
    // pairs, then the 64-bit halves in order.
    static void floatPairs(const float* p, F* out) {
        const F a = _mm256_loadu_ps(p);
        const F b = _mm256_loadu_ps(p + 8);
        const F even = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));  // a0 a2 b0 b2 | a4 a6 b4 b6
        const F odd = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
        out[0] = _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(even), _MM_SHUFFLE(3, 1, 2, 0)));
        out[1] = _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(odd), _MM_SHUFFLE(3, 1, 2, 0)));
    }
    // And for 16-bit integers: each pair is a dword, split by shifts.
    static void floatPairs(const short* p, F* out) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        out[0] = _mm256_cvtepi32_ps(_mm256_srai_epi32(_mm256_slli_epi32(v, 16), 16));
        out[1] = _mm256_cvtepi32_ps(_mm256_srai_epi32(v, 16));
    }
    static void floatPairs(const unsigned short* p, F* out) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        out[0] = _mm256_cvtepi32_ps(_mm256_and_si256(v, _mm256_set1_epi32(0xFFFF)));
        out[1] = _mm256_cvtepi32_ps(_mm256_srli_epi32(v, 16));
    }
    // The same in double, for the types single precision does not hold:
    // a's and b's even lanes, then their odd ones; each lane of x twice.
    static void evenOdd(D a, D b, D* out) {
        out[0] = _mm256_permute4x64_pd(_mm256_unpacklo_pd(a, b), _MM_SHUFFLE(3, 1, 2, 0));  // a0 a2 b0 b2
        out[1] = _mm256_permute4x64_pd(_mm256_unpackhi_pd(a, b), _MM_SHUFFLE(3, 1, 2, 0));
    }
    static void twice(D x, D* out) {
        out[0] = _mm256_permute4x64_pd(x, _MM_SHUFFLE(1, 1, 0, 0));
        out[1] = _mm256_permute4x64_pd(x, _MM_SHUFFLE(3, 3, 2, 2));
    }
    // Each lane twice: out[0] lanes 0-3 doubled, out[1] lanes 4-7.
    static void fdouble(F x, F* out) {
        out[0] = _mm256_permutevar8x32_ps(x, _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3));
        out[1] = _mm256_permutevar8x32_ps(x, _mm256_setr_epi32(4, 4, 5, 5, 6, 6, 7, 7));
    }
    // The eight lanes as two vectors of doubles, exactly.
    static void widenFloats(F f, D* out) {
        out[0] = _mm256_cvtps_pd(_mm256_castps256_ps128(f));
        out[1] = _mm256_cvtps_pd(_mm256_extractf128_ps(f, 1));
    }

    // Lanes whose estimate lies within limit of its nearest integer
    // (y − nearest(y) is exact).
    static Mask within(F y, F limit) {
        return near(y, _mm256_round_ps(y, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC), limit);
    }
    // Lanes whose estimate y lies within limit of r.
    static Mask near(F y, F r, F limit) {
        const F offset = _mm256_andnot_ps(_mm256_set1_ps(-0.0f), _mm256_sub_ps(y, r));
        return _mm256_cmp_ps(offset, limit, _CMP_LT_OQ);
    }
    static Mask both(Mask a, Mask b) { return _mm256_and_ps(a, b); }
    static bool all(Mask m) { return _mm256_movemask_ps(m) == 0xFF; }
    // Bit h set where a lane of half h (lanes 4h to 4h + 3, one D) is not in m.
    static unsigned failingHalves(Mask m) {
        const int bits = _mm256_movemask_ps(m);
        return ((bits & 0xF) != 0xF ? 1u : 0u) | ((bits >> 4) != 0xF ? 2u : 0u);
    }

    // convertSample's integers of trusted estimates: halves up for unsigned
    // types, floor(y + 0.5), and away from zero for signed ones (y + 0.5
    // rounds only where that cannot change the integer, byte_estimates.h).
    static F rounded(const unsigned char*, F y) { return _mm256_floor_ps(_mm256_add_ps(y, _mm256_set1_ps(0.5f))); }
    static F rounded(const signed char*, F y) {
        const F sign = _mm256_and_ps(y, _mm256_set1_ps(-0.0f));
        const F magnitude = _mm256_floor_ps(_mm256_add_ps(_mm256_xor_ps(y, sign), _mm256_set1_ps(0.5f)));
        return _mm256_or_ps(magnitude, sign);
    }
    template <typename T>
    static __m256i integers(const T* p, F y) {
        return _mm256_cvttps_epi32(rounded(p, y));
    }
    // Saturating narrowing of 16-bit integers to the type, within 128-bit lanes.
    static __m256i bytes(const unsigned char*, __m256i a, __m256i b) { return _mm256_packus_epi16(a, b); }
    static __m256i bytes(const signed char*, __m256i a, __m256i b) { return _mm256_packs_epi16(a, b); }

    template <typename T>
    static void storeRounded(T* p, F y) {
        const __m256i i = integers(p, y);
        const __m128i h = _mm_packs_epi32(_mm256_castsi256_si128(i), _mm256_extracti128_si256(i, 1));
        const __m128i b = _mm256_castsi256_si128(bytes(p, _mm256_castsi128_si256(h), _mm256_castsi128_si256(h)));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), b);
    }
    // Four vectors to 32 consecutive elements. The packs work within 128-bit
    // lanes, which leaves four-byte groups in the order 0 2 4 6 1 3 5 7.
    template <typename T>
    static void storeRounded4(T* p, const F* y) {
        const F r[4] = {rounded(p, y[0]), rounded(p, y[1]), rounded(p, y[2]), rounded(p, y[3])};
        storeIntegral4(p, r);
    }
    // The same from four vectors already rounded (r = rounded(y)).
    static constexpr bool kRoundedStores = true;
    template <typename T>
    static void storeIntegral4(T* p, const F* r) {
        const __m256i a = _mm256_packs_epi32(_mm256_cvttps_epi32(r[0]), _mm256_cvttps_epi32(r[1]));
        const __m256i b = _mm256_packs_epi32(_mm256_cvttps_epi32(r[2]), _mm256_cvttps_epi32(r[3]));
        const __m256i c = _mm256_permutevar8x32_epi32(bytes(p, a, b), _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), c);
    }
    // y[q] holds output position i + q of eight columns; stores eight
    // positions of each column l < real at dst[l] + i. After the packs, byte
    // 4q + c of each 128-bit lane is position q of column c (columns 4-7 in
    // the upper lane); a byte shuffle gathers each column's four positions,
    // and unpacking joins positions 0-3 and 4-7.
    template <typename T>
    static void storeRoundedColumns(T* const* dst, uint64_t i, size_t real, F* y) {
        T* const tag = dst[0];
        const __m256i a01 = _mm256_packs_epi32(integers(tag, y[0]), integers(tag, y[1]));
        const __m256i a23 = _mm256_packs_epi32(integers(tag, y[2]), integers(tag, y[3]));
        const __m256i a45 = _mm256_packs_epi32(integers(tag, y[4]), integers(tag, y[5]));
        const __m256i a67 = _mm256_packs_epi32(integers(tag, y[6]), integers(tag, y[7]));
        const __m256i byColumn = _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15,
                                                  0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
        const __m256i first = _mm256_shuffle_epi8(bytes(tag, a01, a23), byColumn);   // positions 0-3
        const __m256i second = _mm256_shuffle_epi8(bytes(tag, a45, a67), byColumn);  // positions 4-7
        alignas(32) uint64_t columns[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(columns), _mm256_unpacklo_epi32(first, second));
        _mm256_store_si256(reinterpret_cast<__m256i*>(columns + 4), _mm256_unpackhi_epi32(first, second));
        static constexpr size_t kSlot[8] = {0, 1, 4, 5, 2, 3, 6, 7};  // columns 0 1 | 4 5, then 2 3 | 6 7
        if (real == 8) {  // unrolled: the loop's exit tests cost as much as the stores
            for (size_t l = 0; l < 8; ++l) std::memcpy(dst[l] + i, &columns[kSlot[l]], 8);
            return;
        }
        for (size_t l = 0; l < real; ++l) std::memcpy(dst[l] + i, &columns[kSlot[l]], 8);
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

// Groups along the columns (RESIZEDIM_SIMD_COLUMN_GROUPS) of eight lanes,
// eight groups at a time: against the tiles (AMD EPYC), W1 took 0.81 of the
// time at 15 threads and 0.89 at 4, W3 0.88 at 15; on one thread both took
// the tiles' time (W1 1.00 to 1.05, W3 0.98), where a range's columns fill
// whole tiles.
#define RESIZEDIM_SIMD_NS avx2
#define RESIZEDIM_SIMD_COLUMN_GROUPS
#include "simd/simd_kernels.h"
#undef RESIZEDIM_SIMD_COLUMN_GROUPS
#undef RESIZEDIM_SIMD_NS

#endif
