// Fuzz target: turns its bytes into one call of the module through the
// standalone host and checks the outcome against a model of the module's
// contract written independently of the module.
//
// Every call must end in exactly the outcome the model predicts: an output of
// the right class, shape and complexity whose samples equal the plain in-order
// reference bit for bit, or the refusal (identifier and message) of the first
// rule the inputs break. A call whose output the host cannot hold must be
// refused by the host's own allocation error. Whatever the outcome, the host's
// accounting must show nothing left behind but the output. Any other outcome
// aborts, so that libFuzzer keeps the input.
//
// Byte layout (a missing byte reads as 0, and 0 always means the common case):
//   count byte    >= 0xF0: input count (b & 15) % 7, else 4
//   outputs byte  >= 0xF0: output count (b & 3) - 1, else 1
//   then four arrays, in the order dim, image, weights, indices; each is
//     flags byte    bit 0 sparse, bit 1 complex, bit 2 stored id above 16,
//                   bit 3 (indices only) own lengths; without it the indices
//                   take the weights' lengths
//     class byte    index into kClasses (0 = double)
//     rank byte     number of lengths that follow, b % 6 (0 gives 1 x 1)
//     lengths       one byte each: < 0xE0 gives b % 18, < 0xF0 kMediumLengths,
//                   else kHugeLengths
//     contents      real part, then imaginary part, element by element
//                   (see decodeImageSample, decodeWeight, decodeIndex, decodeDim)
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <tbb/global_control.h>

#include "error_ids.h"
#include "host_arrays.h"
#include "reference_resize.h"

// An allocation that fails must come back as a null, which the host raises
// as outOfMemory, not end the run.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

namespace {

using namespace testing_support;
using resizedim::Refusal;

// No block this large can be mapped: it exceeds the user address space.
constexpr uint64_t kUnmappable = uint64_t{1} << 48;
constexpr uint64_t kHostMaxElements = uint64_t{1} << 56;
// Inputs and outputs beyond these are not made: they would only slow the run.
constexpr uint64_t kInputBudget = uint64_t{1} << 18;
constexpr uint64_t kOutputBudget = uint64_t{1} << 18;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

const ovClassID kClasses[] = {ovDOUBLE_CLASS, ovSINGLE_CLASS, ovINT8_CLASS,   ovUINT8_CLASS,
                              ovINT16_CLASS,  ovUINT16_CLASS, ovINT32_CLASS,  ovUINT32_CLASS,
                              ovLOGICAL_CLASS, ovINT64_CLASS, ovUINT64_CLASS, ovCHAR_CLASS};

// Around the kernels' blocks, vectors and strips.
const uint64_t kMediumLengths[] = {20, 31, 32, 33, 63, 64, 65, 100, 127, 128, 129, 255, 256, 257, 1000, 4099};

const uint64_t kHugeLengths[] = {uint64_t{1} << 16, uint64_t{1} << 20, uint64_t{1} << 31,
                                 uint64_t{1} << 32, (uint64_t{1} << 32) + 1, uint64_t{1} << 40,
                                 uint64_t{1} << 48, (uint64_t{1} << 56) - 1, uint64_t{1} << 56,
                                 (uint64_t{1} << 56) + 1, uint64_t{1} << 57, uint64_t{1} << 62,
                                 uint64_t{1} << 63, ~uint64_t{0} - 1, ~uint64_t{0}, 1};

// The decoded call, printed with a failure.
std::string gCall;

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "fuzz_module_call: %s\n  call: %s\n", what.c_str(), gCall.c_str());
    std::fflush(stderr);
    std::abort();
}

void check(bool condition, const std::string& what) {
    if (!condition) fail(what);
}

