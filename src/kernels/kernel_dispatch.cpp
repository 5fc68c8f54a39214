#include "kernel_dispatch.h"

#include <memory>
#include <new>

#include "element_types.h"

namespace resizedim {

template <typename TIn, typename TOut>
ColsKernel<TIn, TOut> colsKernel(KernelPath path) {
    switch (path) {
#if defined(__x86_64__) || defined(_M_X64)
        case KernelPath::Avx2: return &avx2::resizeColsRange<TIn>;
        case KernelPath::Avx512: return &avx512::resizeColsRange<TIn>;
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
#endif
        default: return &scalar::resizeRowsColumns<TIn>;
    }
}

uint64_t colsTileWidth(KernelPath path) {
    switch (path) {
#if defined(__x86_64__) || defined(_M_X64)
        case KernelPath::Avx2: return avx2::colsTileWidth();
        case KernelPath::Avx512: return avx512::colsTileWidth();
#endif
        default: return scalar::colsTileWidth();
    }
}

#define RESIZEDIM_INSTANTIATE(T)                                  \
    template ColsKernel<T, T> colsKernel<T, T>(KernelPath path); \
    template RowsKernel<T, T> rowsKernel<T, T>(KernelPath path);
RESIZEDIM_FOR_EACH_ELEMENT_TYPE(RESIZEDIM_INSTANTIATE)
#undef RESIZEDIM_INSTANTIATE

namespace {

template <typename E>
struct AlignedDelete {
    void operator()(E* p) const { ::operator delete[](p, std::align_val_t(64)); }
};

template <typename E>
struct Scratch {
    std::unique_ptr<E[], AlignedDelete<E>> block;
    size_t capacity = 0;

    E* get(size_t count) {
        if (count > capacity) {
            const size_t grown = count + count / 2 + 64;
            block.reset(static_cast<E*>(::operator new[](grown * sizeof(E), std::align_val_t(64))));
            capacity = grown;
        }
        return block.get();
    }
};

thread_local Scratch<double> tScratch;
thread_local Scratch<float> tFloatScratch;
thread_local Scratch<uint64_t> tIndexScratch;

}  // namespace

double* threadScratch(size_t count) { return tScratch.get(count); }

float* threadFloatScratch(size_t count) { return tFloatScratch.get(count); }

uint64_t* threadIndexScratch(size_t count) { return tIndexScratch.get(count); }

}  // namespace resizedim
