// The program of the tests through CEF with real pages. CEF starts it again
// as the pages' render process, where it runs the host's render-process
// bridge as the host's entry does; otherwise it runs the tests.

#include <windows.h>

#include <gtest/gtest.h>

#include <include/cef_app.h>

#include <cstdlib>
#include <string_view>

#include "CorvaneCefSubprocess.h"
#include "PagesCefHarness.h"
#include "TestProgram.h"
#include "dprint.h"

namespace {

class CefEnvironment : public testing::Environment {
 public:
  void TearDown() override {
    StopCef();
  }
};

}// namespace

int main(int argc, char** argv) {
  if (std::wstring_view {GetCommandLineW()}.find(L"--type=") != std::wstring_view::npos) {
    // The host's render process logs to the debugger only; the tests read
    // what it logs from a file.
    if (const auto log = _wgetenv(RendererLogVariable)) {
      OpenLogFile(LogLevel::Verbose, log);
    }
    const CefRefPtr<CorvaneCefSubprocess> app {new CorvaneCefSubprocess};
    return CefExecuteProcess(CefMainArgs {GetModuleHandleW(nullptr)}, app, nullptr);
  }
  testing::AddGlobalTestEnvironment(new CefEnvironment);
  return RunTestProgram(argc, argv);
}
