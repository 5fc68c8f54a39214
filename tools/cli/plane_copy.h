#pragma once

#include <cstddef>
#include <cstdint>

namespace twopass {

// Copies between pixels·planes samples with each pixel's planes together
// (Split reads them so) and the planes apart, plane p at p·pixels (Join reads
// them so). The two buffers must not overlap.
enum class PlaneCopy { Split, Join };

// The copy loops: compiled for any x86-64 (or the target architecture), and
// on x86-64 also for AVX2, whose shuffles split and join 3-plane uint8
// images in about half the time on one thread (3840 x 2160 x 3: 3.4 to 1.7
// ms; 3-plane uint16 0.86 of the time; at 15 threads 0.59 and 0.90).
enum class PlaneCopyPath { Portable, Avx2 };

bool planeCopyPathSupported(PlaneCopyPath path);

// The path copyPlanes takes: AVX2 where the CPU and operating system have it.
PlaneCopyPath fastestPlaneCopyPath();

// Whether elements of this many bytes can be copied (1, 2, 4 or 8).
bool copiesPlanes(size_t bytes);

// The copy, shared out over the thread pool (done serially, as numpy's own
// copy does it, the copies of a 3840 x 2160 x 3 uint8 image took about
// twelve times its resize). Throws std::invalid_argument
// for other element sizes.
void copyPlanes(const void* from, void* to, uint64_t pixels, uint64_t planes, size_t bytes,
                PlaneCopy copy);
void copyPlanes(const void* from, void* to, uint64_t pixels, uint64_t planes, size_t bytes,
                PlaneCopy copy, PlaneCopyPath path);

}  // namespace twopass