class ByteReader {
public:
    ByteReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    template <typename T>
    T raw() {
        uint8_t bytes[sizeof(T)];
        for (uint8_t& b : bytes) b = byte();
        T value;
        std::memcpy(&value, bytes, sizeof(T));
        return value;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

// ---- Contents ---------------------------------------------------------------

template <typename T>
T decodeImageSample(ByteReader& in) {
    const uint8_t s = in.byte();
    if (s == 0xFF) return in.raw<T>();
    if (s < 0xE0) return static_cast<T>(s);
    static const std::vector<T> special = [] {
        using L = std::numeric_limits<T>;
        std::vector<T> values = {L::lowest(), L::max(), static_cast<T>(L::lowest() + 1),
                                 static_cast<T>(L::max() - 1), static_cast<T>(-1), T(0), T(1)};
        if constexpr (std::is_floating_point_v<T>) {
            values.insert(values.end(), {L::quiet_NaN(), -L::quiet_NaN(), L::infinity(),
                                         -L::infinity(), T(-0.0), L::denorm_min(), L::min(),
                                         T(0.5), T(-2.5), T(16777217.0), T(1e-30)});
        }
        return values;
    }();
    return special[(s - 0xE0) % special.size()];
}

double decodeWeight(ByteReader& in) {
    const uint8_t s = in.byte();
    const uint8_t b = in.byte();
    if (s < 0xC0) return static_cast<int8_t>(b) / 32.0;
    static const double special[] = {kNaN, -kNaN, kInf, -kInf,
                                     std::numeric_limits<double>::max(),
                                     -std::numeric_limits<double>::max(), 1e300, 1e-300,
                                     std::numeric_limits<double>::denorm_min(), -0.0, 0.0, 1.0,
                                     0.5, 1e20, 3.4028235e38, -4294967296.0};
    const size_t n = sizeof special / sizeof special[0];
    if (s - 0xC0u == n) return in.raw<double>();
    return special[(s - 0xC0) % n];
}

// Index values around the valid range 1 <= v < length + 1 of the resized dimension.
double decodeIndex(ByteReader& in, uint64_t length) {
    const uint8_t s = in.byte();
    const uint8_t b = in.byte();
    const double l = static_cast<double>(length);
    if (s < 0xC0) {
        static const double fraction[] = {0.0, 0.5, 0.25, 0.999, 0.9999999999999999, 1e-9, 0.75, 0.125};
        return 1.0 + static_cast<double>(b % std::max<uint64_t>(length, 1)) + fraction[s % 8];
    }
    const double special[] = {0.0, -0.0, 0.5, 0.9999999999999999, -1.0, -0.5, kNaN, -kNaN, kInf,
                              -kInf, l + 1.0, l + 0.5, std::nextafter(l + 1.0, 0.0), l,
                              l + 0.999, 9007199254740992.0, 9223372036854775808.0,
                              18446744073709551616.0, 1.8446744073709550e19, 1e300, -1e300,
                              std::numeric_limits<double>::denorm_min(), 1.0, 2.0, -4294967295.0};
    const size_t n = sizeof special / sizeof special[0];
    if (s - 0xC0u == n) return in.raw<double>();
    return special[(s - 0xC0) % n];
}

double decodeDim(ByteReader& in) {
    const uint8_t s = in.byte();
    if (s < 0x80) return (s & 1) ? 2.0 : 1.0;
    static const double special[] = {0.0, -0.0, 0.5, 1.5, 1.9999999999999998, 2.0000000000000004,
                                     3.0, -1.0, kNaN, kInf, -kInf, 2147483648.0, -2147483649.0,
                                     4294967297.0, -4294967295.0, 1e300, 0.9999999999999999};
    const size_t n = sizeof special / sizeof special[0];
    if (s - 0x80u == n) return in.raw<double>();
    return special[(s - 0x80) % n];
}

// ---- Arrays -----------------------------------------------------------------

struct Input {
    ArraySpec layout;
    std::vector<uint64_t> lengths;  // as the array reports them
    uint64_t nonzeroProduct = 1;    // saturates above kHostMaxElements
    uint64_t count = 0;
    ArrayPtr array;
};

std::vector<uint64_t> normalised(std::vector<uint64_t> lengths) {
    while (lengths.size() < 2) lengths.push_back(1);
    while (lengths.size() > 2 && lengths.back() == 1) lengths.pop_back();
    return lengths;
}

// Product of the nonzero lengths, saturated at kHostMaxElements + 1.
uint64_t nonzeroProduct(const std::vector<uint64_t>& lengths) {
    unsigned __int128 product = 1;
    for (uint64_t length : lengths) {
        if (length == 0) continue;
        product *= length;
        if (product > kHostMaxElements) return kHostMaxElements + 1;
    }
    return static_cast<uint64_t>(product);
}

uint64_t elementCount(const std::vector<uint64_t>& lengths) {
    for (uint64_t length : lengths) {
        if (length == 0) return 0;
    }
    return nonzeroProduct(lengths);
}

void readHeader(ByteReader& in, Input& input, bool isIndices, const Input* weights) {
    const uint8_t flags = in.byte();
    input.layout.sparse = (flags & 1) != 0;
    input.layout.complex = (flags & 2) != 0;
    input.layout.storedIdAbove16 = (flags & 4) != 0;
    input.layout.classId = kClasses[in.byte() % (sizeof kClasses / sizeof kClasses[0])];
    const unsigned rank = in.byte() % 6;
    for (unsigned d = 0; d < rank; ++d) {
        const uint8_t b = in.byte();
        input.layout.dimensions.push_back(b < 0xE0 ? b % 18 : b < 0xF0 ? kMediumLengths[b - 0xE0] : kHugeLengths[b - 0xF0]);
    }
    if (isIndices && (flags & 8) == 0) input.layout.dimensions = weights->layout.dimensions;
    input.lengths = normalised(input.layout.dimensions);
    input.nonzeroProduct = nonzeroProduct(input.lengths);
    input.count = elementCount(input.lengths);
}

// Whether the array can be made within the budget. Arrays beyond the host's
// element limit must be refused by the host itself.
bool createWithinBudget(Input& input) {
    if (input.nonzeroProduct > kHostMaxElements) {
        try {
            (void)standalone::createArray(input.layout);
        } catch (const standalone::HostError& error) {
            check(error.identifier() == "ovHost:arrayTooLarge",
                  "createArray beyond the element limit raised " + error.identifier());
            return false;
        }
        fail("createArray made an array beyond the host's element limit");
    }
    const uint64_t bytes = input.count * standalone::elementSize(input.layout.classId);
    if (bytes > kInputBudget) return false;
    input.array = standalone::createArray(input.layout);
    check(input.array->get_number_of_dimensions() == input.lengths.size() &&
              std::equal(input.lengths.begin(), input.lengths.end(), input.array->get_dimensions()),
          "createArray reports other lengths than requested");
    return true;
}

template <typename T, typename Decode>
void fillParts(Input& input, Decode decode) {
    const int parts = input.array->get_imag_data() != nullptr ? 2 : 1;
    for (int part = 0; part < parts; ++part) {
        T* data = static_cast<T*>(part == 0 ? input.array->get_real_data() : input.array->get_imag_data());
        for (uint64_t e = 0; e < input.count; ++e) data[e] = decode();
    }
}

void fillImage(ByteReader& in, Input& image) {
    switch (image.layout.classId) {
        case ovDOUBLE_CLASS: return fillParts<double>(image, [&] { return decodeImageSample<double>(in); });
        case ovSINGLE_CLASS: return fillParts<float>(image, [&] { return decodeImageSample<float>(in); });
        case ovINT8_CLASS: return fillParts<int8_t>(image, [&] { return decodeImageSample<int8_t>(in); });
        case ovUINT8_CLASS: return fillParts<uint8_t>(image, [&] { return decodeImageSample<uint8_t>(in); });
        case ovINT16_CLASS: return fillParts<int16_t>(image, [&] { return decodeImageSample<int16_t>(in); });
        case ovUINT16_CLASS: return fillParts<uint16_t>(image, [&] { return decodeImageSample<uint16_t>(in); });
        case ovINT32_CLASS: return fillParts<int32_t>(image, [&] { return decodeImageSample<int32_t>(in); });
        case ovUINT32_CLASS: return fillParts<uint32_t>(image, [&] { return decodeImageSample<uint32_t>(in); });
        case ovLOGICAL_CLASS: return fillParts<uint8_t>(image, [&] { return uint8_t(in.byte() & 1); });
        default: return;  // refused whatever the contents
    }
}

// ---- The model of the contract ----------------------------------------------

enum class Outcome { Accepted, Refused, HostRefused, Skip };

struct Expectation {
    Outcome outcome = Outcome::Accepted;
    const Refusal* refusal = nullptr;      // Refused
    std::string hostIdentifier;            // HostRefused
    ovClassID outputClass = ovUNKNOWN_CLASS;
    std::vector<uint64_t> outputLengths;
    bool complex = false;
    bool firstDim = true;
    uint64_t inRows = 0, inCols = 0, planes = 0, taps = 0, outLength = 0;
};

bool isAcceptedClass(ovClassID c) {
    return c == ovLOGICAL_CLASS || (c >= ovDOUBLE_CLASS && c <= ovUINT32_CLASS);
}

bool isNumericOrLogical(ovClassID c) { return c == ovLOGICAL_CLASS || (c >= ovDOUBLE_CLASS && c <= ovUINT64_CLASS); }

// Stored as a plain full double: a stored id above 16 is not double, even when it resolves to it.
bool isPlainFullDouble(const Input& input) {
    return input.layout.classId == ovDOUBLE_CLASS && !input.layout.storedIdAbove16 && !input.layout.sparse;
}

// 1 <= v < length + 1, evaluated exactly (long double holds every 64-bit integer).
bool indexInRange(double v, uint64_t length) {
    if (!(v >= 1.0)) return false;
    return static_cast<long double>(std::floor(v)) <= static_cast<long double>(length);
}

Expectation expect(int inputCount, const Input& dim, const Input& image, const Input& weights,
                   const Input& indices) {
    Expectation e;
    auto refuse = [&e](const Refusal& r) {
        e.outcome = Outcome::Refused;
        e.refusal = &r;
        return e;
    };
    if (inputCount != 4) return refuse(resizedim::kWrongInputCount);
    if (!isNumericOrLogical(image.layout.classId) || image.layout.sparse) return refuse(resizedim::kInvalidImage);
    if (image.lengths.size() > 3) return refuse(resizedim::kTooManyDims);
    if (!isPlainFullDouble(weights) || weights.lengths.size() != 2) return refuse(resizedim::kBadWeights);
    if (!isPlainFullDouble(indices)) return refuse(resizedim::kBadIndices);
    if (indices.lengths != weights.lengths) return refuse(resizedim::kSizeMismatch);
    if (!isPlainFullDouble(dim)) return refuse(resizedim::kInvalidDim);

    const double dimValue = dim.count == 0 ? 0.0 : static_cast<const double*>(dim.array->get_real_data())[0];
    e.firstDim = dimValue >= 1.0 && dimValue < 2.0;  // truncates to 1
    e.inRows = image.lengths[0];
    e.inCols = image.lengths[1];
    e.planes = image.lengths.size() == 3 ? image.lengths[2] : 1;
    e.taps = weights.lengths[0];
    e.outLength = weights.lengths[1];
    e.outputClass = image.layout.classId == ovLOGICAL_CLASS ? ovUINT8_CLASS : image.layout.classId;
    e.complex = image.layout.complex;
    e.outputLengths = normalised(e.firstDim ? std::vector<uint64_t>{e.outLength, e.inCols, e.planes}
                                            : std::vector<uint64_t>{e.inRows, e.outLength, e.planes});

    // The output is made before the indices are read and the class is dispatched.
    const uint64_t outNonzero = nonzeroProduct(e.outputLengths);
    if (outNonzero > kHostMaxElements) {
        e.outcome = Outcome::HostRefused;
        e.hostIdentifier = "ovHost:arrayTooLarge";
        return e;
    }
    const uint64_t outBytes = elementCount(e.outputLengths) * standalone::elementSize(e.outputClass);
    if (outBytes >= kUnmappable) {
        e.outcome = Outcome::HostRefused;
        e.hostIdentifier = "ovHost:outOfMemory";
        return e;
    }
    if (outBytes > kOutputBudget) {
        e.outcome = Outcome::Skip;
        return e;
    }

    const uint64_t length = e.firstDim ? e.inRows : e.inCols;
    const auto* idx = static_cast<const double*>(indices.array->get_real_data());
    for (uint64_t k = 0; k < indices.count; ++k) {
        if (!indexInRange(idx[k], length)) return refuse(resizedim::kIndexOutOfRange);
    }
    if (!isAcceptedClass(image.layout.classId)) return refuse(resizedim::kInvalidInputClass);
    return e;
}

// ---- Checking an accepted call ------------------------------------------------

template <typename T>
void checkSamples(const Expectation& e, const Input& image, const Input& weights,
                  const Input& indices, const ovArray* output) {
    const auto* w = static_cast<const double*>(weights.array->get_real_data());
    const auto* x = static_cast<const double*>(indices.array->get_real_data());
    const std::vector<double> weightValues(w, w + weights.count);
    const std::vector<double> indexValues(x, x + indices.count);
    const int parts = e.complex ? 2 : 1;
    for (int part = 0; part < parts; ++part) {
        const void* in = part == 0 ? image.array->get_real_data() : image.array->get_imag_data();
        const void* out = part == 0 ? output->get_real_data() : output->get_imag_data();
        std::vector<T> input(image.count);
        if (image.count != 0) std::memcpy(input.data(), in, image.count * sizeof(T));
        const std::vector<T> expected = referenceResize(input, e.inRows, e.inCols, e.planes, weightValues,
                                                        indexValues, e.taps, e.outLength, e.firstDim);
        check(expected.empty() || std::memcmp(expected.data(), out, expected.size() * sizeof(T)) == 0,
              std::string(part == 0 ? "real" : "imaginary") + " samples differ from the in-order reference");
    }
}

void checkAccepted(const Expectation& e, const Input& image, const Input& weights,
                   const Input& indices, const ovArray* output) {
    check(output != nullptr, "accepted call left the first output slot empty");
    check(output->get_stored_class_id() == e.outputClass, "output has the wrong class");
    check(output->is_numeric_or_logical() && !output->is_sparse(), "output is not a full numeric array");
    check((output->get_imag_data() != nullptr) == e.complex, "output complexity differs from the image's");
    check(lengthsOf(output) == e.outputLengths, "output has the wrong lengths");
    // The reference loops over every plane even when a plane is empty.
    if (elementCount(e.outputLengths) == 0) return;
    switch (e.outputClass) {
        case ovDOUBLE_CLASS: return checkSamples<double>(e, image, weights, indices, output);
        case ovSINGLE_CLASS: return checkSamples<float>(e, image, weights, indices, output);
        case ovINT8_CLASS: return checkSamples<signed char>(e, image, weights, indices, output);
        case ovUINT8_CLASS: return checkSamples<unsigned char>(e, image, weights, indices, output);
        case ovINT16_CLASS: return checkSamples<short>(e, image, weights, indices, output);
        case ovUINT16_CLASS: return checkSamples<unsigned short>(e, image, weights, indices, output);
        case ovINT32_CLASS: return checkSamples<int>(e, image, weights, indices, output);
        case ovUINT32_CLASS: return checkSamples<unsigned int>(e, image, weights, indices, output);
        default: fail("accepted call of a class the module refuses");
    }
}

std::string describe(const char* role, const Input& input) {
    std::string text = std::string(role) + " class " + std::to_string(input.layout.classId) + " [";
    for (size_t d = 0; d < input.lengths.size(); ++d) {
        text += (d ? "x" : "") + std::to_string(input.lengths[d]);
    }
    text += "]";
    if (input.layout.sparse) text += " sparse";
    if (input.layout.complex) text += " complex";
    if (input.layout.storedIdAbove16) text += " id>16";
    if (input.array && input.layout.classId == ovDOUBLE_CLASS && input.count <= 16) {
        const auto* v = static_cast<const double*>(input.array->get_real_data());
        text += " {";
        for (uint64_t e = 0; e < input.count; ++e) text += (e ? " " : "") + std::to_string(v[e]);
        text += "}";
    }
    return text + "; ";
}

std::string describe(const CallResult& r) {
    return r.ok ? std::string("accepted") : r.identifier + " (" + r.message + ")";
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    (void)testing_support::module();  // load once, outside the timed runs
    // A few workers split the work as many would; more only spin between the
    // small calls of the fuzzer.
    static tbb::global_control workers(tbb::global_control::max_allowed_parallelism, 3);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ByteReader in(data, size);
    const uint8_t countByte = in.byte();
    const int inputCount = countByte >= 0xF0 ? (countByte & 15) % 7 : 4;
    const uint8_t outputByte = in.byte();
    const int outputCount = outputByte >= 0xF0 ? (outputByte & 3) - 1 : 1;

    Input dim, image, weights, indices;
    readHeader(in, dim, false, nullptr);
    if (!createWithinBudget(dim)) return 0;
    if (dim.layout.classId == ovDOUBLE_CLASS) fillParts<double>(dim, [&] { return decodeDim(in); });

    readHeader(in, image, false, nullptr);
    if (!createWithinBudget(image)) return 0;
    fillImage(in, image);

    readHeader(in, weights, false, nullptr);
    if (!createWithinBudget(weights)) return 0;
    if (weights.layout.classId == ovDOUBLE_CLASS) fillParts<double>(weights, [&] { return decodeWeight(in); });

    readHeader(in, indices, true, &weights);
    if (!createWithinBudget(indices)) return 0;
    const bool dimIsDouble = dim.layout.classId == ovDOUBLE_CLASS && dim.count != 0;
    const double dimValue = dimIsDouble ? static_cast<const double*>(dim.array->get_real_data())[0] : 0.0;
    const uint64_t length = (dimValue >= 1.0 && dimValue < 2.0) ? image.lengths[0] : image.lengths[1];
    if (indices.layout.classId == ovDOUBLE_CLASS) {
        fillParts<double>(indices, [&] { return decodeIndex(in, length); });
    }

    gCall = "inputs " + std::to_string(inputCount) + ", outputs " + std::to_string(outputCount) + "; " +
            describe("dim", dim) + describe("image", image) + describe("weights", weights) +
            describe("indices", indices);
    static const bool trace = std::getenv("FUZZ_MODULE_CALL_TRACE") != nullptr;
    if (trace) std::fprintf(stderr, "call: %s\n", gCall.c_str());
    const Expectation e = expect(inputCount, dim, image, weights, indices);
    if (e.outcome == Outcome::Skip) return 0;

    // With a wrong count the slots hold nulls: the count alone must decide.
    std::vector<const ovArray*> inputs;
    if (inputCount == 4) {
        inputs = {image.array.get(), weights.array.get(), indices.array.get(), dim.array.get()};
    } else {
        inputs.assign(static_cast<size_t>(inputCount), nullptr);
    }

    const size_t blocksBefore = standalone::liveBlockCount();
    const size_t arraysBefore = standalone::liveArrayCount();
    {
        CallResult r = standalone::callModule(module().entryPoint(), outputCount, inputs);
        switch (e.outcome) {
            case Outcome::Accepted:
                check(r.ok, "valid call refused: " + describe(r));
                check(r.outputs.size() == static_cast<size_t>(std::max(outputCount, 1)),
                      "wrong number of output slots");
                for (size_t s = 1; s < r.outputs.size(); ++s) check(!r.outputs[s], "module filled slot beyond the first");
                check(r.unreleasedBlocks == 0 && r.unreleasedArrays == 0,
                      "accepted call left host blocks or arrays behind");
                check(standalone::liveArrayCount() == arraysBefore + 1, "accepted call holds other arrays than its output");
                checkAccepted(e, image, weights, indices, r.outputs[0].get());
                break;
            case Outcome::Refused:
                check(!r.ok && r.identifier == e.refusal->identifier,
                      std::string("expected ") + e.refusal->identifier + ", got " + describe(r));
                check(r.message == e.refusal->message, "refusal " + r.identifier + " has the wrong message");
                check(r.outputs.empty(), "refused call returned outputs");
                break;
            case Outcome::HostRefused:
                check(!r.ok && r.identifier == e.hostIdentifier,
                      "expected host refusal " + e.hostIdentifier + ", got " + describe(r));
                break;
            case Outcome::Skip:
                break;
        }
        if (trace) std::fprintf(stderr, "outcome: %s\n", describe(r).c_str());
        if (!r.ok) check(standalone::liveArrayCount() == arraysBefore, "refused call left an array behind");
        check(standalone::liveBlockCount() == blocksBefore, "call left an ovMalloc block behind");
    }
    check(standalone::liveArrayCount() == arraysBefore, "releasing the output did not reclaim it");
    return 0;
}
