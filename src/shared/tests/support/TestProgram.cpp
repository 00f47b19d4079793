/*
 * Marks the program as started, then either runs a requested test child and returns its code, or
 * runs every gtest test and ends through EndProgram.
 */
#include <gmock/gmock.h>
#include <windows.h>

#include "ChildProcess.h"
#include "RunnerProtocol.h"
#include "TestProgram.h"

int RunTestProgram(int argc, char** argv) {
  MarkProgramStarted();
  int exitCode = 0;
  if (RunTestChildIfRequested(argc, argv, &exitCode)) {
    return exitCode;
  }
  testing::InitGoogleMock(&argc, argv);
  EndProgram(RUN_ALL_TESTS());
}
