// The entry point of corvane_vr.exe. CEF starts the program again for its
// sub-processes, recognised by "--type=" on the command line; otherwise it
// is the host.

#include <windows.h>

#include <TraceLoggingProvider.h>
#include <include/cef_app.h>
#include <include/cef_sandbox_win.h>

#include <string_view>

#include "CorvaneCefSubprocess.h"
#include "RunMainProcess.h"
#include "dprint.h"

TRACELOGGING_DEFINE_PROVIDER(
  gTraceProvider,
  "CorvaneVR.corvanevr_exe",
  (0xa11f6796, 0x4d49, 0x5045, 0x4d, 0xb9, 0x8a, 0x41, 0xb0, 0x82, 0xcf, 0x3b));

namespace {

// A plain substring test on the raw line, as CEF puts the switch there.
bool IsCefSubprocess(std::wstring_view commandLine) {
  return commandLine.find(L"--type=") != std::wstring_view::npos;
}

int RunSubprocess(const CefMainArgs& mainArgs, void* sandboxInfo) {
  const CefRefPtr<CorvaneCefSubprocess> app {new CorvaneCefSubprocess};
  return CefExecuteProcess(mainArgs, app, sandboxInfo);
}

// The main road opens the log once its command line tells what it does.
int RunHost(const CefMainArgs& mainArgs, void* sandboxInfo) {
  TraceLoggingRegister(gTraceProvider);
  const auto exitCode = RunMainProcess(mainArgs, sandboxInfo);
  CloseLogFile();
  TraceLoggingUnregister(gTraceProvider);
  return exitCode;
}

}// namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  const CefScopedSandboxInfo sandbox;
  const CefMainArgs mainArgs {instance};
  if (IsCefSubprocess(GetCommandLineW())) {
    return RunSubprocess(mainArgs, sandbox.sandbox_info());
  }
  return RunHost(mainArgs, sandbox.sandbox_info());
}
