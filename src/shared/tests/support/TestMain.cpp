#include <gmock/gmock.h>

#include <cstdio>
#include <cstdlib>

#include "ChildProcess.h"

int main(int argc, char** argv) {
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
  return RUN_ALL_TESTS();
}
