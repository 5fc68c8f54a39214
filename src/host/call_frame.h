// Bookkeeping of the standalone host: what a module call obtained from the
// host, so that a refused call can be reclaimed and a finished one audited.
// Shared by the array library (which records) and the extension library
// (which opens and closes calls).
#ifndef RESIZEDIM_HOST_CALL_FRAME_H
#define RESIZEDIM_HOST_CALL_FRAME_H

#include <unordered_set>

#include "ov.h"

namespace standalone {
namespace detail {

struct CallFrame {
    std::unordered_set<void*> blocks;
    std::unordered_set<ovArray*> arrays;
    CallFrame* outer = nullptr;  // a module call made from inside another call
};

// Makes frame the calling thread's current frame; the previous one becomes its outer.
OV_API void enterCall(CallFrame& frame);
// Restores the thread's previous frame.
OV_API void leaveCall(CallFrame& frame);
// Frees a block or destroys an array that a frame recorded.
OV_API void releaseBlock(void* block);
OV_API void releaseArray(ovArray* array);

}  // namespace detail
}  // namespace standalone

#endif
