/*
 * Debugs a program on a thread of its own and lets test code watch and pause it from other
 * threads. The constructor starts that thread, which creates the program and publishes the start
 * under mMutex. Debug then pumps events, and Receive records each debug string and may hold it.
 * The public methods read or change the shared state under the same mutex and wake one another
 * through mChanged. A held string leaves its event unanswered, so the program stays stopped until
 * Release; Kill and the destructor release it before terminating.
 */
#include "DebuggedProcess.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <utility>

#include "ChildProcess.h"

namespace {

// Copies the string's bytes out of the program, keeps only what was read, converts wide text as
// AsDebuggerText does and cuts the result at the first zero.
std::string ReadDebugString(HANDLE process, const OUTPUT_DEBUG_STRING_INFO& info) {
  const size_t characterSize = info.fUnicode ? sizeof(wchar_t) : 1;
  std::string bytes(info.nDebugStringLength * characterSize, '\0');
  SIZE_T read {};
  ReadProcessMemory(
    process, info.lpDebugStringData, bytes.data(), bytes.size(), &read);
  bytes.resize(read);
  if (info.fUnicode) {
    std::wstring text(bytes.size() / sizeof(wchar_t), L'\0');
    memcpy(text.data(), bytes.data(), text.size() * sizeof(wchar_t));
    bytes = AsDebuggerText(text);
  }
  // Up to the terminating zero.
  bytes.resize(strnlen(bytes.data(), bytes.size()));
  return bytes;
}

}// namespace

DebuggedProcess::DebuggedProcess(
  const std::wstring& image,
  std::wstring commandLine,
  std::string holdAt)
  : mHoldAt(std::move(holdAt)) {
  // Only the thread that starts a program receives its debug events.
  mDebugger = std::thread {[this, image, commandLine = std::move(commandLine)]() mutable {
    Debug(image, std::move(commandLine));
  }};
  std::unique_lock lock {mMutex};
  // The debugger thread sets one of the two. On a start failure that thread is joined here before
  // throwing, so no thread outlives the object.
  mChanged.wait(lock, [this] { return mStarted || mStartError != 0; });
  if (!mStarted) {
    lock.unlock();
    mDebugger.join();
    throw std::runtime_error("CreateProcessW failed");
  }
}

DebuggedProcess::~DebuggedProcess() {
  {
    const std::lock_guard lock {mMutex};
    // Clearing the hold text here means no later string can start a hold while the program is
    // being killed.
    mHoldAt.clear();
  }
  Kill();
  // The thread is joined before the handle is closed, because the debugger thread reads the
  // program's memory through that same handle.
  mDebugger.join();
  CloseHandle(mProcess.hProcess);
}

void DebuggedProcess::Debug(const std::wstring& image, std::wstring commandLine) {
  STARTUPINFOW startup {.cb = sizeof(STARTUPINFOW)};
  PROCESS_INFORMATION process {};
  const bool started = CreateStartedProcess(image, commandLine, FALSE, DEBUG_ONLY_THIS_PROCESS, startup, process);
  {
    const std::lock_guard lock {mMutex};
    if (started) {
      CloseHandle(process.hThread);
      // Only the process handle is kept; the thread handle is closed here.
      process.hThread = nullptr;
      mProcess = process;
      mStarted = true;
    } else {
      mStartError = GetLastError();
    }
  }
  // Wakes the constructor, which waits for mStarted or mStartError.
  mChanged.notify_all();
  if (!started) {
    return;
  }

  // The program's exit is always reported, killed or not.
  for (;;) {
    DEBUG_EVENT event {};
    // A failed wait ends the thread without an exit event.
    if (!WaitForDebugEvent(&event, INFINITE)) {
      return;
    }
    DWORD status = DBG_CONTINUE;
    switch (event.dwDebugEventCode) {
      case CREATE_PROCESS_DEBUG_EVENT:
        if (event.u.CreateProcessInfo.hFile) {
          CloseHandle(event.u.CreateProcessInfo.hFile);
        }
        break;
      case LOAD_DLL_DEBUG_EVENT:
        if (event.u.LoadDll.hFile) {
          CloseHandle(event.u.LoadDll.hFile);
        }
        break;
      case OUTPUT_DEBUG_STRING_EVENT:
        // This call may block until Release, which leaves the event unanswered and the program
        // stopped.
        Receive(event.dwThreadId, ReadDebugString(process.hProcess, event.u.DebugString));
        break;
      case EXCEPTION_DEBUG_EVENT:
        // The loader's breakpoint is the debugger's to swallow; every other
        // exception goes back to the program's own handlers.
        if (
          event.u.Exception.ExceptionRecord.ExceptionCode != EXCEPTION_BREAKPOINT) {
          status = DBG_EXCEPTION_NOT_HANDLED;
        }
        break;
      default:
        break;
    }
    ContinueDebugEvent(event.dwProcessId, event.dwThreadId, status);
    // The program only ends once this last event has been continued.
    if (event.dwDebugEventCode == EXIT_PROCESS_DEBUG_EVENT) {
      return;
    }
  }
}

