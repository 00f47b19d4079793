// CEF's sandbox library: this stand-in runs without a sandbox, so the
// information is a token that CefExecuteProcess and CefInitialize accept.
// Like the real library, it gives the program the two exports that
// Chromium's sandbox looks for in it.

#include "include/cef_sandbox_win.h"

namespace {
char gSandboxInfo;
}// namespace

extern "C" {

void* cef_sandbox_info_create(void) {
  return &gSandboxInfo;
}

void cef_sandbox_info_destroy(void*) {
}

__declspec(dllexport) void* GetHandleVerifier() {
  return nullptr;
}

__declspec(dllexport) bool IsSandboxedProcess() {
  return false;
}

}// extern "C"
