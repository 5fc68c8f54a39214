// Extension interface of the numeric host: the entry point convention of
// extension modules and the error function (liborv).
#ifndef RESIZEDIM_HOST_ORV_H
#define RESIZEDIM_HOST_ORV_H

#include "ov.h"

#if defined(_WIN32)
#  define ORV_MODULE_EXPORT extern "C" __declspec(dllexport)
#  if defined(ORV_BUILDING_LIBRARY)
#    define ORV_API __declspec(dllexport)
#  else
#    define ORV_API __declspec(dllimport)
#  endif
#else
#  define ORV_MODULE_EXPORT extern "C" __attribute__((visibility("default")))
#  define ORV_API __attribute__((visibility("default")))
#endif

// Signature of an extension module's entry point.
typedef void (*orvFunctionType)(int outputCount, ovArray* outputs[], int inputCount,
                                const ovArray* inputs[]);

extern "C" {
// Raises an error to the host's caller of the running module. Does not return.
[[noreturn]] ORV_API void orvErrMsgIdAndTxt(const char* identifier, const char* message);
}

#endif
