// The standalone host's array library: array creation and queries, and the
// host's allocator. Every array and block is counted, and those obtained
// inside a module call are recorded in the calling thread's call frame.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <string>

#include "block_cache.h"
#include "call_frame.h"
#include "standalone_host.h"

namespace standalone {

namespace {

// No array may have more elements than this, counting only its nonzero
// lengths. It is far beyond any machine, and it keeps every offset and every
// product of lengths (even of an empty array) well inside 64 bits.
constexpr uint64_t kMaxElements = uint64_t{1} << 56;
constexpr size_t kDataAlignment = 64;

std::atomic<size_t> gLiveBlocks{0};
std::atomic<size_t> gLiveArrays{0};
thread_local detail::CallFrame* tCurrentFrame = nullptr;

[[noreturn]] void raiseTooLarge() {
    throw HostError("ovHost:arrayTooLarge",
                    "Requested array exceeds the maximum array size the host supports.");
}

[[noreturn]] void raiseOutOfMemory() {
    throw HostError("ovHost:outOfMemory", "Out of memory.");
}

bool isNumericOrLogicalClass(ovClassID classId) {
    return classId == ovLOGICAL_CLASS || (classId >= ovDOUBLE_CLASS && classId <= ovUINT64_CLASS);
}

// Large blocks come from the block cache, which reuses them across calls;
// one it cannot map (the system's count of mappings reached, say) comes from
// the ordinary allocator, which freeData tells apart.
void* allocateData(size_t bytes) {
    if (bytes >= kLargeBlockBytes) {
        if (void* data = detail::allocateLargeBlock(bytes)) return data;
        if (bytes > std::numeric_limits<size_t>::max() / 2) raiseOutOfMemory();  // rounding up would wrap
    }
    // Rounded up so the aligned allocation is valid; zero bytes still get a block.
    const size_t rounded = (bytes + kDataAlignment - 1) / kDataAlignment * kDataAlignment;
    void* data = ::operator new(rounded == 0 ? kDataAlignment : rounded,
                                std::align_val_t(kDataAlignment), std::nothrow);
    if (data == nullptr) raiseOutOfMemory();
    return data;
}

void freeData(void* data) {
    if (detail::freeLargeBlock(data)) return;
    ::operator delete(data, std::align_val_t(kDataAlignment));
}

// Lengths as an array reports them: at least two, trailing 1s beyond the second dropped.
std::vector<uint64_t> normalisedLengths(const uint64_t* lengths, size_t count) {
    std::vector<uint64_t> result(lengths, lengths + count);
    while (result.size() < 2) result.push_back(1);
    while (result.size() > 2 && result.back() == 1) result.pop_back();
    return result;
}

uint64_t elementCount(const std::vector<uint64_t>& lengths) {
    uint64_t nonzeroProduct = 1;
    bool empty = false;
    for (uint64_t length : lengths) {
        if (length == 0) {
            empty = true;
            continue;
        }
        if (length > kMaxElements || nonzeroProduct > kMaxElements / length) raiseTooLarge();
        nonzeroProduct *= length;
    }
    return empty ? 0 : nonzeroProduct;
}

ovArray* makeArray(const std::vector<uint64_t>& requested, ovClassID classId, bool complex,
                   bool zeroFill) {
    const std::vector<uint64_t> lengths = normalisedLengths(requested.data(), requested.size());
    const uint64_t count = elementCount(lengths);
    const size_t bytes = count * elementSize(classId);  // below 2^60: cannot wrap

    auto* array = new (std::nothrow) ovArray{};
    if (array == nullptr) raiseOutOfMemory();
    array->storedClassId = classId;
    array->resolvedClassId = classId;
    array->flags = isNumericOrLogicalClass(classId) ? ovArray::kNumericOrLogical : 0u;
    array->numberOfDimensions = lengths.size();
    array->dimensions = new (std::nothrow) uint64_t[lengths.size()];
    if (array->dimensions == nullptr) {
        delete array;
        raiseOutOfMemory();
    }
    std::copy(lengths.begin(), lengths.end(), array->dimensions);
    try {
        array->realData = allocateData(bytes);
        if (complex) array->imagData = allocateData(bytes);
    } catch (...) {
        freeData(array->realData);
        delete[] array->dimensions;
        delete array;
        throw;
    }
    if (zeroFill) {
        std::memset(array->realData, 0, bytes);
        if (complex) std::memset(array->imagData, 0, bytes);
    }
    ++gLiveArrays;
    return array;
}

void destroyArray(ovArray* array) {
    if (array == nullptr) return;
    freeData(array->realData);
    if (array->imagData != nullptr) freeData(array->imagData);
    delete[] array->dimensions;
    delete array;
    --gLiveArrays;
}

}  // namespace

HostError::HostError(std::string identifier, std::string message)
    : std::runtime_error(identifier + ": " + message),
      identifier_(std::move(identifier)),
      message_(std::move(message)) {}

void ArrayDeleter::operator()(ovArray* array) const { destroyArray(array); }

size_t elementSize(ovClassID classId) {
    switch (classId) {
        case ovLOGICAL_CLASS:
        case ovINT8_CLASS:
        case ovUINT8_CLASS:
            return 1;
        case ovCHAR_CLASS:
        case ovINT16_CLASS:
        case ovUINT16_CLASS:
            return 2;
        case ovSINGLE_CLASS:
        case ovINT32_CLASS:
        case ovUINT32_CLASS:
            return 4;
        case ovDOUBLE_CLASS:
        case ovINT64_CLASS:
        case ovUINT64_CLASS:
            return 8;
        default:
            return 0;
    }
}

ArrayPtr createArray(const ArraySpec& layout) {
    if (elementSize(layout.classId) == 0) {
        throw HostError("ovHost:unsupportedClass", "Arrays of this class cannot be created.");
    }
    ArrayPtr array(makeArray(layout.dimensions, layout.classId, layout.complex, layout.zeroFilled));
    if (layout.sparse) array->flags |= ovArray::kSparse;
    if (layout.storedIdAbove16) {
        // Stored ids above 16 stand for an ordinary class that the host resolves.
        array->storedClassId = ovLastTrivialClassId + 1 + layout.classId;
    }
    return array;
}

void reshapeArray(ovArray* array, const std::vector<uint64_t>& dimensions) {
    const std::vector<uint64_t> lengths = normalisedLengths(dimensions.data(), dimensions.size());
    const std::vector<uint64_t> current(array->dimensions, array->dimensions + array->numberOfDimensions);
    if (elementCount(lengths) != elementCount(current)) {
        throw std::invalid_argument("a reshape must keep the number of elements");
    }
    auto* stored = new (std::nothrow) uint64_t[lengths.size()];
    if (stored == nullptr) raiseOutOfMemory();
    std::copy(lengths.begin(), lengths.end(), stored);
    delete[] array->dimensions;
    array->dimensions = stored;
    array->numberOfDimensions = lengths.size();
}

size_t liveBlockCount() { return gLiveBlocks.load(); }
size_t liveArrayCount() { return gLiveArrays.load(); }

namespace detail {

void enterCall(CallFrame& frame) {
    frame.outer = tCurrentFrame;
    tCurrentFrame = &frame;
}

void leaveCall(CallFrame& frame) { tCurrentFrame = frame.outer; }

void releaseBlock(void* block) {
    if (!freeLargeBlock(block)) std::free(block);
    --gLiveBlocks;
}

void releaseArray(ovArray* array) { destroyArray(array); }

}  // namespace detail

}  // namespace standalone

