// The CEF test program: CEF starts it again as its render process, which
// takes CefExecuteProcess's road; otherwise it runs the tests.

#include <gtest/gtest.h>

#include <TestProgram.h>

#include "CefTestApp.h"

namespace {

class CefEnvironment : public testing::Environment {
 public:
  void TearDown() override {
    ShutdownCefIfInitialized();
  }
};

}// namespace

int main(int argc, char** argv) {
  CefRefPtr<TestRenderApp> app = new TestRenderApp;
  const int exitCode = CefExecuteProcess(CefMainArgs(GetModuleHandleW(nullptr)), app, nullptr);
  if (exitCode >= 0) {
    return exitCode;
  }
  testing::AddGlobalTestEnvironment(new CefEnvironment);
  return RunTestProgram(argc, argv);
}
