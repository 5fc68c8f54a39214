// The standalone host's extension library: loading a module, calling its
// entry point, and the error function that unwinds a refused call.
#include <algorithm>
#include <dlfcn.h>

#include "call_frame.h"
#include "standalone_host.h"

extern "C" void orvErrMsgIdAndTxt(const char* identifier, const char* message) {
    throw standalone::HostError(identifier != nullptr ? identifier : "",
                                message != nullptr ? message : "");
}

namespace standalone {

Module::Module(const std::string& path) {
    // RTLD_NODELETE: unloading a module would also unload the TBB it brought
    // in while TBB's worker threads are still running.
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (handle_ == nullptr) {
        const char* reason = dlerror();
        throw HostError("ovHost:moduleNotLoaded",
                        "Cannot load module " + path + ": " + (reason ? reason : "unknown error"));
    }
    entry_ = reinterpret_cast<orvFunctionType>(dlsym(handle_, "orvFunction"));
    if (entry_ == nullptr) {
        dlclose(handle_);
        throw HostError("ovHost:moduleNotLoaded", "Module " + path + " has no orvFunction.");
    }
}

Module::~Module() { dlclose(handle_); }

namespace {

// Opens a call frame for the calling thread and closes it on every path.
class CallScope {
public:
    CallScope() { detail::enterCall(frame_); }
    ~CallScope() {
        reclaimAll();
        detail::leaveCall(frame_);
    }
    CallScope(const CallScope&) = delete;
    CallScope& operator=(const CallScope&) = delete;

    detail::CallFrame& frame() { return frame_; }

    void reclaimAll() {
        for (void* block : frame_.blocks) detail::releaseBlock(block);
        for (ovArray* array : frame_.arrays) detail::releaseArray(array);
        frame_.blocks.clear();
        frame_.arrays.clear();
    }

private:
    detail::CallFrame frame_;
};

}  // namespace

CallResult callModule(orvFunctionType entry, int outputCount,
                      const std::vector<const ovArray*>& inputs) {
    CallResult result;
    std::vector<ovArray*> slots(static_cast<size_t>(std::max(outputCount, 1)), nullptr);
    std::vector<const ovArray*> inputSlots(inputs);
    CallScope scope;
    try {
        entry(outputCount, slots.data(), static_cast<int>(inputSlots.size()), inputSlots.data());
    } catch (const HostError& error) {
        result.identifier = error.identifier();
        result.message = error.message();
        return result;  // the scope reclaims the output array and every block
    }

    // The arrays in the slots now belong to the caller.
    detail::CallFrame& frame = scope.frame();
    for (ovArray* array : slots) {
        if (array != nullptr && frame.arrays.erase(array) == 1) {
            result.outputs.emplace_back(array);
        } else {
            result.outputs.emplace_back(nullptr);
        }
    }
    result.unreleasedBlocks = frame.blocks.size();
    result.unreleasedArrays = frame.arrays.size();
    result.ok = true;
    return result;
}

}  // namespace standalone
