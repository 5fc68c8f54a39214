/*
 * Puts a C boundary around the module host, the two-pass resize and the planner. Caller-described
 * arrays are wrapped without copying, passed to the C++ functions, and the results or the error
 * are stored in a heap-allocated outcome that the caller reads through accessors and then frees.
 * The calls that produce an outcome run inside one wrapper that turns exceptions into refusals, so
 * none crosses into C. A module has to be opened first; opened modules are kept in a process-wide
 * table and shared by later calls with the same path.
 */
#include "resizedim_c.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "resample_plan.h"
#include "standalone_host.h"
#include "two_pass_resize.h"

struct rd_module {
    standalone::Module loaded;
    explicit rd_module(const std::string& path) : loaded(path) {}
};

struct rd_outcome {
    int status = RD_OK;
    std::string identifier;
    std::string message;
    std::vector<standalone::ArrayPtr> results;
};

namespace {

// The range test relies on the numeric class ids being contiguous, from double (6) to uint64 (15).
// Logical (3) lies outside and is tested separately; char (4) is excluded.
bool isNumericOrLogical(int32_t classId) {
    return classId == ovLOGICAL_CLASS || (classId >= ovDOUBLE_CLASS && classId <= ovUINT64_CLASS);
}

// A host array header over caller-owned data, with the lengths normalised as
// the host normalises them. The module only reads its inputs, so the data is
// never copied.
class BorrowedArray {
public:
    // Brings the lengths to at least two and drops trailing ones: {7} becomes {7, 1}, {4, 5, 1, 1}
    // becomes {4, 5}, and {2, 1, 3} is unchanged. Null dims count as no lengths and give 1 x 1.
    explicit BorrowedArray(const rd_array& array)
        : lengths_(array.dims, array.dims + (array.dims != nullptr ? array.ndims : 0)) {
        while (lengths_.size() < 2) lengths_.push_back(1);
        while (lengths_.size() > 2 && lengths_.back() == 1) lengths_.pop_back();
        uint64_t count = 1;
        for (uint64_t length : lengths_) {
            // Tested by division before multiplying, since the product itself would wrap silently.
            // A zero length skips the test and makes the count 0.
            if (length != 0 && count > UINT64_MAX / length) throw std::invalid_argument("array lengths overflow");
            count *= length;
        }
        // An empty array may come without data, but the header still gets a non-null pointer. It
        // is static so that it outlives this object, and no element is read through it because the
        // count is 0.
        static const uint64_t kNoData = 0;
        const void* real = array.real;
        if (real == nullptr) {
            if (count != 0) throw std::invalid_argument("array without data");
            real = &kNoData;
        }
        header_.storedClassId = array.class_id;
        header_.resolvedClassId = array.class_id;
        header_.flags = isNumericOrLogical(array.class_id) ? ovArray::kNumericOrLogical : 0u;
        header_.numberOfDimensions = lengths_.size();
        // Points into lengths_, which is why the vector is left alone from here on and why copying
        // is deleted: a copied header would still refer to the first object's lengths.
        header_.dimensions = lengths_.data();
        header_.realData = const_cast<void*>(real);
        header_.imagData = const_cast<void*>(array.imag);
    }
    BorrowedArray(const BorrowedArray&) = delete;
    BorrowedArray& operator=(const BorrowedArray&) = delete;

