/*
 * Starts child processes for cross-process tests, either this test program with a switch naming a
 * body registered by CORVANE_TEST_CHILD, or another program. Registrations fill a map during
 * static initialisation, and RunTestChildIfRequested looks the switch's name up there and runs
 * that body with the arguments that follow. Start creates each process suspended, puts it in one
 * shared job that kills its members when the job closes, and only then resumes it. TestSignal lets
 * parent and child share a named event.
 */
#include "ChildProcess.h"

#include <shellapi.h>

#include <map>
#include <stdexcept>
#include <string>

namespace {

// A function-local static, so registrations made by static objects in other files find the map
// constructed, whatever order the files are initialised in.
std::map<std::string, TestChildBody>& Registry() {
  static std::map<std::string, TestChildBody> registry;
  return registry;
}

constexpr char ChildSwitch[] = "--corvane-test-child=";

// Children end with the test program: one that outlived a crashed parent
// would keep the test's output open and the test run waiting for ever.
HANDLE ChildJob() {
  // Made once, on first use, and never closed here: the handle lives until the test program ends,
  // and closing it then kills every child still in the job.
  static const HANDLE job = [] {
    const auto job = CreateJobObjectW(nullptr, nullptr);
    if (!job) {
      throw std::runtime_error("CreateJobObjectW failed");
    }
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits {};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!SetInformationJobObject(
          job, JobObjectExtendedLimitInformation, &limits, sizeof(limits))) {
      throw std::runtime_error("SetInformationJobObject failed");
    }
    return job;
  }();
  return job;
}

// Example: a"b becomes "a\"b", with the outer quotes added.
std::wstring QuoteArgument(const std::wstring& arg) {
  std::wstring quoted {L'"'};
  for (const auto c: arg) {
    if (c == L'"') {
      quoted += L'\\';
    }
    quoted += c;
  }
  quoted += L'"';
  return quoted;
}

void AppendArguments(std::wstring& commandLine, const std::vector<std::wstring>& args) {
  for (const auto& arg: args) {
    commandLine += L' ';
    commandLine += QuoteArgument(arg);
  }
}

}// namespace

TestChildRegistration::TestChildRegistration(
  const char* name,
  TestChildBody body) {
  Registry().emplace(name, body);
}

bool RunTestChildIfRequested(int argc, char** argv, int* exitCode) {
  if (argc < 2) {
    return false;
  }
  const std::string first {argv[1]};
  if (!first.starts_with(ChildSwitch)) {
    return false;
  }
  // sizeof counts the terminating zero, hence the - 1; "--corvane-test-child=HoldBlock" yields
  // "HoldBlock".
  const auto name = first.substr(sizeof(ChildSwitch) - 1);
  const auto it = Registry().find(name);
  if (it == Registry().end()) {
    *exitCode = 125;
    return true;
  }
  int wideArgc {};
  // argv holds narrow strings, so the wide arguments are parsed again from the command line; index
  // 2 skips the program and the switch.
  auto wideArgv = CommandLineToArgvW(GetCommandLineW(), &wideArgc);
  std::vector<std::wstring> args;
  for (int i = 2; i < wideArgc; ++i) {
    args.emplace_back(wideArgv[i]);
  }
  LocalFree(wideArgv);
  *exitCode = it->second(args);
  return true;
}

