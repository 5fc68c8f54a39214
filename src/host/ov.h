// Array interface of the numeric host, as the module is compiled against it.
//
// The host owns every array. The module reads arrays through the inline
// queries below and through a few functions exported by the host's array
// library (libov). Arrays are column-major; a complex array keeps its
// imaginary part in a second buffer of the same layout.
#ifndef RESIZEDIM_HOST_OV_H
#define RESIZEDIM_HOST_OV_H

#include <cstddef>
#include <cstdint>

#if defined(_WIN32)
#  if defined(OV_BUILDING_LIBRARY)
#    define OV_API __declspec(dllexport)
#  else
#    define OV_API __declspec(dllimport)
#  endif
#else
#  define OV_API __attribute__((visibility("default")))
#endif

// Class ids of the host's arrays.
enum ovClassID : int32_t {
    ovUNKNOWN_CLASS = 0,
    ovCELL_CLASS = 1,
    ovSTRUCT_CLASS = 2,
    ovLOGICAL_CLASS = 3,
    ovCHAR_CLASS = 4,
    ovVOID_CLASS = 5,
    ovDOUBLE_CLASS = 6,
    ovSINGLE_CLASS = 7,
    ovINT8_CLASS = 8,
    ovUINT8_CLASS = 9,
    ovINT16_CLASS = 10,
    ovUINT16_CLASS = 11,
    ovINT32_CLASS = 12,
    ovUINT32_CLASS = 13,
    ovINT64_CLASS = 14,
    ovUINT64_CLASS = 15,
    ovFUNCTION_CLASS = 16
};

// Stored class ids above this value are not class ids themselves; the host
// resolves them with _get_class_id_non_trivial.
constexpr int32_t ovLastTrivialClassId = 16;

// Complexity flag of ovCreateUninitNumericArray.
enum ovComplexity : int32_t { ovREAL = 0, ovCOMPLEX = 1 };

struct OV_API ovArray_tag {
    // Array header. Only the host writes it; the module reads it through the
    // queries below.
    int32_t storedClassId;
    uint32_t flags;
    uint64_t numberOfDimensions;
    uint64_t* dimensions;  // numberOfDimensions lengths, always at least 2
    void* realData;
    void* imagData;        // null for a real array
    int32_t resolvedClassId;  // the class behind a stored id above 16

    static constexpr uint32_t kNumericOrLogical = 1u << 0;
    static constexpr uint32_t kSparse = 1u << 1;

    // Inline queries.
    int32_t get_stored_class_id() const { return storedClassId; }
    uint64_t get_number_of_dimensions() const { return numberOfDimensions; }
    bool is_numeric_or_logical() const { return (flags & kNumericOrLogical) != 0; }
    bool is_sparse() const { return (flags & kSparse) != 0; }
    void* get_real_data() const { return realData; }
    void* get_imag_data() const { return imagData; }

    // Exported by the host's array library.
    const uint64_t* get_dimensions() const;
    ovClassID _get_class_id_non_trivial() const;
};

typedef ovArray_tag ovArray;

extern "C" {
// Number of columns: the product of every length after the first.
OV_API size_t ovGetN(const ovArray* array);
// First element's real part as a double; 0.0 for an empty array.
OV_API double ovGetScalar(const ovArray* array);
// Product of all lengths.
OV_API size_t ovGetNumberOfElements(const ovArray* array);
// New full array with uninitialised data; never returns null (failure is
// raised as a host error).
OV_API ovArray* ovCreateUninitNumericArray(size_t numberOfDimensions, const size_t* dimensions,
                                           ovClassID classId, ovComplexity complexity);
// Block of byteCount bytes; never returns null (failure is raised as a host error).
OV_API void* ovMalloc(size_t byteCount);
OV_API void ovFree(void* block);
}

#endif