    const ovArray* get() const { return &header_; }

private:
    std::vector<uint64_t> lengths_;
    ovArray header_{};
};

rd_outcome* refused(int status, std::string identifier, std::string message) {
    // Runs inside exception handlers, possibly after memory has run out, so the allocation must
    // not throw. The C caller then receives null instead of an outcome.
    auto* outcome = new (std::nothrow) rd_outcome;
    if (outcome == nullptr) return nullptr;
    outcome->status = status;
    outcome->identifier = std::move(identifier);
    outcome->message = std::move(message);
    return outcome;
}

// Runs body, which fills an outcome, and turns every exception into a refusal.
template <typename Body>
rd_outcome* guarded(Body&& body) {
    // The handlers go from specific to general, as std::exception placed first would catch the
    // types derived from it. If body throws after adding a result, the half-filled outcome is
    // destroyed and the refusal starts with no results.
    try {
        auto outcome = std::make_unique<rd_outcome>();
        body(*outcome);
        return outcome.release();
    } catch (const standalone::HostError& e) {
        return refused(RD_REFUSED, e.identifier(), e.message());
    } catch (const planner::PlanError& e) {
        return refused(RD_BAD_ARGUMENT, "resizedim:invalidPlan", e.what());
    } catch (const std::bad_alloc&) {
        return refused(RD_REFUSED, "resizedim:outOfMemory", "Out of memory.");
    } catch (const std::exception& e) {
        return refused(RD_BAD_ARGUMENT, "resizedim:invalidArgument", e.what());
    }
}

// Copies values.size() doubles into a new array, so values must hold exactly rows * cols entries,
// in column-major order.
standalone::ArrayPtr doubleArray(uint64_t rows, uint64_t cols, const std::vector<double>& values) {
    standalone::ArraySpec layout;
    layout.dimensions = {rows, cols};
    standalone::ArrayPtr array = standalone::createArray(layout);
    if (!values.empty()) std::memcpy(array->get_real_data(), values.data(), values.size() * sizeof(double));
    return array;
}

void requireArray(const rd_array* array, const char* name) {
    if (array == nullptr) throw std::invalid_argument(std::string(name) + " is missing");
}

// A two-pass resize (twopass::resize or resizeCOrder) of a described image.
template <typename Resize>
rd_outcome* twoPassResize(Resize resize, rd_module* module, const rd_array* image, uint64_t outRows,
                          uint64_t outCols, const char* kernel, int antialias) {
    return guarded([&](rd_outcome& outcome) {
        if (module == nullptr) throw std::invalid_argument("no module");
        requireArray(image, "image");
        // The wrapper lives on the stack until the resize returns, so the header and its lengths
        // outlast the call that reads them.
        const BorrowedArray a(*image);
        twopass::ResizeOptions options;
        options.kernel = planner::parseKernel(kernel != nullptr ? kernel : "");
        options.antialias = antialias != 0;
        outcome.results.push_back(resize(module->loaded.entryPoint(), a.get(), outRows, outCols, options));
    });
}

// One module call (twopass::callModule, or twopass::callCOrder for an
// image in C order) on described arrays.
template <typename Call>
rd_outcome* moduleCall(Call call, rd_module* module, const rd_array* image, const rd_array* weights,
                       const rd_array* indices, const rd_array* dim) {
    return guarded([&](rd_outcome& outcome) {
        if (module == nullptr) throw std::invalid_argument("no module");
        // Checked before the wrappers are built, because each of them is made by dereferencing its
        // pointer. The name tells the caller which argument was null.
        requireArray(image, "image");
        requireArray(weights, "weights");
        requireArray(indices, "indices");
        requireArray(dim, "dim");
        const BorrowedArray a(*image), w(*weights), i(*indices), d(*dim);
        outcome.results.push_back(call(module->loaded.entryPoint(), a.get(), w.get(), i.get(), d.get()));
    });
}

}  // namespace

