/* C interface of the standalone host and the resampling planner, for callers
 * that cannot use C++ (the Python package loads it with ctypes).
 *
 * Arrays are described, not copied: an rd_array points at column-major data
 * that the caller owns and keeps alive for the call. Every call returns an
 * rd_outcome, which holds either the results or the refusal, and which the
 * caller releases with rd_outcome_free. */
#ifndef RESIZEDIM_BINDINGS_C_RESIZEDIM_C_H
#define RESIZEDIM_BINDINGS_C_RESIZEDIM_C_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#  define RD_API __declspec(dllexport)
#else
#  define RD_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Version of this interface; changes whenever a declaration below changes. */
#define RD_INTERFACE_VERSION 3
RD_API int rd_interface_version(void);

/* An array as the host holds it. class_id is a host class id (6 double,
 * 7 single, 8..15 int8..uint64, 3 logical, 4 char); dims has ndims lengths,
 * and lengths of 1 beyond the second are ignored, as the host drops them
 * (fewer than two are padded with 1). imag is null for a real array. */
typedef struct rd_array {
    int32_t class_id;
    uint64_t ndims;
    const uint64_t* dims;
    const void* real;
    const void* imag;
} rd_array;

typedef struct rd_module rd_module;
typedef struct rd_outcome rd_outcome;

/* Outcome status. */
enum {
    RD_OK = 0,
    RD_REFUSED = 1,      /* the module or the host refused: identifier and message are theirs */
    RD_BAD_ARGUMENT = 2  /* refused before any call: a plan or an argument that cannot be used */
};

/* Loads the module at path (once per path for the process; it stays loaded).
 * Returns null on failure and, when error is not null, writes a message of at
 * most error_size bytes including the terminating zero. */
RD_API rd_module* rd_module_open(const char* path, char* error, size_t error_size);

/* One module call: output = orvFunction(image, weights, indices, dim). */
RD_API rd_outcome* rd_call(rd_module* module, const rd_array* image, const rd_array* weights,
                           const rd_array* indices, const rd_array* dim);

/* As rd_call, for an image whose data lies in C order (as rd_resize_c_order
 * describes): the samples, and any refusal, are those of rd_call on the same
 * image held column-major. The result's data lies in C order too, its
 * lengths those of rd_call's result; its dims are the lengths of that data
 * read column-major (so the others reversed, up to lengths of 1). */
RD_API rd_outcome* rd_call_c_order(rd_module* module, const rd_array* image, const rd_array* weights,
                                   const rd_array* indices, const rd_array* dim);

/* Resizes a 2-D or 3-D array to out_rows x out_cols with two module calls, in
 * the cheaper order; kernel is "box", "triangle", "cubic", "lanczos2" or
 * "lanczos3". */
RD_API rd_outcome* rd_resize(rd_module* module, const rd_array* image, uint64_t out_rows,
                             uint64_t out_cols, const char* kernel, int antialias);

/* As rd_resize, for an image whose data lies in C order, as numpy arrays and
 * image files hold it: dims gives rows, cols and (optionally) planes, and
 * sample (r, c, p) is element (r * cols + c) * planes + p. The samples are
 * those rd_resize gives for the same image held column-major. The result's
 * data lies in C order too (out_rows x out_cols x planes); its dims are the
 * lengths of that data read column-major: planes x out_cols x out_rows, or
 * out_cols x out_rows for one plane. */
RD_API rd_outcome* rd_resize_c_order(rd_module* module, const rd_array* image, uint64_t out_rows,
                                     uint64_t out_cols, const char* kernel, int antialias);

/* The planner alone: two taps x out_length double arrays, weights (result 0)
 * and 1-based indices (result 1). scale 0 derives it from the lengths. */
RD_API rd_outcome* rd_plan(uint64_t in_length, uint64_t out_length, const char* kernel,
                           int antialias, double scale);

/* round(in_length * scale), at least 1, as the planner computes it. Returns 0
 * for lengths or scales it refuses. */
RD_API uint64_t rd_output_length(uint64_t in_length, double scale);

RD_API int rd_outcome_status(const rd_outcome* outcome);
RD_API const char* rd_outcome_identifier(const rd_outcome* outcome);
RD_API const char* rd_outcome_message(const rd_outcome* outcome);

/* Results of a successful outcome, each a host array owned by the outcome. */
RD_API size_t rd_outcome_count(const rd_outcome* outcome);
RD_API int rd_outcome_result(const rd_outcome* outcome, size_t index, rd_array* result);

RD_API void rd_outcome_free(rd_outcome* outcome);

#ifdef __cplusplus
}
#endif

#endif
