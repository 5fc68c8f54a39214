// Processor and operating-system support for the vector paths: the
// instruction set bits from cpuid, and the register state the operating
// system saves on a context switch from XCR0.
#include <cstdint>

#include "kernel_path.h"

#if defined(__x86_64__) || defined(_M_X64)
#if defined(_MSC_VER)
#include <intrin.h>
#include <immintrin.h>
#else
#include <cpuid.h>
#endif
#endif

namespace resizedim {

namespace {

#if defined(__x86_64__) || defined(_M_X64)

struct CpuidResult {
    uint32_t eax, ebx, ecx, edx;
};

// Leaf 7 is indexed by subleaf, so ECX is always set explicitly here; both branches yield the
// registers in the order EAX, EBX, ECX, EDX.
CpuidResult cpuid(uint32_t leaf, uint32_t subleaf) {
    CpuidResult r{};
#if defined(_MSC_VER)
    int regs[4];
    __cpuidex(regs, static_cast<int>(leaf), static_cast<int>(subleaf));
    r = {static_cast<uint32_t>(regs[0]), static_cast<uint32_t>(regs[1]),
         static_cast<uint32_t>(regs[2]), static_cast<uint32_t>(regs[3])};
#else
    __cpuid_count(leaf, subleaf, r.eax, r.ebx, r.ecx, r.edx);
#endif
    return r;
}

// Only called once cpuid reports OSXSAVE.
uint64_t enabledStateMask() {
#if defined(_MSC_VER)
    return _xgetbv(0);
#else
    uint32_t lo, hi;
    // ECX = 0 selects XCR0, returned in EDX:EAX. Without OSXSAVE the instruction faults, hence the
    // check in detect() before the call.
    __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    return (static_cast<uint64_t>(hi) << 32) | lo;
#endif
}

constexpr bool bit(uint32_t word, int n) { return ((word >> n) & 1u) != 0; }

// The levels nest: avx512Vnni implies avx512, which implies avx2. The false defaults make each
// early return of detect() mean no vector path.
struct Support {
    bool avx2 = false;
    bool avx512 = false;
    bool avx512Vnni = false;
};

Support detect() {
    Support s;
    const uint32_t maxLeaf = cpuid(0, 0).eax;
    // Leaf 7 holds the AVX2 and AVX-512 bits; past the highest supported leaf, cpuid's answer
    // would not describe them.
    if (maxLeaf < 7) return s;
    const CpuidResult l1 = cpuid(1, 0);
    const bool osxsave = bit(l1.ecx, 27);
    const bool avx = bit(l1.ecx, 28);
    if (!osxsave || !avx) return s;
    const uint64_t xcr0 = enabledStateMask();
    constexpr uint64_t kSseAvxState = 0x6;        // XMM and upper YMM halves
    constexpr uint64_t kAvx512State = 0xE0;       // opmask, upper ZMM halves, ZMM16-31
    // Every bit of a mask must be set, not just one. With XCR0 = 0x7, 0x7 & 0x6 = 0x6 enables YMM
    // but 0x7 & 0xE0 = 0 leaves ZMM off; 0xE7 enables both.
    const bool ymmEnabled = (xcr0 & kSseAvxState) == kSseAvxState;
    const bool zmmEnabled = ymmEnabled && (xcr0 & kAvx512State) == kAvx512State;
    const CpuidResult l7 = cpuid(7, 0);
    s.avx2 = ymmEnabled && bit(l7.ebx, 5);
    const bool f = bit(l7.ebx, 16), dq = bit(l7.ebx, 17), bw = bit(l7.ebx, 30), vl = bit(l7.ebx, 31);
    // All four subsets (F, DQ, BW, VL) are required together; a processor with F alone stays on
    // avx2.
    s.avx512 = zmmEnabled && s.avx2 && f && dq && bw && vl;
    s.avx512Vnni = s.avx512 && bit(l7.ecx, 11);
    return s;
}

const Support& support() {
    // Detection runs once, on first use; initialization of a local static is thread-safe.
    static const Support s = detect();
    return s;
}

#endif

}  // namespace

bool kernelPathSupported(KernelPath path) {
    switch (path) {
        case KernelPath::Scalar:
            return true;
#if defined(__x86_64__) || defined(_M_X64)
        case KernelPath::Avx2:
            return support().avx2;
        case KernelPath::Avx512:
            return support().avx512;
        case KernelPath::Avx512Vnni:
            return support().avx512Vnni;
#else
        case KernelPath::Avx2:
        case KernelPath::Avx512:
        case KernelPath::Avx512Vnni:
            return false;
#endif
    }
    // Reached only by a value outside the enumerators, which counts as unsupported.
    return false;
}

KernelPath selectedKernelPath() {
    // Tried from the most demanding path down, and kept for the life of the process; Scalar needs
    // no test, so there is always a result.
    static const KernelPath path = kernelPathSupported(KernelPath::Avx512Vnni) ? KernelPath::Avx512Vnni
                                   : kernelPathSupported(KernelPath::Avx512)   ? KernelPath::Avx512
                                   : kernelPathSupported(KernelPath::Avx2)     ? KernelPath::Avx2
                                                                               : KernelPath::Scalar;
    return path;
}

// Returns string literals, which the caller must not free.
const char* kernelPathName(KernelPath path) {
    switch (path) {
        case KernelPath::Scalar: return "scalar";
        case KernelPath::Avx2: return "avx2";
        case KernelPath::Avx512: return "avx512";
        case KernelPath::Avx512Vnni: return "avx512vnni";
    }
    return "unknown";
}

}  // namespace resizedim
