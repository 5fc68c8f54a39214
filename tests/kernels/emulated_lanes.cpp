/*
 * Supplies the shared vector kernels with an instruction set made of plain loops over arrays,
 * eight doubles or sixteen floats to a value. Samples enter through the widening and float loads,
 * pass through products and sums, and leave through stores that convert or round and saturate. The
 * double lanes use the scalar widen and convertSample, while the float lanes carry estimates whose
 * distance from an integer is turned into masks. The operations are static and keep no state
 * between calls. Isa is defined before the kernel header is included at the end, under macros that
 * name this same namespace.
 */
#include "emulated_lanes.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <type_traits>

#include "element_types.h"
#include "sample_conversion.h"

namespace resizedim {
namespace emulated8 {
namespace {

// Eight doubles; every operation is the scalar path's, lane by lane.
struct Isa {
    static constexpr size_t kLanes = 8;
    struct D {
        double v[kLanes];
    };

    static D zero() { return set1(0.0); }
    static D set1(double x) {
        D d;
        for (double& v : d.v) v = x;
        return d;
    }
    // Products and sums keep their operand order, as the vector paths pin it
    // (x86 returns the first operand's NaN when both are NaN).
    static double mulInOrder(double a, double b) {
#if defined(__x86_64__) && defined(__GNUC__)
        // The "+x" constraint makes a both the first operand and the result. In a plain a * b the
        // compiler may swap the operands, which would change the NaN that comes out when both are
        // NaN.
        __asm__("mulsd %1, %0" : "+x"(a) : "xm"(b));
        return a;
#else
        return a * b;
#endif
    }
    static double addInOrder(double a, double b) {
#if defined(__x86_64__) && defined(__GNUC__)
        __asm__("addsd %1, %0" : "+x"(a) : "xm"(b));
        return a;
#else
        return a + b;
#endif
    }
    static D mul(D a, D b) {
        D d;
        for (size_t l = 0; l < kLanes; ++l) d.v[l] = mulInOrder(a.v[l], b.v[l]);
        return d;
    }
    // Callers of this one accept either operand order, so the pinned order of mul serves as well.
    static D mulEitherOrder(D a, D b) { return mul(a, b); }
    static D add(D a, D b) {
        D d;
        for (size_t l = 0; l < kLanes; ++l) d.v[l] = addInOrder(a.v[l], b.v[l]);
        return d;
    }
    static D load(const double* p) {
        D d;
        std::memcpy(d.v, p, sizeof d.v);
        return d;
    }
    static void store(double* p, D d) { std::memcpy(p, d.v, sizeof d.v); }

    template <typename T>
    static D widen(const T* p) {
        D d;
        // The qualification is needed: inside Isa the unqualified name finds this member, which
        // takes a pointer, and hides the scalar function.
        for (size_t l = 0; l < kLanes; ++l) d.v[l] = resizedim::widen(p[l]);
        return d;
    }
    template <typename T>
    static void convertStore(T* p, D s) {
        for (size_t l = 0; l < kLanes; ++l) convertSample(p[l], s.v[l]);
    }
    template <typename T>
    static void streamStore(T* p, D s) { convertStore(p, s); }
    // streamStore above is an ordinary store, so there are no streamed writes to put in order.
    static void storeFence() {}

    static constexpr size_t kFloatBlock = 16;
    template <typename T>
    static void toFloats(const T* p, float* out) {
        for (size_t k = 0; k < kFloatBlock; ++k) out[k] = static_cast<float>(p[k]);
    }
    template <typename T>
    static void toFloats4(const T* p, float* out) {
        // Reads and writes 4 · 16 = 64 elements, so both buffers must hold that many.
        for (size_t k = 0; k < 4 * kFloatBlock; ++k) out[k] = static_cast<float>(p[k]);
    }

