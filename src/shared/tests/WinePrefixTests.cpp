// The Wine prefix that the test runner makes: a program that crashes ends
// at once with its exception's code, so its test fails instead of waiting
// for its time limit.

#include <gmock/gmock.h>

#include <windows.h>

#include <wil/resource.h>

#include <thread>

#include "ChildProcess.h"

namespace {

using LockLoaderLock = LONG(NTAPI*)(ULONG flags, ULONG* state, ULONG_PTR* cookie);

// Crashes while another thread holds the loader lock, as a thread does
// while it ends.
CORVANE_TEST_CHILD(CrashWhileTheLoaderLockIsHeld) {
  const auto ntdll = GetModuleHandleW(L"ntdll.dll");
  const auto lockLoaderLock = reinterpret_cast<LockLoaderLock>(
    reinterpret_cast<void*>(GetProcAddress(ntdll, "LdrLockLoaderLock")));
  if (!lockLoaderLock) {
    return 1;
  }
  wil::unique_event held;
  held.create(wil::EventOptions::ManualReset);
  std::thread {[lockLoaderLock, &held] {
    ULONG_PTR cookie {};
    lockLoaderLock(0, nullptr, &cookie);
    held.SetEvent();
    Sleep(INFINITE);
  }}.detach();
  held.wait();
  RaiseException(EXCEPTION_ACCESS_VIOLATION, EXCEPTION_NONCONTINUABLE, 0, nullptr);
  return 2;
}

TEST(WinePrefixTest, CrashingProgramEndsAtOnceWithItsExceptionCode) {
  ChildProcess child {"CrashWhileTheLoaderLockIsHeld"};
  EXPECT_EQ(child.Wait(), static_cast<DWORD>(EXCEPTION_ACCESS_VIOLATION));
}

}// namespace
