#include <gmock/gmock.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "ChildProcess.h"
#include "TestProgram.h"

int RunTestProgram(int argc, char** argv) {
  // The test runner starts a program again when it failed before getting
  // here; this mark tells the runner that it did get here.
  if (const char* mark = std::getenv("CORVANE_TEST_STARTED")) {
    if (auto file = std::fopen(mark, "w")) {
      std::fclose(file);
    }
  }
  int exitCode = 0;
  if (RunTestChildIfRequested(argc, argv, &exitCode)) {
    return exitCode;
  }
  testing::InitGoogleMock(&argc, argv);
  const auto result = RUN_ALL_TESTS();
  // The results are out. On a loaded machine Wine's graphics libraries now
  // and then never finish tearing down at exit, and no test looks at that
  // teardown: end without it.
  std::fflush(nullptr);
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(result));
  return result;
}