std::wstring TestProgramPath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    // When the path does not fit, the returned length equals the buffer size, so the buffer is
    // doubled (260, then 520) and the call repeated.
    const auto length = GetModuleFileNameW(
      nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

std::wstring ProgramCommandLine(const std::wstring& image, const std::vector<std::wstring>& args) {
  auto commandLine = QuoteArgument(image);
  AppendArguments(commandLine, args);
  return commandLine;
}

std::wstring TestChildCommandLine(
  const std::wstring& image,
  const char* name,
  const std::vector<std::wstring>& args) {
  std::wstring commandLine = QuoteArgument(image) + L" --corvane-test-child=";
  // Each char is widened as it stands, which keeps ASCII names intact.
  for (const char* c = name; *c; ++c) {
    commandLine += static_cast<wchar_t>(*c);
  }
  AppendArguments(commandLine, args);
  return commandLine;
}

ChildProcess::ChildProcess(
  const char* name,
  const std::vector<std::wstring>& args,
  const std::wstring& imagePath) {
  // An empty imagePath means the running test program itself.
  const auto image = imagePath.empty() ? TestProgramPath() : imagePath;
  Start(image, TestChildCommandLine(image, name, args), nullptr, nullptr);
}

ChildProcess::ChildProcess(
  const std::filesystem::path& program,
  const std::vector<std::wstring>& args,
  HANDLE standardOutput,
  HANDLE standardError) {
  Start(program.native(), ProgramCommandLine(program.native(), args), standardOutput, standardError);
}

BOOL CreateStartedProcess(
  const std::wstring& image,
  const std::wstring& commandLine,
  BOOL inheritHandles,
  DWORD flags,
  STARTUPINFOW& startup,
  PROCESS_INFORMATION& process) {
  for (int attempt = 1;; ++attempt) {
    // CreateProcessW may write into the command line.
    std::wstring line = commandLine;
    if (CreateProcessW(image.c_str(), line.data(), nullptr, nullptr, inheritHandles, flags, nullptr, nullptr, &startup, &process)) {
      return TRUE;
    }
    // Only ERROR_INTERNAL_ERROR is retried, for at most three tries in all; any other failure
    // returns FALSE at once, with the last error left set.
    if (GetLastError() != ERROR_INTERNAL_ERROR || attempt == 3) {
      return FALSE;
    }
  }
}

void ChildProcess::Start(
  const std::wstring& image,
  std::wstring commandLine,
  HANDLE standardOutput,
  HANDLE standardError) {
  STARTUPINFOW startup {.cb = sizeof(STARTUPINFOW)};
  // Handles are inherited only when redirecting, because STARTF_USESTDHANDLES passes handles that
  // the child must inherit.
  const bool redirect = standardOutput || standardError;
  if (redirect) {
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = standardOutput;
    startup.hStdError = standardError;
  }
  if (!CreateStartedProcess(image, commandLine, redirect, CREATE_SUSPENDED, startup, mProcess)) {
    throw std::runtime_error("CreateProcessW failed");
  }
  // In the job before it runs, so that nothing it starts escapes the job.
  if (!AssignProcessToJobObject(ChildJob(), mProcess.hProcess)) {
    // A constructor that throws runs no destructor, so the suspended child is ended and both
    // handles are closed here.
    TerminateProcess(mProcess.hProcess, 0xDEAD);
    CloseHandle(mProcess.hThread);
    CloseHandle(mProcess.hProcess);
    throw std::runtime_error("AssignProcessToJobObject failed");
  }
  ResumeThread(mProcess.hThread);
  CloseHandle(mProcess.hThread);
  // Nulled so that only hProcess is left to close later.
  mProcess.hThread = nullptr;
}

ChildProcess::~ChildProcess() {
  if (mProcess.hProcess) {
    // Killed and waited for before the handle closes, so the child is gone once the object is.
    Kill();
    CloseHandle(mProcess.hProcess);
  }
}

DWORD ChildProcess::Wait(DWORD milliseconds) {
  if (WaitForSingleObject(mProcess.hProcess, milliseconds) != WAIT_OBJECT_0) {
    // A time-out or a failed wait both report STILL_ACTIVE.
    return STILL_ACTIVE;
  }
  DWORD exitCode {};
  GetExitCodeProcess(mProcess.hProcess, &exitCode);
  return exitCode;
}

void ChildProcess::Kill() {
  // Only a process that is still running is terminated; the infinite wait means it has ended when
  // Kill returns.
  if (WaitForSingleObject(mProcess.hProcess, 0) == WAIT_TIMEOUT) {
    TerminateProcess(mProcess.hProcess, 0xDEAD);
    WaitForSingleObject(mProcess.hProcess, INFINITE);
  }
}

TestSignal::TestSignal(const std::wstring& name)
  : mEvent(CreateEventW(nullptr, TRUE, FALSE, name.c_str())) {
  if (!mEvent) {
    throw std::runtime_error("CreateEventW failed");
  }
}

TestSignal::~TestSignal() {
  CloseHandle(mEvent);
}

void TestSignal::Set() {
  SetEvent(mEvent);
}

bool TestSignal::Wait(DWORD milliseconds) {
  // True only when the event is set within the time; a time-out or a failed wait gives false.
  return WaitForSingleObject(mEvent, milliseconds) == WAIT_OBJECT_0;
}
