#ifndef RESIZEDIM_INTERFACE_DISPATCH_BY_CLASS_H
#define RESIZEDIM_INTERFACE_DISPATCH_BY_CLASS_H

#include "ov.h"
#include "resize_request.h"

namespace resizedim {

// Runs the request with the element type of the image's class; refuses every
// class that is not numeric (int64 and uint64 included) with invalidInputClass.
void dispatchByClass(ovClassID classId, const ResizeRequest& request);

}  // namespace resizedim

#endif
