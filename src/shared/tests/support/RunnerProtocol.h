#pragma once

// What programs that the Wine runner (cmake/wine-run.sh) starts do for it:
// they leave a mark once running, and their exit code in it at the end.

#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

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
  // Under load Wine's server now and then kills a program that is already
  // on its way out, and the runner would see the kill instead of the
  // result: the mark carries the result too.
  if (const char* mark = std::getenv("CORVANE_TEST_STARTED")) {
    if (auto file = std::fopen(mark, "wb")) {
      std::fprintf(file, "exit %d\n", exitCode);
      std::fclose(file);
    }
  }
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(exitCode));
  std::abort();
}

// The whole main() of a program that the runner starts: `run` gets the
// program's arguments after its name, and its result is the exit code.
[[noreturn]] inline void RunProgram(int (*run)(const std::vector<std::wstring>& args)) {
  MarkProgramStarted();
  int argc {};
  const auto argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  const std::vector<std::wstring> args {argv + 1, argv + argc};
  LocalFree(argv);
  EndProgram(run(args));
}
