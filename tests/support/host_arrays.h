// Test helpers: host arrays with given contents, and calls of the module
// through the standalone host.
#ifndef RESIZEDIM_TESTS_HOST_ARRAYS_H
#define RESIZEDIM_TESTS_HOST_ARRAYS_H

#include <cstring>
#include <string>
#include <vector>

#include "standalone_host.h"

namespace testing_support {

using standalone::ArrayPtr;
using standalone::ArraySpec;
using standalone::CallResult;

// Host class of a C++ element type.
template <typename T> constexpr ovClassID classOf();
// The template above is declared without a body, so an element type with no specialisation here
// fails to build instead of getting a wrong class.
template <> constexpr ovClassID classOf<double>() { return ovDOUBLE_CLASS; }
template <> constexpr ovClassID classOf<float>() { return ovSINGLE_CLASS; }
template <> constexpr ovClassID classOf<unsigned char>() { return ovUINT8_CLASS; }
template <> constexpr ovClassID classOf<unsigned short>() { return ovUINT16_CLASS; }
template <> constexpr ovClassID classOf<unsigned int>() { return ovUINT32_CLASS; }
template <> constexpr ovClassID classOf<signed char>() { return ovINT8_CLASS; }
template <> constexpr ovClassID classOf<short>() { return ovINT16_CLASS; }
template <> constexpr ovClassID classOf<int>() { return ovINT32_CLASS; }
template <> constexpr ovClassID classOf<long long>() { return ovINT64_CLASS; }
template <> constexpr ovClassID classOf<unsigned long long>() { return ovUINT64_CLASS; }

// An array of the given layout whose real (and imaginary) data are copied from
// the vectors; the vectors must hold exactly the array's element count.
template <typename T>
ArrayPtr makeArray(ArraySpec layout, const std::vector<T>& real, const std::vector<T>& imag = {}) {
    // Imaginary data make the array complex even if the layout does not say so; a layout already
    // marked complex stays so without them.
    layout.complex = layout.complex || !imag.empty();
    ArrayPtr array = standalone::createArray(layout);
    const size_t count = ovGetNumberOfElements(array.get());
    // The copies below take their length from the array, not from the vectors, so a shorter vector
    // would be read past its end. Dimensions {2, 3} need exactly 6 values.
    if (real.size() != count || (!imag.empty() && imag.size() != count)) {
        throw std::invalid_argument("test array data does not match its shape");
    }
    // An empty vector's data() may be null, which memcpy does not allow even for zero bytes.
    if (count != 0) {
        std::memcpy(array->get_real_data(), real.data(), count * sizeof(T));
        if (!imag.empty()) std::memcpy(array->get_imag_data(), imag.data(), count * sizeof(T));
    }
    return array;
}

// Takes the class from T, so the class and the element size used in the copy cannot disagree; the
// overload above leaves that match to its caller.
template <typename T>
ArrayPtr makeArray(const std::vector<uint64_t>& dims, const std::vector<T>& real,
                   const std::vector<T>& imag = {}) {
    ArraySpec layout;
    layout.classId = classOf<T>();
    layout.dimensions = dims;
    return makeArray(layout, real, imag);
}

inline ArrayPtr scalar(double value) { return makeArray<double>({1, 1}, {value}); }

// T must be the array's own element type: the pointer is only cast, and no value is converted. The
// result is a copy that does not depend on the array's lifetime.
template <typename T>
std::vector<T> realData(const ovArray* array) {
    const T* data = static_cast<const T*>(array->get_real_data());
    return std::vector<T>(data, data + ovGetNumberOfElements(array));
}

// For complex arrays; it reads as many imaginary elements as the array has real ones.
template <typename T>
std::vector<T> imagData(const ovArray* array) {
    const T* data = static_cast<const T*>(array->get_imag_data());
    return std::vector<T>(data, data + ovGetNumberOfElements(array));
}

inline std::vector<uint64_t> lengthsOf(const ovArray* array) {
    const uint64_t* d = array->get_dimensions();
    return std::vector<uint64_t>(d, d + array->get_number_of_dimensions());
}

// The module under test, loaded once per test program.
inline standalone::Module& module() {
    // Loaded by the first call and kept until the program ends, so entry points taken from it stay
    // usable throughout.
    static standalone::Module loaded(RESIZEDIM_MODULE_PATH);
    return loaded;
}

inline CallResult callModule(const std::vector<const ovArray*>& inputs, int outputCount = 1) {
    return standalone::callModule(module().entryPoint(), outputCount, inputs);
}

// Fixes the order of the module's four inputs and asks for one output; the arrays stay the
// caller's.
inline CallResult callModule(const ArrayPtr& image, const ArrayPtr& weights,
                             const ArrayPtr& indices, const ArrayPtr& dim) {
    return callModule({image.get(), weights.get(), indices.get(), dim.get()});
}

}  // namespace testing_support

#endif