void DebuggedProcess::Receive(DWORD threadId, std::string text) {
  std::unique_lock lock {mMutex};
  // The hold text is matched as a substring and then cleared, so only the first matching string is
  // held.
  const bool hold = !mHoldAt.empty() && text.find(mHoldAt) != std::string::npos;
  // The string is recorded before the hold takes effect, so WaitForDebugString sees it while the
  // program stands still.
  mDebugStrings.push_back(std::move(text));
  if (hold) {
    mHoldAt.clear();
    mHeldThread = threadId;
  }
  mChanged.notify_all();
  // For a string that is not held, mHeldThread is already 0 and this returns at once. For a held
  // string it waits until Release sets mHeldThread to 0.
  mChanged.wait(lock, [this] { return mHeldThread == 0; });
}

DWORD DebuggedProcess::Wait(DWORD milliseconds) {
  // A time-out and a failed wait both give STILL_ACTIVE.
  if (WaitForSingleObject(mProcess.hProcess, milliseconds) != WAIT_OBJECT_0) {
    return STILL_ACTIVE;
  }
  DWORD exitCode {};
  GetExitCodeProcess(mProcess.hProcess, &exitCode);
  return exitCode;
}

void DebuggedProcess::Kill() {
  // Its end is a debug event too, which a hold would keep waiting.
  Release();
  // The program is terminated only while it still runs, so an ended program keeps its own exit
  // code.
  if (WaitForSingleObject(mProcess.hProcess, 0) == WAIT_TIMEOUT) {
    TerminateProcess(mProcess.hProcess, 0xDEAD);
    WaitForSingleObject(mProcess.hProcess, INFINITE);
  }
}

std::vector<std::string> DebuggedProcess::DebugStrings() const {
  const std::lock_guard lock {mMutex};
  return mDebugStrings;
}

bool DebuggedProcess::WaitForDebugString(const std::string& text, DWORD milliseconds) {
  std::unique_lock lock {mMutex};
  // Checks every string received so far, so a string that arrived before this call returns true at
  // once. It returns false only when no string contains the text by the time-out.
  return mChanged.wait_for(lock, std::chrono::milliseconds(milliseconds), [&] {
    return std::ranges::any_of(
      mDebugStrings, [&](const std::string& line) { return line.find(text) != std::string::npos; });
  });
}

void DebuggedProcess::HoldAt(std::string text) {
  const std::lock_guard lock {mMutex};
  mHoldAt = std::move(text);
}

DWORD DebuggedProcess::WaitForHold(DWORD milliseconds) {
  std::unique_lock lock {mMutex};
  // Returns mHeldThread whether or not the wait timed out, which is 0 when no hold came.
  mChanged.wait_for(
    lock, std::chrono::milliseconds(milliseconds), [this] { return mHeldThread != 0; });
  return mHeldThread;
}

DWORD DebuggedProcess::HeldThread() const {
  const std::lock_guard lock {mMutex};
  return mHeldThread;
}

void DebuggedProcess::Release() {
  {
    const std::lock_guard lock {mMutex};
    mHeldThread = 0;
  }
  // Wakes Receive on the debugger thread, which then continues the held event.
  mChanged.notify_all();
}

DebuggedChildResult RunDebuggedChild(
  const char* name,
  const std::vector<std::wstring>& args,
  DWORD timeoutMilliseconds) {
  const auto image = TestProgramPath();
  // The child is killed, if it still runs, when `child` goes out of scope.
  DebuggedProcess child {image, TestChildCommandLine(image, name, args)};
  DebuggedChildResult result;
  result.mExitCode = child.Wait(timeoutMilliseconds);
  // After the kill, the result keeps STILL_ACTIVE as its exit code.
  if (result.mExitCode == STILL_ACTIVE) {
    // Too slow: killed, with whatever it wrote so far.
    child.Kill();
  }
  result.mDebugStrings = child.DebugStrings();
  return result;
}

// Converts as the debugger does: in the ANSI code page, sized by a first call, with no terminating
// zero. Empty text returns early, because a zero length fails.
std::string AsDebuggerText(const std::wstring& text) {
  if (text.empty()) {
    return {};
  }
  const auto length = static_cast<int>(text.size());
  const int size = WideCharToMultiByte(
    CP_ACP, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
  std::string result(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(
    CP_ACP, 0, text.data(), length, result.data(), size, nullptr, nullptr);
  return result;
}