    // Sixteen single-precision lanes for the 1-byte estimates.
    struct F {
        float v[kFloatBlock];
    };
    struct Mask {
        bool v[kFloatBlock];
    };
    static F fzero() { return fset1(0.0f); }
    static F fset1(float x) {
        F f;
        for (float& v : f.v) v = x;
        return f;
    }
    static F fload(const float* p) {
        F f;
        std::memcpy(f.v, p, sizeof f.v);
        return f;
    }
    static void fstore(float* p, F f) { std::memcpy(p, f.v, sizeof f.v); }
    static F fmul(F a, F b) {
        for (size_t l = 0; l < kFloatBlock; ++l) a.v[l] *= b.v[l];
        return a;
    }
    static F fadd(F a, F b) {
        for (size_t l = 0; l < kFloatBlock; ++l) a.v[l] += b.v[l];
        return a;
    }
    template <typename T>
    static F floats(const T* p) {
        F f;
        for (size_t l = 0; l < kFloatBlock; ++l) f.v[l] = static_cast<float>(p[l]);
        return f;
    }
    // Transposes while converting: element q of column l becomes lane l of rows[q]. All sixteen
    // column pointers must be readable for sixteen elements, padded lanes included.
    template <typename T>
    static void floatRowsOf(const T* const* columns, F* rows) {
        for (size_t q = 0; q < kFloatBlock; ++q) {
            for (size_t l = 0; l < kFloatBlock; ++l) rows[q].v[l] = static_cast<float>(columns[l][q]);
        }
    }
    struct Lanes {
        int32_t d[kFloatBlock];
    };
    static Lanes lanes(const int32_t* d) {
        Lanes l;
        std::memcpy(l.d, d, sizeof l.d);
        return l;
    }
    static F fwindow(const float* p, const Lanes& d) {
        F f;
        // Each lane reads at its own signed offset from p, so lanes may repeat an element or read
        // in any order.
        for (size_t l = 0; l < kFloatBlock; ++l) f.v[l] = p[d.d[l]];
        return f;
    }
    template <typename T>
    static void floatPairs(const T* p, F* out) {
        for (size_t l = 0; l < kFloatBlock; ++l) {
            out[0].v[l] = static_cast<float>(p[2 * l]);
            out[1].v[l] = static_cast<float>(p[2 * l + 1]);
        }
    }
    // Treats a and b as one run of sixteen and splits it by parity. Lane 5 comes from b at 2 · (5
    // % 4) = 2, so out[0] gets b.v[2] and out[1] gets b.v[3].
    static void evenOdd(D a, D b, D* out) {
        for (size_t l = 0; l < kLanes; ++l) {
            const D& from = l < kLanes / 2 ? a : b;
            out[0].v[l] = from.v[2 * (l % (kLanes / 2))];
            out[1].v[l] = from.v[2 * (l % (kLanes / 2)) + 1];
        }
    }
    static void twice(D x, D* out) {
        // Each input lane fills two neighbouring output lanes: l = 9 writes out[1].v[1] from
        // x.v[4].
        for (size_t l = 0; l < 2 * kLanes; ++l) out[l / kLanes].v[l % kLanes] = x.v[l / 2];
    }
    static void fdouble(F x, F* out) {
        for (size_t l = 0; l < 2 * kFloatBlock; ++l) out[l / kFloatBlock].v[l % kFloatBlock] = x.v[l / 2];
    }
    static void finterleave(F a, F b, F* out) {
        for (size_t l = 0; l < 2 * kFloatBlock; ++l) {
            // Even output lanes come from a and odd ones from b: l = 17 writes out[1].v[1] from
            // b.v[8].
            out[l / kFloatBlock].v[l % kFloatBlock] = (l % 2 == 0 ? a : b).v[l / 2];
        }
    }
    static F fevens(F w) {
        F r = w;
        // Only eight even lanes exist, so the upper half repeats the lower: lanes 1 and 9 both
        // take w.v[2].
        for (size_t l = 0; l < kFloatBlock; ++l) r.v[l] = w.v[2 * (l % (kFloatBlock / 2))];
        return r;
    }
    static F fodds(F w) {
        F r = w;
        for (size_t l = 0; l < kFloatBlock; ++l) r.v[l] = w.v[2 * (l % (kFloatBlock / 2)) + 1];
        return r;
    }
    static void widenFloats(F f, D* out) {
        for (size_t l = 0; l < kFloatBlock; ++l) out[l / kLanes].v[l % kLanes] = static_cast<double>(f.v[l]);
    }
    // Tests the distance to the nearest integer. With a limit of 0.375, 7.25 is 0.25 away and
    // passes, while 7.5 is 0.5 away and fails. Which way round takes a tie does not matter, as the
    // distance is 0.5 either way.
    static Mask within(F y, F limit) {
        F r = y;
        for (size_t l = 0; l < kFloatBlock; ++l) r.v[l] = std::round(y.v[l]);
        return near(y, r, limit);
    }
    static Mask both(Mask a, Mask b) {
        for (size_t l = 0; l < kFloatBlock; ++l) a.v[l] = a.v[l] && b.v[l];
        return a;
    }
    static bool all(Mask m) {
        bool every = true;
        for (bool b : m.v) every = every && b;
        return every;
    }
    static unsigned failingHalves(Mask m) {
        unsigned halves = 0;
        for (size_t l = 0; l < kFloatBlock; ++l) {
            // Bit 0 stands for lanes 0 to 7 and bit 1 for lanes 8 to 15, matching the two D values
            // of widenFloats. A failure in lane 12 alone gives 2, and no failure gives 0.
            if (!m.v[l]) halves |= 1u << (l / kLanes);
        }
        return halves;
    }
    // convertSample's integers of estimates: halves up for unsigned types,
    // away from zero for signed ones.
    template <typename T>
    static F rounded(const T*, F y) {
        for (size_t l = 0; l < kFloatBlock; ++l) {
            const float x = y.v[l];
            y.v[l] = std::is_signed_v<T> ? std::copysign(std::floor(std::fabs(x) + 0.5f), x) : std::floor(x + 0.5f);
        }
        return y;
    }
    static Mask near(F y, F r, F limit) {
        Mask m;
        // The comparison is strict and false for NaN, so a NaN estimate or a limit of zero or less
        // never passes.
        for (size_t l = 0; l < kFloatBlock; ++l) m.v[l] = std::fabs(y.v[l] - r.v[l]) < limit.v[l];
        return m;
    }
    // Integral lanes, saturated.
    template <typename T>
    static void storeIntegral(T* p, F r) {
        constexpr float kLow = std::numeric_limits<T>::min();
        constexpr float kHigh = std::numeric_limits<T>::max();
        for (size_t l = 0; l < kFloatBlock; ++l) {
            // An untrusted lane may be stored before its exact sum replaces
            // it; NaN, which no cast may take, goes in as 0.
            const float x = r.v[l] == r.v[l] ? r.v[l] : 0.0f;
            // The clamp must come before the cast, because casting a float outside T's range is
            // undefined: 300 stored as signed char becomes 127.
            p[l] = static_cast<T>(x < kLow ? kLow : x > kHigh ? kHigh : x);
        }
    }
    static constexpr bool kRoundedStores = true;
    template <typename T>
    static void storeIntegral4(T* p, const F* r) {
        for (size_t u = 0; u < 4; ++u) storeIntegral(p + kFloatBlock * u, r[u]);
    }
    // convertSample's halves: up for unsigned types, away from zero for
    // signed ones; then saturation.
    template <typename T>
    static void storeRounded(T* p, F y) {
        storeIntegral(p, rounded(p, y));
    }
    template <typename T>
    static void storeRounded4(T* p, const F* y) {
        for (size_t u = 0; u < 4; ++u) storeRounded(p + kFloatBlock * u, y[u]);
    }
    // y holds sixteen rows of sixteen lanes, and lane l of every row makes up output column l.
    // Only the first real columns are written, as padded lanes have no destination; real must not
    // exceed 16. Each written column receives sixteen elements from row i on.
    template <typename T>
    static void storeRoundedColumns(T* const* dst, uint64_t i, size_t real, F* y) {
        for (size_t l = 0; l < real; ++l) {
            F column;
            for (size_t q = 0; q < kFloatBlock; ++q) column.v[q] = y[q].v[l];
            storeRounded(dst[l] + i, column);
        }
    }

    static void transpose(D* v) {
        for (size_t r = 0; r < kLanes; ++r) {
            // Starting above the diagonal swaps each pair once; a full inner loop would swap it
            // twice and restore the input.
            for (size_t c = r + 1; c < kLanes; ++c) {
                const double t = v[r].v[c];
                v[r].v[c] = v[c].v[r];
                v[c].v[r] = t;
            }
        }
    }
};

}  // namespace
}  // namespace emulated8
}  // namespace resizedim

#define RESIZEDIM_SIMD_NS emulated8
#define RESIZEDIM_SIMD_COLUMN_GROUPS
#define RESIZEDIM_SIMD_DOUBLE_STRIPS
#include "simd/simd_kernels.h"
#undef RESIZEDIM_SIMD_DOUBLE_STRIPS
#undef RESIZEDIM_SIMD_COLUMN_GROUPS
#undef RESIZEDIM_SIMD_NS
