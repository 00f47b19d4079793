/*
 * Polls `done`, doing one slice of CEF's message loop work and then waiting up to 5 ms for window
 * messages, until it holds or the deadline passes.
 */
#include "CefRunUntil.h"

#include <windows.h>

#include <include/cef_app.h>

bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) {
      return false;
    }
    CefDoMessageLoopWork();
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
  }
  return true;
}
