// The eight element types of the kernels, for explicit instantiation.
#ifndef RESIZEDIM_KERNELS_ELEMENT_TYPES_H
#define RESIZEDIM_KERNELS_ELEMENT_TYPES_H

#define RESIZEDIM_FOR_EACH_ELEMENT_TYPE(X) \
    X(double)                              \
    X(float)                               \
    X(unsigned char)                       \
    X(unsigned short)                      \
    X(unsigned int)                        \
    X(signed char)                         \
    X(short)                               \
    X(int)

#endif
