// The kernel paths: a portable scalar path and, on x86-64, vector paths for
// AVX2 and AVX-512, and AVX-512 with its 16-bit dot products (VNNI). The best path that both the processor and the operating
// system support is chosen once per process; tests run each supported path
// directly through the drivers' *OnPath variants.
#ifndef RESIZEDIM_KERNELS_KERNEL_PATH_H
#define RESIZEDIM_KERNELS_KERNEL_PATH_H

namespace resizedim {

enum class KernelPath { Scalar, Avx2, Avx512, Avx512Vnni };

// True when this build has the path and this processor and operating system
// can run it. Scalar is always supported.
bool kernelPathSupported(KernelPath path);

// The fastest supported path, detected on first use.
KernelPath selectedKernelPath();

const char* kernelPathName(KernelPath path);

}  // namespace resizedim

#endif
