#pragma once

// The layer lives in every OpenXR game: no exception of its own may reach
// the game. Each entry point that can throw runs behind this barrier, which
// turns an exception into one Error line and XR_ERROR_RUNTIME_FAILURE.

#include <openxr/openxr.h>

// Logs the exception being handled as one that left the named OpenXR
// function. Call it from a catch block; it never throws, even when the line
// cannot be written.
void LogCurrentException(const char* functionName) noexcept;

template <class Implementation>
XrResult ExceptionBarrier(
  const char* functionName,
  Implementation&& implementation) noexcept {
  try {
    return implementation();
  } catch (...) {
    LogCurrentException(functionName);
  }
  return XR_ERROR_RUNTIME_FAILURE;
}
