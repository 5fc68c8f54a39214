// Arithmetic of one output sample: widening an element to double, the
// in-order accumulation, and convertSample, which rounds and saturates the sum
// to the element type. Every kernel path uses these rules, so a sample's value
// never depends on the path or the thread that computes it.
//
// Compile with -ffp-contract=off: each product must be rounded to double
// before it is added.
#ifndef RESIZEDIM_KERNELS_SAMPLE_CONVERSION_H
#define RESIZEDIM_KERNELS_SAMPLE_CONVERSION_H

#include <cmath>
#include <cstdint>
#include <limits>

namespace resizedim {

// Exact for every element type.
template <typename T>
inline double widen(T value) {
    return static_cast<double>(value);
}

// One term of a sample's sum: the product is rounded to double, then added.
// The operands keep their order, sample × weight and sum + product: when two
// NaNs meet, x86 returns the first operand's, so a NaN sum's bits do not
// depend on how the compiler happened to commute the operations.
inline double accumulate(double sum, double sample, double weight) {
#if defined(__x86_64__) && defined(__GNUC__)
    double product = sample;
    __asm__("mulsd %1, %0" : "+x"(product) : "xm"(weight));
    __asm__("addsd %1, %0" : "+x"(sum) : "xm"(product));
    return sum;
#else
    const double product = sample * weight;
    return sum + product;
#endif
}

namespace detail {

// Unsigned types: t = s + 0.5, bounds tested on t, truncation toward zero.
// A NaN passes both tests; truncation through a 64-bit signed intermediate
// would give INT64_MIN, whose low bits are all zero, so NaN stores 0.
template <typename T>
inline T convertUnsigned(double s) {
    constexpr double kUpper = static_cast<double>(std::numeric_limits<T>::max());
    const double t = s + 0.5;
    if (t < 0.0) return 0;
    if (t > kUpper) return std::numeric_limits<T>::max();
    if (t != t) return 0;
    return static_cast<T>(static_cast<int64_t>(t));
}

// Signed types: the half goes away from zero (it takes the sign of s),
// bounds tested on t, truncation toward zero. A NaN truncated through a 32-bit
// signed intermediate gives INT32_MIN, and the element keeps its low bits:
// 0 for int8 and int16, INT32_MIN for int32.
template <typename T>
inline T convertSigned(double s) {
    constexpr double kLower = static_cast<double>(std::numeric_limits<T>::min());
    constexpr double kUpper = static_cast<double>(std::numeric_limits<T>::max());
    // s − 0.5 is s + (−0.5) exactly, and the half takes s's sign without a
    // branch, which random signs mispredict (a tall int16 call on the plain
    // loop took 1.78 times the time of uint16's). Against a test of s < 0.0,
    // only −0.0 and NaNs with the sign bit set take −0.5 instead of 0.5: t
    // is then −0.5, which truncates to 0 as 0.5 does, or a NaN.
    const double t = s + std::copysign(0.5, s);
    if (t < kLower) return std::numeric_limits<T>::min();
    if (t > kUpper) return std::numeric_limits<T>::max();
    if (t != t) {
        return sizeof(T) == 4 ? std::numeric_limits<T>::min() : T{0};
    }
    return static_cast<T>(static_cast<int32_t>(t));
}

// Doubles at or beyond this magnitude round to infinity in single precision
// (FLT_MAX plus half its spacing; the tie goes to infinity, FLT_MAX being odd).
constexpr double kSingleOverflow = 340282356779733661637539395458142568448.0;

}  // namespace detail

inline void convertSample(unsigned char& out, double s) { out = detail::convertUnsigned<unsigned char>(s); }
inline void convertSample(unsigned short& out, double s) { out = detail::convertUnsigned<unsigned short>(s); }
inline void convertSample(unsigned int& out, double s) { out = detail::convertUnsigned<unsigned int>(s); }
inline void convertSample(signed char& out, double s) { out = detail::convertSigned<signed char>(s); }
inline void convertSample(short& out, double s) { out = detail::convertSigned<short>(s); }
inline void convertSample(int& out, double s) { out = detail::convertSigned<int>(s); }

// IEEE narrowing, round to nearest even; overflow goes to an infinity of the
// same sign. The out-of-range cases are spelled out because the language
// leaves a plain conversion of them undefined.
inline void convertSample(float& out, double s) {
    if (s >= detail::kSingleOverflow) {
        out = std::numeric_limits<float>::infinity();
    } else if (s <= -detail::kSingleOverflow) {
        out = -std::numeric_limits<float>::infinity();
    } else {
        out = static_cast<float>(s);
    }
}

inline void convertSample(double& out, double s) { out = s; }

}  // namespace resizedim

#endif
