/*
 * Fills each field of the table with one xrGetInstanceProcAddr lookup of the function whose name
 * the field carries, in list order.
 */
#include "OpenXRNext.h"

OpenXRNext::OpenXRNext(
  XrInstance instance,
  PFN_xrGetInstanceProcAddr getInstanceProcAddr) noexcept
  : xrGetInstanceProcAddr(getInstanceProcAddr) {
#define CORVANE_OPENXR_NEXT_LOOKUP(name) \
  xrGetInstanceProcAddr( \
    instance, #name, reinterpret_cast<PFN_xrVoidFunction*>(&this->name));
  CORVANE_OPENXR_NEXT_FUNCTIONS(CORVANE_OPENXR_NEXT_LOOKUP)
#undef CORVANE_OPENXR_NEXT_LOOKUP
}
