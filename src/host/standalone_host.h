// Standalone host: creates arrays, loads an extension module and calls it the
// way the numeric host does, so that the module can be built, run and tested
// without the host. Arrays and blocks obtained during a call are tracked per
// calling thread; a refused call gets all of them back.
#ifndef RESIZEDIM_HOST_STANDALONE_HOST_H
#define RESIZEDIM_HOST_STANDALONE_HOST_H

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "orv.h"

namespace standalone {

// An error raised by the host: through orvErrMsgIdAndTxt, or by the host itself
// (allocation failure, a size that overflows). It carries the identifier and the
// message, as the host's error does.
class OV_API HostError : public std::runtime_error {
public:
    HostError(std::string identifier, std::string message);
    const std::string& identifier() const { return identifier_; }
    const std::string& message() const { return message_; }

private:
    std::string identifier_;
    std::string message_;
};

struct OV_API ArrayDeleter {
    void operator()(ovArray* array) const;
};
using ArrayPtr = std::unique_ptr<ovArray, ArrayDeleter>;

// How an array is made. The defaults give a full real numeric array.
struct ArraySpec {
    ovClassID classId = ovDOUBLE_CLASS;
    std::vector<uint64_t> dimensions;  // at least 2 after trailing 1s are dropped
    bool complex = false;
    bool sparse = false;       // sets the sparse flag (data stays full; the module refuses it)
    bool storedIdAbove16 = false;  // stored id > 16, resolved through _get_class_id_non_trivial
    bool zeroFilled = true;    // false leaves the data as allocated, for arrays about to be overwritten
};

// Bytes per element of a class (1 for logical and char-as-byte classes is not
// assumed: char is 2 bytes, as the host stores it). 0 for classes without data.
OV_API size_t elementSize(ovClassID classId);

// Creates an array with zero-filled data (unless layout.zeroFilled is false).
// Lengths of 1 beyond the second are dropped; fewer than two lengths are
// padded with 1. Raises HostError on an element or byte count that overflows
// or cannot be allocated.
OV_API ArrayPtr createArray(const ArraySpec& layout);

// Gives an array other lengths with the same number of elements (normalised
// as createArray does), its data untouched. Throws std::invalid_argument when
// the counts differ.
OV_API void reshapeArray(ovArray* array, const std::vector<uint64_t>& dimensions);

// A loaded extension module.
class OV_API Module {
public:
    explicit Module(const std::string& path);  // throws HostError when it cannot be loaded
    ~Module();
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;
    orvFunctionType entryPoint() const { return entry_; }

private:
    void* handle_ = nullptr;
    orvFunctionType entry_ = nullptr;
};

// Outcome of one call of a module's entry point.
struct CallResult {
    bool ok = false;
    std::vector<ArrayPtr> outputs;   // the output slots, filled when ok
    std::string identifier;          // set when refused
    std::string message;             // set when refused
    size_t unreleasedBlocks = 0;     // ovMalloc blocks the module left behind on success
    size_t unreleasedArrays = 0;     // arrays created during the call and not put in a slot
};

// Calls entry with the inputs and outputCount output slots. A refusal
// (orvErrMsgIdAndTxt or a host error) unwinds here; everything the call
// obtained from the host is reclaimed on that path. On success, blocks and
// arrays the module left behind are counted, then reclaimed.
OV_API CallResult callModule(orvFunctionType entry, int outputCount,
                             const std::vector<const ovArray*>& inputs);

// Host-wide accounting, for tests: live ovMalloc blocks and live arrays.
OV_API size_t liveBlockCount();
OV_API size_t liveArrayCount();

}  // namespace standalone

#endif
