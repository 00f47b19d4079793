/*
 * Turns an XrResult into its enumerator name, using switch cases generated from the reflection
 * list, or else into its decimal number.
 */
#include "XrResultName.h"

#include <openxr/openxr_reflection.h>

std::string XrResultName(XrResult result) {
  switch (result) {
#define CORVANE_RESULT_NAME(name, value) \
  case name: \
    return #name;
    XR_LIST_ENUM_XrResult(CORVANE_RESULT_NAME)
#undef CORVANE_RESULT_NAME
    default:
      return std::to_string(result);
  }
}
