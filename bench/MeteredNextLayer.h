#pragma once

// A runtime as the layer's next layer (the fake runtime unless another is
// set), with every function that the layer calls through its dispatch
// table metered as Boundary::NextLayer.

#include <openxr/openxr.h>

#include <span>

#include "MeteredFunction.h"

namespace MeteredNextLayer {

// The runtime's lookup, whose functions GetInstanceProcAddr meters.
void SetRuntime(PFN_xrGetInstanceProcAddr runtime);

XrResult XRAPI_CALL
GetInstanceProcAddr(XrInstance instance, const char* name, PFN_xrVoidFunction* function);

// Indexed as the meter counts them.
std::span<const MeteredFunction> Functions();

}// namespace MeteredNextLayer
