/*
 * Rearranges samples between pixel order and plane order, in parallel over ranges of pixels.
 * copyPlanes checks the path and picks an integer type by element size; copyPlanesOf then fixes
 * the direction as a template argument and chooses the loop for the path. Each range ends in
 * copyPixels, which is inlined into both a portable and an AVX2 function. Tasks share the two
 * buffers without a lock, because ranges are disjoint and each pixel has its own target elements.
 */
#include "plane_copy.h"

#include <stdexcept>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

namespace twopass {

namespace {

// Pixels [begin, end) of P planes (P = 0: of planes planes). A fixed count of
// planes lets the compiler vectorise the strided side; the restrict pointers
// (held in arguments, not read through references) let it vectorise at all,
// since 1-byte stores may otherwise alias the loop's own bounds.
template <typename E, unsigned P, PlaneCopy Copy>
[[gnu::always_inline]] inline void copyPixels(const E* __restrict from, E* __restrict to, uint64_t pixels,
                                              uint64_t planes, uint64_t begin, uint64_t end) {
    // For a fixed P this is a compile-time constant and planes goes unread.
    const uint64_t n = P != 0 ? P : planes;
    for (uint64_t p = begin; p != end; ++p) {
        for (uint64_t c = 0; c < n; ++c) {
            if constexpr (Copy == PlaneCopy::Split) {
                // With 4 pixels of 3 planes, pixel 1's plane 2 moves from index 1 * 3 + 2 = 5 to
                // index 2 * 4 + 1 = 9; Join makes the opposite move.
                to[c * pixels + p] = from[p * n + c];
            } else {
                to[p * n + c] = from[c * pixels + p];
            }
        }
    }
}

template <typename E, PlaneCopy Copy>
[[gnu::always_inline]] inline void copyRange(const E* from, E* to, uint64_t pixels, uint64_t planes,
                                             uint64_t begin, uint64_t end) {
    // Turns the run-time count into a template argument, so the inner loop has a known length. A
    // single plane, or five and more, takes the general loop.
    switch (planes) {
        case 2: return copyPixels<E, 2, Copy>(from, to, pixels, planes, begin, end);
        case 3: return copyPixels<E, 3, Copy>(from, to, pixels, planes, begin, end);
        case 4: return copyPixels<E, 4, Copy>(from, to, pixels, planes, begin, end);
        default: return copyPixels<E, 0, Copy>(from, to, pixels, planes, begin, end);
    }
}

template <typename E, PlaneCopy Copy>
void copyRangePortable(const E* from, E* to, uint64_t pixels, uint64_t planes, uint64_t begin,
                       uint64_t end) {
    copyRange<E, Copy>(from, to, pixels, planes, begin, end);
}

#if defined(__x86_64__) && defined(__GNUC__)
#define RESIZEDIM_PLANE_COPY_AVX2 1
// The attribute applies to this function alone, and the always_inline loops are compiled again
// inside it with AVX2 allowed. It may run only after planeCopyPathSupported has said yes.
template <typename E, PlaneCopy Copy>
__attribute__((target("avx2"))) void copyRangeAvx2(const E* from, E* to, uint64_t pixels, uint64_t planes,
                                                   uint64_t begin, uint64_t end) {
    copyRange<E, Copy>(from, to, pixels, planes, begin, end);
}
#endif

template <typename E, PlaneCopy Copy>
void copyPlanesOf(const void* source, void* target, uint64_t pixels, uint64_t planes, PlaneCopyPath path) {
    using Range = void (*)(const E*, E*, uint64_t, uint64_t, uint64_t, uint64_t);
    Range range = copyRangePortable<E, Copy>;
#ifdef RESIZEDIM_PLANE_COPY_AVX2
    // copyPlanes has already refused this path where the CPU lacks it.
    if (path == PlaneCopyPath::Avx2) range = copyRangeAvx2<E, Copy>;
#else
    (void)path;
#endif
    const E* from = static_cast<const E*>(source);
    E* to = static_cast<E*>(target);
    // A range is split only while it holds more pixels than this, so an image of 128 x 128 = 16384
    // pixels is copied in one piece.
    constexpr uint64_t kPixelsPerTask = 16384;
    tbb::parallel_for(tbb::blocked_range<uint64_t>(0, pixels, kPixelsPerTask),
                      [=](const tbb::blocked_range<uint64_t>& r) {
                          range(from, to, pixels, planes, r.begin(), r.end());
                      });
}

template <typename E>
void copyPlanesOf(const void* from, void* to, uint64_t pixels, uint64_t planes, PlaneCopy copy,
                  PlaneCopyPath path) {
    if (copy == PlaneCopy::Split) {
        copyPlanesOf<E, PlaneCopy::Split>(from, to, pixels, planes, path);
    } else {
        copyPlanesOf<E, PlaneCopy::Join>(from, to, pixels, planes, path);
    }
}

}  // namespace

bool planeCopyPathSupported(PlaneCopyPath path) {
    switch (path) {
        case PlaneCopyPath::Portable: return true;
        case PlaneCopyPath::Avx2:
#ifdef RESIZEDIM_PLANE_COPY_AVX2
            // libgcc's check includes the operating system's saving of the
            // vector registers.
            return __builtin_cpu_supports("avx2");
#else
            return false;
#endif
    }
    return false;
}

PlaneCopyPath fastestPlaneCopyPath() {
    // Found out once, on the first call; initialisation of a local static is thread-safe, so
    // concurrent callers are fine.
    static const PlaneCopyPath fastest =
        planeCopyPathSupported(PlaneCopyPath::Avx2) ? PlaneCopyPath::Avx2 : PlaneCopyPath::Portable;
    return fastest;
}

bool copiesPlanes(size_t bytes) { return bytes == 1 || bytes == 2 || bytes == 4 || bytes == 8; }

void copyPlanes(const void* from, void* to, uint64_t pixels, uint64_t planes, size_t bytes, PlaneCopy copy,
                PlaneCopyPath path) {
    // A caller may name the path itself, and AVX2 instructions on a CPU without them would end the
    // process.
    if (!planeCopyPathSupported(path)) throw std::invalid_argument("this CPU lacks the plane copy's path");
    // Comes before the element size is looked at, so an empty copy succeeds with any size.
    if (pixels == 0 || planes == 0) return;
    // Only the width matters, since elements are moved as bit patterns and never computed with.
    // The cases must stay in step with copiesPlanes.
    switch (bytes) {
        case 1: return copyPlanesOf<uint8_t>(from, to, pixels, planes, copy, path);
        case 2: return copyPlanesOf<uint16_t>(from, to, pixels, planes, copy, path);
        case 4: return copyPlanesOf<uint32_t>(from, to, pixels, planes, copy, path);
        case 8: return copyPlanesOf<uint64_t>(from, to, pixels, planes, copy, path);
        default: throw std::invalid_argument("arrays of this class cannot be resized");
    }
}

void copyPlanes(const void* from, void* to, uint64_t pixels, uint64_t planes, size_t bytes, PlaneCopy copy) {
    copyPlanes(from, to, pixels, planes, bytes, copy, fastestPlaneCopyPath());
}

}  // namespace twopass