extern "C" {

int rd_interface_version(void) { return RD_INTERFACE_VERSION; }

rd_module* rd_module_open(const char* path, char* error, size_t error_size) {
    static std::mutex mutex;
    static std::map<std::string, rd_module*> opened;
    auto fail = [&](const std::string& message) -> rd_module* {
        if (error != nullptr && error_size > 0) {
            // Leaves room for the terminating zero and cuts a longer message: with an error_size
            // of 8, "not found" arrives as "not fou".
            const size_t n = std::min(message.size(), error_size - 1);
            std::memcpy(error, message.data(), n);
            error[n] = '\0';
        }
        return nullptr;
    };
    if (path == nullptr) return fail("no module path");
    try {
        // Held while the module loads, so two threads opening the same path cannot load it twice.
        // The second one waits and gets the first one's pointer.
        std::lock_guard<std::mutex> lock(mutex);
        // Creates a null entry for a new path. If loading throws, the entry stays null and a later
        // call tries again. The key is the path as written, so two spellings of one file are
        // separate entries.
        rd_module*& slot = opened[path];
        // Kept loaded: the module's thread pool outlives each call.
        if (slot == nullptr) slot = new rd_module(path);
        return slot;
    } catch (const standalone::HostError& e) {
        return fail(e.message());
    } catch (const std::exception& e) {
        return fail(e.what());
    }
}

rd_outcome* rd_call(rd_module* module, const rd_array* image, const rd_array* weights,
                    const rd_array* indices, const rd_array* dim) {
    return moduleCall(twopass::callModule, module, image, weights, indices, dim);
}

rd_outcome* rd_call_c_order(rd_module* module, const rd_array* image, const rd_array* weights,
                            const rd_array* indices, const rd_array* dim) {
    return moduleCall(twopass::callCOrder, module, image, weights, indices, dim);
}

rd_outcome* rd_resize(rd_module* module, const rd_array* image, uint64_t out_rows, uint64_t out_cols,
                      const char* kernel, int antialias) {
    return twoPassResize(twopass::resize, module, image, out_rows, out_cols, kernel, antialias);
}

rd_outcome* rd_resize_c_order(rd_module* module, const rd_array* image, uint64_t out_rows, uint64_t out_cols,
                              const char* kernel, int antialias) {
    return twoPassResize(twopass::resizeCOrder, module, image, out_rows, out_cols, kernel, antialias);
}

rd_outcome* rd_plan(uint64_t in_length, uint64_t out_length, const char* kernel, int antialias,
                    double scale) {
    return guarded([&](rd_outcome& outcome) {
        const planner::Plan plan = planner::makePlan(
            in_length, out_length, planner::parseKernel(kernel != nullptr ? kernel : ""), antialias != 0, scale);
        // The order is part of the interface: weights first, then indices, both with one column
        // per output sample.
        outcome.results.push_back(doubleArray(plan.taps, plan.outLength, plan.weights));
        outcome.results.push_back(doubleArray(plan.taps, plan.outLength, plan.indices));
    });
}

uint64_t rd_output_length(uint64_t in_length, double scale) {
    try {
        return planner::outputLength(in_length, scale);
    } catch (const std::exception&) {
        // No outcome exists here to carry a message, so a refusal is reduced to 0, which cannot be
        // mistaken for a length of at least 1.
        return 0;
    }
}

// This and the next three accessors require a non-null outcome. The returned strings belong to it
// and stay valid until it is freed.
int rd_outcome_status(const rd_outcome* outcome) { return outcome->status; }
const char* rd_outcome_identifier(const rd_outcome* outcome) { return outcome->identifier.c_str(); }
const char* rd_outcome_message(const rd_outcome* outcome) { return outcome->message.c_str(); }
size_t rd_outcome_count(const rd_outcome* outcome) { return outcome->results.size(); }

int rd_outcome_result(const rd_outcome* outcome, size_t index, rd_array* result) {
    if (outcome == nullptr || result == nullptr || index >= outcome->results.size()) return 0;
    const ovArray* array = outcome->results[index].get();
    const int32_t stored = array->get_stored_class_id();
    // Ids beyond the trivial range do not give the class directly, so the array is asked to
    // resolve it.
    result->class_id = stored > ovLastTrivialClassId ? array->_get_class_id_non_trivial() : stored;
    result->ndims = array->get_number_of_dimensions();
    // Dims and data are handed out as pointers into the array held by the outcome, not as copies,
    // so the caller must take what it needs before rd_outcome_free.
    result->dims = array->get_dimensions();
    result->real = array->get_real_data();
    result->imag = array->get_imag_data();
    return 1;
}

// Releases the strings and the result arrays together. Null is accepted, as delete ignores it.
void rd_outcome_free(rd_outcome* outcome) { delete outcome; }

}  // extern "C"
