// The AVX-512 path (F, BW, DQ, VL): eight double lanes. AVX-512F includes
// fused multiply-add, so this file relies on -ffp-contract=off to keep every
// product rounded before it is added.
#if defined(__x86_64__) || defined(_M_X64)

// GCC 12 warns inside its own AVX-512 headers (undefined-value helpers).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif
#include <immintrin.h>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "element_types.h"
#include "kernel_job.h"

#if defined(__GNUC__)
#  define RESIZEDIM_ALWAYS_INLINE inline __attribute__((always_inline))
#else
#  define RESIZEDIM_ALWAYS_INLINE inline
#endif

namespace resizedim {
namespace avx512 {
namespace {

struct Isa {
    using D = __m512d;
    static constexpr size_t kLanes = 8;

    static D zero() { return _mm512_setzero_pd(); }
    static D set1(double x) { return _mm512_set1_pd(x); }
    // The first operand stays first: when both are NaN, x86 returns the
    // first one's, so sample × weight and sum + product give the scalar
    // path's NaN. The compiler would otherwise commute them freely.
#if defined(__GNUC__)
    static D mul(D a, D b) {
        __asm__("vmulpd %1, %0, %0" : "+v"(a) : "vm"(b));
        return a;
    }
    static D add(D a, D b) {
        __asm__("vaddpd %1, %0, %0" : "+v"(a) : "vm"(b));
        return a;
    }
#else
    static D mul(D a, D b) { return _mm512_mul_pd(a, b); }
    static D add(D a, D b) { return _mm512_add_pd(a, b); }
#endif
    static D mulEitherOrder(D a, D b) { return _mm512_mul_pd(a, b); }
    static D load(const double* p) { return _mm512_loadu_pd(p); }
    static void store(double* p, D v) { _mm512_storeu_pd(p, v); }

