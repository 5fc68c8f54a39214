/*
 * Maps a kernel path to its function pointers for both dimensions and to the widths that shape the
 * first dimension's tables. The four switches must agree, because the driver builds tables from
 * the widths and hands them to the kernel chosen for the same path.
 */
#include "kernel_dispatch.h"

#include "element_types.h"

namespace resizedim {

// The kernels use one type for input and output, so this compiles only where TIn equals TOut.
template <typename TIn, typename TOut>
ColsKernel<TIn, TOut> colsKernel(KernelPath path) {
    switch (path) {
#if defined(__x86_64__) || defined(_M_X64)
        case KernelPath::Avx2: return &avx2::resizeColsRange<TIn>;
        case KernelPath::Avx512: return &avx512::resizeColsRange<TIn>;
        case KernelPath::Avx512Vnni: return &avx512::resizeColsRangeByDots<TIn>;
#endif
        default: return &scalar::resizeColsRange<TIn>;
    }
}

template <typename TIn, typename TOut>
RowsKernel<TIn, TOut> rowsKernel(KernelPath path) {
    switch (path) {
#if defined(__x86_64__) || defined(_M_X64)
        case KernelPath::Avx2: return &avx2::resizeRowsColumns<TIn>;
        case KernelPath::Avx512: return &avx512::resizeRowsColumns<TIn>;
        case KernelPath::Avx512Vnni: return &avx512::resizeRowsColumnsByDots<TIn>;
#endif
        default: return &scalar::resizeRowsColumns<TIn>;
    }
}

uint64_t colsTileWidth(KernelPath path) {
    switch (path) {
#if defined(__x86_64__) || defined(_M_X64)
        case KernelPath::Avx2: return avx2::colsTileWidth();
        case KernelPath::Avx512:
        case KernelPath::Avx512Vnni: return avx512::colsTileWidth();
#endif
        // Without the x86-64 cases every path lands here, matching the scalar fallback in
        // colsKernel.
        default: return scalar::colsTileWidth();
    }
}

uint64_t colsGroupWidth(KernelPath path) {
    switch (path) {
#if defined(__x86_64__) || defined(_M_X64)
        case KernelPath::Avx2: return avx2::colsGroupWidth();
        case KernelPath::Avx512:
        case KernelPath::Avx512Vnni: return avx512::colsGroupWidth();
#endif
        default: return scalar::colsGroupWidth();
    }
}

// The template bodies are visible only in this translation unit, so callers elsewhere can link
// only the types instantiated here.
#define RESIZEDIM_INSTANTIATE(T)                                  \
    template ColsKernel<T, T> colsKernel<T, T>(KernelPath path); \
    template RowsKernel<T, T> rowsKernel<T, T>(KernelPath path);
RESIZEDIM_FOR_EACH_ELEMENT_TYPE(RESIZEDIM_INSTANTIATE)
#undef RESIZEDIM_INSTANTIATE

}  // namespace resizedim
