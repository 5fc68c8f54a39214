// Finding and loading the resizeDim module for the resizedim command line.
#ifndef RESIZEDIM_TOOLS_CLI_MODULE_LOCATION_H
#define RESIZEDIM_TOOLS_CLI_MODULE_LOCATION_H

#include <string>

#include "orv.h"

namespace cli {

// Where the module is: $RESIZEDIM_MODULE when set; otherwise the first of
// resizeDim.so next to this program and ../lib/resizeDim.so relative to it
// (the layout of both the build tree and an install). Throws
// std::runtime_error naming the places tried.
std::string modulePath();

// Loads the module once per process and keeps it loaded (its thread pool's
// workers outlive a call); returns its entry point. Throws std::runtime_error.
orvFunctionType loadModule();

}  // namespace cli

#endif