    static __m128i load64(const void* p) { return _mm_loadl_epi64(static_cast<const __m128i*>(p)); }
    static __m128i load128(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
    static __m256i load256(const void* p) { return _mm256_loadu_si256(static_cast<const __m256i*>(p)); }

    // Widening: exact for every element type.
    static D widen(const double* p) { return _mm512_loadu_pd(p); }
    static D widen(const float* p) { return _mm512_cvtps_pd(_mm256_loadu_ps(p)); }
    static D widen(const unsigned char* p) { return _mm512_cvtepi32_pd(_mm256_cvtepu8_epi32(load64(p))); }
    static D widen(const signed char* p) { return _mm512_cvtepi32_pd(_mm256_cvtepi8_epi32(load64(p))); }
    static D widen(const unsigned short* p) { return _mm512_cvtepi32_pd(_mm256_cvtepu16_epi32(load128(p))); }
    static D widen(const short* p) { return _mm512_cvtepi32_pd(_mm256_cvtepi16_epi32(load128(p))); }
    static D widen(const int* p) { return _mm512_cvtepi32_pd(load256(p)); }
    static D widen(const unsigned int* p) { return _mm512_cvtepu32_pd(load256(p)); }

    // Unsigned types: t = s + 0.5, then max(t, 0) (a NaN t gives the second
    // operand, 0), min with the type's maximum, and truncation; every value
    // left is in range.
    static D clampUnsigned(D s, double upper) {
        const D t = _mm512_add_pd(s, _mm512_set1_pd(0.5));
        return _mm512_min_pd(_mm512_max_pd(t, _mm512_setzero_pd()), _mm512_set1_pd(upper));
    }
    // Signed types: the half goes away from zero by a strict test of s; then
    // max(lower, t) and min(upper, ·), which keep a NaN t (the second
    // operand), and truncation, which turns a NaN into INT32_MIN.
    static __m256i truncateSigned(D s, double lower, double upper) {
        const __mmask8 negative = _mm512_cmp_pd_mask(s, _mm512_setzero_pd(), _CMP_LT_OQ);
        const D half = _mm512_mask_blend_pd(negative, _mm512_set1_pd(0.5), _mm512_set1_pd(-0.5));
        const D t = _mm512_add_pd(s, half);
        const D c = _mm512_min_pd(_mm512_set1_pd(upper), _mm512_max_pd(_mm512_set1_pd(lower), t));
        return _mm512_cvttpd_epi32(c);
    }

    static void convertStore(double* p, D s) { _mm512_storeu_pd(p, s); }
    // Round to nearest even; overflow gives an infinity of the sum's sign.
    static void convertStore(float* p, D s) { _mm256_storeu_ps(p, _mm512_cvtpd_ps(s)); }
    // The narrowing moves keep the low bits: 0 for a NaN in int8 and int16.
    static void convertStore(unsigned char* p, D s) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm256_cvtepi32_epi8(_mm512_cvttpd_epi32(clampUnsigned(s, 255.0))));
    }
    static void convertStore(unsigned short* p, D s) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_cvtepi32_epi16(_mm512_cvttpd_epi32(clampUnsigned(s, 65535.0))));
    }
    static __m256i toUint32(D s) { return _mm512_cvttpd_epu32(clampUnsigned(s, 4294967295.0)); }
    static void convertStore(unsigned int* p, D s) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), toUint32(s)); }
    static void convertStore(signed char* p, D s) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm256_cvtepi32_epi8(truncateSigned(s, -128.0, 127.0)));
    }
    static void convertStore(short* p, D s) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_cvtepi32_epi16(truncateSigned(s, -32768.0, 32767.0)));
    }
    static __m256i toInt32(D s) { return truncateSigned(s, -2147483648.0, 2147483647.0); }
    static void convertStore(int* p, D s) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), toInt32(s)); }
    // The same for the 4- and 8-byte types past the caches, at p aligned to
    // the vector stored; the fence orders such stores before later ones.
    static void streamStore(double* p, D s) { _mm512_stream_pd(p, s); }
    static void streamStore(float* p, D s) { _mm256_stream_ps(p, _mm512_cvtpd_ps(s)); }
    static void streamStore(unsigned int* p, D s) { _mm256_stream_si256(reinterpret_cast<__m256i*>(p), toUint32(s)); }
    static void streamStore(int* p, D s) { _mm256_stream_si256(reinterpret_cast<__m256i*>(p), toInt32(s)); }
    static void storeFence() { _mm_sfence(); }

    // Sixteen bytes to single precision, which holds them exactly.
    static constexpr size_t kFloatBlock = 16;
    static void toFloats(const unsigned char* p, float* out) { store16(out, _mm512_cvtepu8_epi32(load128(p))); }
    static void toFloats(const signed char* p, float* out) { store16(out, _mm512_cvtepi8_epi32(load128(p))); }
    // Other types that single precision holds exactly, for exact sums along
    // the columns: floats as they are, and the 16-bit integers.
    static void toFloats(const float* p, float* out) { _mm512_storeu_ps(out, _mm512_loadu_ps(p)); }
    static void toFloats(const short* p, float* out) { store16(out, _mm512_cvtepi16_epi32(load256(p))); }
    static void toFloats(const unsigned short* p, float* out) { store16(out, _mm512_cvtepu16_epi32(load256(p))); }

    static void store16(float* out, __m512i i) { _mm512_storeu_ps(out, _mm512_cvtepi32_ps(i)); }
    // Four blocks; of bytes, from one 64-byte load, each 128-bit lane widened
    // in turn (W2 measured 0.95 of the time against four 16-byte loads).
    template <typename T>
    static void toFloats4(const T* p, float* out) {
        if constexpr (sizeof(T) == 1) {
            const __m512i v = _mm512_loadu_si512(p);
            const __m128i q[4] = {_mm512_castsi512_si128(v), _mm512_extracti32x4_epi32(v, 1),
                                  _mm512_extracti32x4_epi32(v, 2), _mm512_extracti32x4_epi32(v, 3)};
            for (size_t k = 0; k < 4; ++k) {
                store16(out + 16 * k, std::is_signed_v<T> ? _mm512_cvtepi8_epi32(q[k]) : _mm512_cvtepu8_epi32(q[k]));
            }
        } else {
            for (size_t k = 0; k < 4; ++k) toFloats(p + 16 * k, out + 16 * k);
        }
    }

    // Single-precision estimates of 1-byte sums (byte_estimates.h): sixteen
    // lanes. No operation here needs a pinned operand order (no NaN reaches a
    // trusted lane) or a particular rounding mode (the limits allow for all).
    using F = __m512;
    using Mask = __mmask16;
    static F fzero() { return _mm512_setzero_ps(); }
    static F fset1(float x) { return _mm512_set1_ps(x); }
    static F fload(const float* p) { return _mm512_loadu_ps(p); }
    static void fstore(float* p, F v) { _mm512_storeu_ps(p, v); }
    // Runs of vectors that start inside a cache line are read a line at a
    // time and each vector joined from two neighbouring lines
    // (kShiftedLoads): floadLine loads the line at p (64-byte aligned),
    // joined<R> takes lanes R .. R + 15 of lo then hi, and keep holds a
    // loaded line in its register, which the compiler otherwise loaded
    // again for its second use (W3 took 1.05 times the time).
    static constexpr bool kShiftedLoads = true;
    static F floadLine(const float* p) { return _mm512_load_ps(p); }
    template <unsigned R>
    static F joined(F lo, F hi) {
        return _mm512_castsi512_ps(_mm512_alignr_epi32(_mm512_castps_si512(hi), _mm512_castps_si512(lo), R));
    }
