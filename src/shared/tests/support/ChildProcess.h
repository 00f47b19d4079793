#pragma once

// Cross-process tests start the test program itself again as a child that
// runs one registered child body instead of the tests, or another program:
//
//   CORVANE_TEST_CHILD(HoldBlock) { ...; return 0; }
//   ChildProcess child {"HoldBlock", {L"arg"}};
//
// The child's body gets the arguments after its name. Other programs can be
// started the same way. Every child ends with the test program.

#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

using TestChildBody = int (*)(const std::vector<std::wstring>& args);

struct TestChildRegistration {
  TestChildRegistration(const char* name, TestChildBody body);
};

#define CORVANE_TEST_CHILD(name) \
  static int CorvaneTestChild_##name(const std::vector<std::wstring>& args); \
  static const TestChildRegistration CorvaneTestChildRegistration_##name { \
    #name, &CorvaneTestChild_##name}; \
  static int CorvaneTestChild_##name( \
    [[maybe_unused]] const std::vector<std::wstring>& args)

// Runs a registered child body if the command line asks for one; returns
// false when this process is to run the tests.
bool RunTestChildIfRequested(int argc, char** argv, int* exitCode);

// CreateProcessW, tried again when the new process died while it started:
// under Wine on a loaded machine a process now and then ends before it runs
// any code of its own, which CreateProcessW reports as an internal error.
BOOL CreateStartedProcess(
  const std::wstring& image,
  const std::wstring& commandLine,
  BOOL inheritHandles,
  DWORD flags,
  STARTUPINFOW& startup,
  PROCESS_INFORMATION& process);

// How long a parent waits for a child by default: a child starting under
// Wine on a loaded two-core machine takes many seconds.
inline constexpr DWORD ChildWaitMs = 60'000;

class ChildProcess {
 public:
  // Starts this test program as the named child. Optionally runs the child
  // from a copy of the program saved under another file name.
  ChildProcess(
    const char* name,
    const std::vector<std::wstring>& args = {},
    const std::wstring& imagePath = {});
  // Starts another program with these arguments. Its standard output and
  // error go to the given inheritable handles, when there are any.
  ChildProcess(
    const std::filesystem::path& program,
    const std::vector<std::wstring>& args,
    HANDLE standardOutput = nullptr,
    HANDLE standardError = nullptr);
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  // Kills the child if it still runs.
  ~ChildProcess();

  HANDLE Handle() const {
    return mProcess.hProcess;
  }
  DWORD Id() const {
    return mProcess.dwProcessId;
  }
  // Exit code, or STILL_ACTIVE when it did not end within the time-out.
  DWORD Wait(DWORD milliseconds = ChildWaitMs);
  void Kill();

 private:
  void Start(
    const std::wstring& image,
    std::wstring commandLine,
    HANDLE standardOutput,
    HANDLE standardError);

  PROCESS_INFORMATION mProcess {};
};

// The command line that starts the program `image` with these arguments.
std::wstring ProgramCommandLine(const std::wstring& image, const std::vector<std::wstring>& args);

// The command line that starts `image` as the named test child.
std::wstring TestChildCommandLine(
  const std::wstring& image,
  const char* name,
  const std::vector<std::wstring>& args);

// The full path of the running test program.
std::wstring TestProgramPath();

// A named event that a child sets to tell its parent it has reached a point.
class TestSignal {
 public:
  explicit TestSignal(const std::wstring& name);
  ~TestSignal();
  void Set();
  bool Wait(DWORD milliseconds = ChildWaitMs);

 private:
  HANDLE mEvent {};
};
