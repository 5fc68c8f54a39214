// Reader and writer of NumPy .npy files for the off-host tools.
//
// Arrays are held column-major, with a complex array split into separate
// real and imaginary buffers, which is how the host stores them. The code
// knows nothing of the host; the runner maps element kinds to host classes.
//
// Accepted element types (little-endian only, '<' or '|'):
//   |b1 bool, <f8 <f4, |i1 |u1 <i2 <u2 <i4 <u4 <i8 <u8,
//   <c16 <c8 (complex float),
//   [('real', T), ('imag', T)] with T one integer type above (complex integer),
//   <U1 (one UCS-4 code point per element, stored as a 16-bit code unit;
//        code points above 0xFFFF are refused).
//
// The reader accepts format versions 1.0, 2.0 and 3.0, C and Fortran order.
// It refuses a file whose size differs from what the header describes,
// including trailing bytes after the data: such a file is not what a single
// numpy.save writes, and extra bytes most often mean the header's shape is
// wrong. Nonzero bool bytes are read as 1.
#ifndef RESIZEDIM_TOOLS_NPY_FILE_H
#define RESIZEDIM_TOOLS_NPY_FILE_H

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace npy {

// Any failure to read or write a file. The message names the file.
class NpyError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class ElementKind {
    Bool,
    Float64,
    Float32,
    Int8,
    UInt8,
    Int16,
    UInt16,
    Int32,
    UInt32,
    Int64,
    UInt64,
    Char  // 16-bit code units
};

struct NpyArray {
    ElementKind kind = ElementKind::Float64;
    bool complex = false;  // allowed for the float and integer kinds
    std::vector<uint64_t> shape;  // as in the file; empty for a 0-d array
    std::vector<uint8_t> real;    // column-major, elementSize(kind) bytes per element
    std::vector<uint8_t> imag;    // same layout as real; empty unless complex
};

// Bytes per element of one part (real or imaginary) as held in NpyArray.
size_t elementSize(ElementKind kind);

// Short name of a kind ("double", "uint8", "char", ...), for messages.
const char* kindName(ElementKind kind);

// Product of the lengths; throws NpyError naming `what` on overflow.
uint64_t elementCount(const std::vector<uint64_t>& shape, const std::string& what);

// Reads a .npy file. Throws NpyError naming the file on any problem.
NpyArray readNpy(const std::string& path);

// Writes a Fortran-order .npy file (format 1.0, or 2.0 when the header does
// not fit 1.0). The data goes to a temporary file in the same directory that
// is renamed onto `path`, so a failed write leaves no partial file. Throws
// NpyError naming the file when the array is inconsistent or writing fails.
void writeNpy(const std::string& path, const NpyArray& array);

// Host lengths of a stored shape: () -> 1x1, (n,) -> 1xn, otherwise the
// shape with its trailing lengths of 1 beyond the second dropped.
std::vector<uint64_t> hostDimensions(const std::vector<uint64_t>& shape);

}  // namespace npy

#endif