#if defined(__GNUC__)
    static void keep(F& v) { asm("" : "+v"(v)); }
#else
    static void keep(F&) {}
#endif
    static F fmul(F a, F b) { return _mm512_mul_ps(a, b); }
    static F fadd(F a, F b) { return _mm512_add_ps(a, b); }
    static F floats(const unsigned char* p) { return _mm512_cvtepi32_ps(_mm512_cvtepu8_epi32(load128(p))); }
    static F floats(const signed char* p) { return _mm512_cvtepi32_ps(_mm512_cvtepi8_epi32(load128(p))); }
    static F floats(const float* p) { return _mm512_loadu_ps(p); }
    static F floats(const short* p) { return _mm512_cvtepi32_ps(_mm512_cvtepi16_epi32(load256(p))); }
    static F floats(const unsigned short* p) { return _mm512_cvtepi32_ps(_mm512_cvtepu16_epi32(load256(p))); }

    // rows[q] = element q of every column, for sixteen columns of sixteen
    // elements. The bytes are transposed by unpacking within 128-bit lanes
    // (gathers measured far slower): with columns k, k + 4, k + 8, k + 12 in
    // the lanes of z[k], two rounds leave element 4m + e of columns 4j to
    // 4j + 3 in dword e of lane j of c[m]; one permute per c[m] then puts
    // row 4m + e, all sixteen columns, in its lane e. Each row's bytes are
    // converted from memory, where widening a 128-bit lane costs no extract.
    template <typename T>
    RESIZEDIM_ALWAYS_INLINE static void floatRowsOf(const T* const* columns, F* rows) {
        __m512i z[4];
        for (size_t k = 0; k < 4; ++k) {
            __m512i v = _mm512_castsi128_si512(load128(columns[k]));
            v = _mm512_inserti32x4(v, load128(columns[k + 4]), 1);
            v = _mm512_inserti32x4(v, load128(columns[k + 8]), 2);
            z[k] = _mm512_inserti32x4(v, load128(columns[k + 12]), 3);
        }
        const __m512i a0 = _mm512_unpacklo_epi8(z[0], z[1]);  // elements 0-7 of columns 4j, 4j + 1
        const __m512i a1 = _mm512_unpackhi_epi8(z[0], z[1]);  // elements 8-15
        const __m512i b0 = _mm512_unpacklo_epi8(z[2], z[3]);  // the same of columns 4j + 2, 4j + 3
        const __m512i b1 = _mm512_unpackhi_epi8(z[2], z[3]);
        const __m512i c[4] = {_mm512_unpacklo_epi16(a0, b0), _mm512_unpackhi_epi16(a0, b0),
                              _mm512_unpacklo_epi16(a1, b1), _mm512_unpackhi_epi16(a1, b1)};
        const __m512i byRow = _mm512_setr_epi32(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
        alignas(64) unsigned char bytes[16 * 16];  // row q at bytes + 16q
        for (size_t m = 0; m < 4; ++m) {
            _mm512_store_si512(bytes + 64 * m, _mm512_permutexvar_epi32(byRow, c[m]));
        }
        for (size_t q = 0; q < 16; ++q) rows[q] = floats(reinterpret_cast<const T*>(bytes + 16 * q));
    }

    // For first-dimension groups along a column (ColumnGroups):
    // Lane q = p[d[q]] for d[q] < 32: one two-source permute of the window.
    using Lanes = __m512i;
    static Lanes lanes(const int32_t* d) { return _mm512_loadu_si512(d); }
    static F fwindow(const float* p, Lanes d) {
        return _mm512_permutex2var_ps(_mm512_loadu_ps(p), d, _mm512_loadu_ps(p + 16));
    }
    // Thirty-two elements as floats: out[0] the even ones, out[1] the odd.
    // Each pair is zero-extended into a dword, then split by shifts.
    template <typename T>
    static void floatPairs(const T* p, F* out) {
        const __m512i v = _mm512_cvtepu16_epi32(load256(p));
        if constexpr (std::is_signed_v<T>) {
            out[0] = _mm512_cvtepi32_ps(_mm512_srai_epi32(_mm512_slli_epi32(v, 24), 24));
            out[1] = _mm512_cvtepi32_ps(_mm512_srai_epi32(_mm512_slli_epi32(v, 16), 24));
        } else {
            out[0] = _mm512_cvtepi32_ps(_mm512_and_si512(v, _mm512_set1_epi32(0xFF)));
            out[1] = _mm512_cvtepi32_ps(_mm512_srli_epi32(v, 8));
        }
    }
    // The same for floats, by two-source permutes.
    static void floatPairs(const float* p, F* out) {
        const F a = _mm512_loadu_ps(p);
        const F b = _mm512_loadu_ps(p + 16);
        out[0] = _mm512_permutex2var_ps(a, _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30), b);
        out[1] = _mm512_permutex2var_ps(a, _mm512_setr_epi32(1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31), b);
    }
    // And for 16-bit integers: each pair is a dword, split by shifts.
    static void floatPairs(const short* p, F* out) {
        const __m512i v = _mm512_loadu_si512(p);
        out[0] = _mm512_cvtepi32_ps(_mm512_srai_epi32(_mm512_slli_epi32(v, 16), 16));
        out[1] = _mm512_cvtepi32_ps(_mm512_srai_epi32(v, 16));
    }
    static void floatPairs(const unsigned short* p, F* out) {
        const __m512i v = _mm512_loadu_si512(p);
        out[0] = _mm512_cvtepi32_ps(_mm512_and_si512(v, _mm512_set1_epi32(0xFFFF)));
        out[1] = _mm512_cvtepi32_ps(_mm512_srli_epi32(v, 16));
    }
    // The same in double, for the types single precision does not hold:
    // a's and b's even lanes, then their odd ones; each lane of x twice.
    static void evenOdd(D a, D b, D* out) {
        out[0] = _mm512_permutex2var_pd(a, _mm512_setr_epi64(0, 2, 4, 6, 8, 10, 12, 14), b);
        out[1] = _mm512_permutex2var_pd(a, _mm512_setr_epi64(1, 3, 5, 7, 9, 11, 13, 15), b);
    }
    static void twice(D x, D* out) {
        out[0] = _mm512_permutexvar_pd(_mm512_setr_epi64(0, 0, 1, 1, 2, 2, 3, 3), x);
        out[1] = _mm512_permutexvar_pd(_mm512_setr_epi64(4, 4, 5, 5, 6, 6, 7, 7), x);
    }
    // Each lane twice: out[0] lanes 0-7 doubled, out[1] lanes 8-15.
    static void fdouble(F x, F* out) {
        out[0] = _mm512_permutexvar_ps(_mm512_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7), x);
        out[1] = _mm512_permutexvar_ps(_mm512_setr_epi32(8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14, 15, 15), x);
    }
    // For 1:2 runs summed a pair of groups per vector of rows: a's and b's
    // lanes interleaved (out[0] a0 b0 .. a7 b7, out[1] a8 b8 .. a15 b15), and
    // the even or the odd lanes of w, in each half of the result.
    static void finterleave(F a, F b, F* out) {
        out[0] = _mm512_permutex2var_ps(a, _mm512_setr_epi32(0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23), b);
        out[1] = _mm512_permutex2var_ps(a, _mm512_setr_epi32(8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31), b);
    }
    static F fevens(F w) {
        return _mm512_permutexvar_ps(_mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 0, 2, 4, 6, 8, 10, 12, 14), w);
    }
    static F fodds(F w) {
        return _mm512_permutexvar_ps(_mm512_setr_epi32(1, 3, 5, 7, 9, 11, 13, 15, 1, 3, 5, 7, 9, 11, 13, 15), w);
    }
    // The sixteen lanes as two vectors of doubles, exactly.
    static void widenFloats(F f, D* out) {
        out[0] = _mm512_cvtps_pd(_mm512_castps512_ps256(f));
        out[1] = _mm512_cvtps_pd(_mm256_castpd_ps(_mm512_extractf64x4_pd(_mm512_castps_pd(f), 1)));
    }

    // Lanes whose estimate lies within limit of its nearest integer
    // (y − nearest(y) is exact; the reduction forms it in one instruction).
    static Mask within(F y, F limit) {
        const F offset = _mm512_reduce_ps(y, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
        return _mm512_cmp_ps_mask(_mm512_abs_ps(offset), limit, _CMP_LT_OQ);
    }
    // Joined by the intrinsic: from a & b the compiler reassociated a tree of
    // joins into a chain of masked compares, each waiting on the one before.
    static Mask both(Mask a, Mask b) { return _kand_mask16(a, b); }
    static bool all(Mask m) { return m == 0xFFFF; }
    // Bit h set where a lane of half h (lanes 8h to 8h + 7, one D) is not in m.
    static unsigned failingHalves(Mask m) {
        return ((m & 0xFF) != 0xFF ? 1u : 0u) | ((m >> 8) != 0xFF ? 2u : 0u);
    }

    // convertSample's integers of trusted estimates: halves up for unsigned
    // types, floor(y + 0.5), and away from zero for signed ones (y + 0.5
    // rounds only where that cannot change the integer, byte_estimates.h).
    // The conversion's own rounding toward −∞ is the floor.
    static __m512i integers(const unsigned char*, F y) {
        return _mm512_cvt_roundps_epi32(_mm512_add_ps(y, _mm512_set1_ps(0.5f)), _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
    }
    static __m512i integers(const signed char*, F y) {
        const F halfUp = _mm512_add_ps(_mm512_abs_ps(y), _mm512_set1_ps(0.5f));
        const __m512i magnitude = _mm512_cvt_roundps_epi32(halfUp, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
        const __mmask16 negative = _mm512_movepi32_mask(_mm512_castps_si512(y));  // the sign bits
        return _mm512_mask_sub_epi32(magnitude, negative, _mm512_setzero_si512(), magnitude);
    }
    // Saturating narrowings: unsigned after negatives are raised to 0.
    static void storeRounded(unsigned char* p, F y) {
        const __m512i i = _mm512_max_epi32(integers(p, y), _mm512_setzero_si512());
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm512_cvtusepi32_epi8(i));
    }
    static void storeRounded(signed char* p, F y) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm512_cvtsepi32_epi8(integers(p, y)));
    }
    // The same integers as floats, rounded apart from the store so that the
    // trust test can use them (kRoundedStores): floor(y + 0.5), and for
    // signed types that of |y| with y's sign put back.
    static F rounded(const unsigned char*, F y) {
        return _mm512_roundscale_ps(_mm512_add_ps(y, _mm512_set1_ps(0.5f)), _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
    }
    static F rounded(const signed char*, F y) {
        const __m512i sign = _mm512_and_si512(_mm512_castps_si512(y), _mm512_set1_epi32(INT32_MIN));
        const F magnitude = _mm512_roundscale_ps(_mm512_add_ps(_mm512_abs_ps(y), _mm512_set1_ps(0.5f)),
                                                 _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
        return _mm512_castsi512_ps(_mm512_or_si512(_mm512_castps_si512(magnitude), sign));
    }
    // Lanes whose estimate y lies within limit of r.
    static Mask near(F y, F r, F limit) {
        return _mm512_cmp_ps_mask(_mm512_abs_ps(_mm512_sub_ps(y, r)), limit, _CMP_LT_OQ);
    }
    // Saturating narrowing of 16-bit integers to the type, within 128-bit lanes.
    static __m512i bytes(const unsigned char*, __m512i a, __m512i b) { return _mm512_packus_epi16(a, b); }
    static __m512i bytes(const signed char*, __m512i a, __m512i b) { return _mm512_packs_epi16(a, b); }
    // Four vectors packed to bytes: lane j holds elements 4j .. 4j + 3 of
    // y[0], then of y[1], y[2] and y[3] (the packs work within 128-bit lanes;
    // the int32 to int16 step saturates too, and trusted estimates are far
    // inside int32).
    template <typename T>
    static __m512i packed4(T* tag, const F* y) {
        const __m512i a = _mm512_packs_epi32(integers(tag, y[0]), integers(tag, y[1]));
        const __m512i b = _mm512_packs_epi32(integers(tag, y[2]), integers(tag, y[3]));
        return bytes(tag, a, b);
    }
    // Four packed vectors (lane j: elements 4j .. 4j + 3 of each) stored as
    // 64 consecutive elements: one permute puts the four-byte groups back in
    // order.
    static void storeInOrder(void* p, __m512i packed) {
        const __m512i order = _mm512_setr_epi32(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
        _mm512_storeu_si512(p, _mm512_permutexvar_epi32(order, packed));
    }
    template <typename T>
    static void storeRounded4(T* p, const F* y) { storeInOrder(p, packed4(p, y)); }
    // The same from four vectors already rounded (r = rounded(y)).
    static constexpr bool kRoundedStores = true;
    template <typename T>
    static void storeIntegral4(T* p, const F* r) {
        const __m512i a = _mm512_packs_epi32(_mm512_cvttps_epi32(r[0]), _mm512_cvttps_epi32(r[1]));
        const __m512i b = _mm512_packs_epi32(_mm512_cvttps_epi32(r[2]), _mm512_cvttps_epi32(r[3]));
        storeInOrder(p, bytes(p, a, b));
    }
    // y[q] holds output position i + q of sixteen columns; stores sixteen
    // positions of each column l < real at dst[l] + i. After the packs, byte
    // 4q + c of lane j of p[m] is position 4m + q of column 4j + c; a byte
    // shuffle gathers each column's four positions into a dword, and a 4 × 4
    // dword transpose within lanes joins the four registers' dwords, leaving
    // column 4j + c in lane j of col[c].
    template <typename T>
    static void storeRoundedColumns(T* const* dst, uint64_t i, size_t real, F* y) {
        T* const tag = dst[0];
        const __m512i byColumn = _mm512_broadcast_i32x4(
            _mm_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15));
        __m512i p[4];
        for (size_t m = 0; m < 4; ++m) p[m] = _mm512_shuffle_epi8(packed4(tag, y + 4 * m), byColumn);
        const __m512i t0 = _mm512_unpacklo_epi32(p[0], p[1]);
        const __m512i t1 = _mm512_unpackhi_epi32(p[0], p[1]);
        const __m512i t2 = _mm512_unpacklo_epi32(p[2], p[3]);
        const __m512i t3 = _mm512_unpackhi_epi32(p[2], p[3]);
        alignas(64) unsigned char col[4][64];
        _mm512_store_si512(col[0], _mm512_unpacklo_epi64(t0, t2));
        _mm512_store_si512(col[1], _mm512_unpackhi_epi64(t0, t2));
        _mm512_store_si512(col[2], _mm512_unpacklo_epi64(t1, t3));
        _mm512_store_si512(col[3], _mm512_unpackhi_epi64(t1, t3));
        if (real == 16) {  // unrolled: the loop's exit tests cost as much as the stores
            for (size_t l = 0; l < 16; ++l) std::memcpy(dst[l] + i, &col[l % 4][16 * (l / 4)], 16);
            return;
        }
        for (size_t l = 0; l < real; ++l) std::memcpy(dst[l] + i, &col[l % 4][16 * (l / 4)], 16);
    }

    // 8 × 8: pairs of rows interleaved, then 128-bit lanes gathered in two
    // steps (shuffle_f64x2 0x88 takes lanes 0 and 2 of each source, 0xDD
    // lanes 1 and 3).
    static void transpose(D* v) {
        const D t0 = _mm512_unpacklo_pd(v[0], v[1]);
        const D t1 = _mm512_unpackhi_pd(v[0], v[1]);
        const D t2 = _mm512_unpacklo_pd(v[2], v[3]);
        const D t3 = _mm512_unpackhi_pd(v[2], v[3]);
        const D t4 = _mm512_unpacklo_pd(v[4], v[5]);
        const D t5 = _mm512_unpackhi_pd(v[4], v[5]);
        const D t6 = _mm512_unpacklo_pd(v[6], v[7]);
        const D t7 = _mm512_unpackhi_pd(v[6], v[7]);
        const D u0 = _mm512_shuffle_f64x2(t0, t2, 0x88);
        const D u1 = _mm512_shuffle_f64x2(t0, t2, 0xDD);
        const D u2 = _mm512_shuffle_f64x2(t1, t3, 0x88);
        const D u3 = _mm512_shuffle_f64x2(t1, t3, 0xDD);
        const D u4 = _mm512_shuffle_f64x2(t4, t6, 0x88);
        const D u5 = _mm512_shuffle_f64x2(t4, t6, 0xDD);
        const D u6 = _mm512_shuffle_f64x2(t5, t7, 0x88);
        const D u7 = _mm512_shuffle_f64x2(t5, t7, 0xDD);
        v[0] = _mm512_shuffle_f64x2(u0, u4, 0x88);
        v[4] = _mm512_shuffle_f64x2(u0, u4, 0xDD);
        v[2] = _mm512_shuffle_f64x2(u1, u5, 0x88);
        v[6] = _mm512_shuffle_f64x2(u1, u5, 0xDD);
        v[1] = _mm512_shuffle_f64x2(u2, u6, 0x88);
        v[5] = _mm512_shuffle_f64x2(u2, u6, 0xDD);
        v[3] = _mm512_shuffle_f64x2(u3, u7, 0x88);
        v[7] = _mm512_shuffle_f64x2(u3, u7, 0xDD);
    }
};

// The rounded stores of calls whose estimates are never exact (every limit
// below 0.5), so that no trusted estimate is a tie and convertSample's
// integer of a trusted one is its nearest integer, for signed types too: the
// test takes y's distance from it in one instruction, and the store converts
// y to it in one, where the rounding of y + 0.5 took two more.
struct IsaTiesApart : Isa {
    template <typename T>
    static F rounded(const T*, F y) { return y; }
    static Mask near(F y, F, F limit) { return within(y, limit); }
    template <typename T>
    static void storeIntegral4(T* p, const F* y) {
        const auto nearest = [](F v) {
            return _mm512_cvt_roundps_epi32(v, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
        };
        const __m512i a = _mm512_packs_epi32(nearest(y[0]), nearest(y[1]));
        const __m512i b = _mm512_packs_epi32(nearest(y[2]), nearest(y[3]));
        storeInOrder(p, bytes(p, a, b));
    }
};

}  // namespace
}  // namespace avx512
}  // namespace resizedim

// The AVX-512 path requires AVX2, whose eight-float groups take a range's
// last eight columns or fewer (at 15 threads most ranges hold 22 or 23
// columns: one group of sixteen and a rest). Its 1-byte estimates take their
// lanes along the columns where the plan allows (W1 0.83 and W3 0.76 of the
// time of the tiles at 15 threads; equal on one thread). The AVX2 kernels
// get their columns without the plan, which is made for sixteen lanes.
#define RESIZEDIM_SIMD_NS avx512
#define RESIZEDIM_SIMD_NARROW_NS avx2
#define RESIZEDIM_SIMD_COLUMN_GROUPS
#define RESIZEDIM_SIMD_DOUBLE_STRIPS
#define RESIZEDIM_SIMD_TIES_APART IsaTiesApart
#include "simd/simd_kernels.h"
#include "x86_avx512/dot_product_kernels.h"
#undef RESIZEDIM_SIMD_TIES_APART
#undef RESIZEDIM_SIMD_DOUBLE_STRIPS
#undef RESIZEDIM_SIMD_COLUMN_GROUPS
#undef RESIZEDIM_SIMD_NARROW_NS
#undef RESIZEDIM_SIMD_NS

#endif