using standalone::tCurrentFrame;

const uint64_t* ovArray_tag::get_dimensions() const { return dimensions; }

ovClassID ovArray_tag::_get_class_id_non_trivial() const {
    return static_cast<ovClassID>(resolvedClassId);
}

extern "C" {

size_t ovGetN(const ovArray* array) {
    size_t columns = 1;
    for (uint64_t d = 1; d < array->numberOfDimensions; ++d) columns *= array->dimensions[d];
    return columns;
}

size_t ovGetNumberOfElements(const ovArray* array) {
    size_t count = 1;
    for (uint64_t d = 0; d < array->numberOfDimensions; ++d) count *= array->dimensions[d];
    return count;
}

double ovGetScalar(const ovArray* array) {
    if (ovGetNumberOfElements(array) == 0) return 0.0;
    const void* data = array->realData;
    switch (array->_get_class_id_non_trivial()) {
        case ovLOGICAL_CLASS:
        case ovUINT8_CLASS: return *static_cast<const uint8_t*>(data);
        case ovINT8_CLASS: return *static_cast<const int8_t*>(data);
        case ovCHAR_CLASS:
        case ovUINT16_CLASS: return *static_cast<const uint16_t*>(data);
        case ovINT16_CLASS: return *static_cast<const int16_t*>(data);
        case ovUINT32_CLASS: return *static_cast<const uint32_t*>(data);
        case ovINT32_CLASS: return *static_cast<const int32_t*>(data);
        case ovUINT64_CLASS: return static_cast<double>(*static_cast<const uint64_t*>(data));
        case ovINT64_CLASS: return static_cast<double>(*static_cast<const int64_t*>(data));
        case ovSINGLE_CLASS: return *static_cast<const float*>(data);
        case ovDOUBLE_CLASS: return *static_cast<const double*>(data);
        default: return 0.0;
    }
}

ovArray* ovCreateUninitNumericArray(size_t numberOfDimensions, const size_t* dimensions,
                                    ovClassID classId, ovComplexity complexity) {
    if (!standalone::isNumericOrLogicalClass(classId)) {
        throw standalone::HostError("ovHost:unsupportedClass",
                                    "Numeric arrays of this class cannot be created.");
    }
    std::vector<uint64_t> lengths(dimensions, dimensions + numberOfDimensions);
    ovArray* array = standalone::makeArray(lengths, classId, complexity == ovCOMPLEX, false);
    if (tCurrentFrame != nullptr) tCurrentFrame->arrays.insert(array);
    return array;
}

// Large blocks (a module's index table for a long output, say) come from the
// block cache too, so that repeated calls do not fault in fresh pages.
void* ovMalloc(size_t byteCount) {
    void* block = byteCount >= standalone::kLargeBlockBytes ? standalone::detail::allocateLargeBlock(byteCount)
                                                            : nullptr;
    if (block == nullptr) block = std::malloc(byteCount == 0 ? 1 : byteCount);
    if (block == nullptr) standalone::raiseOutOfMemory();
    ++standalone::gLiveBlocks;
    if (tCurrentFrame != nullptr) tCurrentFrame->blocks.insert(block);
    return block;
}

void ovFree(void* block) {
    if (block == nullptr) return;
    if (tCurrentFrame != nullptr) tCurrentFrame->blocks.erase(block);
    standalone::detail::releaseBlock(block);
}

}  // extern "C"
