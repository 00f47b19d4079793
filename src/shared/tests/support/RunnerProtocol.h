#pragma once

// What programs that the Wine runner (cmake/wine-run.sh) starts do for it.

#include <windows.h>

#include <cstdio>
#include <cstdlib>

// The runner starts a program again when it failed before getting here;
// this mark tells the runner that it did get here.
inline void MarkProgramStarted() {
  if (const char* mark = std::getenv("CORVANE_TEST_STARTED")) {
    if (auto file = std::fopen(mark, "w")) {
      std::fclose(file);
    }
  }
}

// Ends the program once its results are out. On a loaded machine Wine's
// graphics libraries now and then never finish tearing down at exit, and
// nothing looks at that teardown: end without it.
[[noreturn]] inline void EndProgram(int exitCode) {
  std::fflush(nullptr);
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(exitCode));
  std::abort();
}
