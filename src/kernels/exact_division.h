// Division by a constant that divides the dividend exactly.
#ifndef RESIZEDIM_KERNELS_EXACT_DIVISION_H
#define RESIZEDIM_KERNELS_EXACT_DIVISION_H

#include <cstdint>

namespace resizedim {
// Of internal linkage: the vector paths include it, and an out-of-line copy
// compiled for one path must not be merged into another's.
namespace {

// x / d for every x that d divides, as a shift and a multiplication: the odd
// part of d has an inverse modulo 2^64, and x / d = (x / 2^k) · inverse, where
// 2^k is the power of two in d. (A division per tap, turning the second
// dimension's table entries back into columns, had taken about as long as
// the sums of a block of 64 rows.)
class ExactDivision {
public:
    explicit ExactDivision(uint64_t d) {  // d > 0
        while ((d & 1) == 0) {
            d >>= 1;
            ++shift_;
        }
        // Newton's iteration doubles the correct low bits: d · d ≡ 1 mod 8
        // for odd d, so five steps give 96 ≥ 64.
        inverse_ = d;
        for (int step = 0; step < 5; ++step) inverse_ *= 2 - d * inverse_;
    }
    uint64_t operator()(uint64_t x) const { return (x >> shift_) * inverse_; }

private:
    unsigned shift_ = 0;
    uint64_t inverse_ = 1;
};

}  // namespace
}  // namespace resizedim

#endif
