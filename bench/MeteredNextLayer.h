#pragma once

// The fake runtime as the layer's next layer, with every function that the
// layer calls through its dispatch table metered as Boundary::NextLayer.

#include <openxr/openxr.h>

#include <span>

#include "MeteredFunction.h"

namespace MeteredNextLayer {

XrResult XRAPI_CALL
GetInstanceProcAddr(XrInstance instance, const char* name, PFN_xrVoidFunction* function);

// Indexed as the meter counts them.
std::span<const MeteredFunction> Functions();

}// namespace MeteredNextLayer
