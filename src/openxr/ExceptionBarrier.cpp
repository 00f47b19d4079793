#include "ExceptionBarrier.h"

#include <exception>

#include "dprint.h"

void LogCurrentException(const char* functionName) noexcept {
  try {
    try {
      throw;
    } catch (const std::exception& e) {
      DPrintError("Unhandled exception in `{}`: '{}", functionName, e.what());
    } catch (...) {
      DPrintError("Unrecognized exception in `{}`", functionName);
    }
  } catch (...) {
    // Out of memory even for the line: the caller's result still reports
    // the failure.
  }
}
