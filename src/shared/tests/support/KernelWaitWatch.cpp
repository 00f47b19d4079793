/*
 * Counts a module's calls to WaitForSingleObject and WaitForSingleObjectEx by pointing its imports
 * at the static Wait and WaitEx. These find the single live watch through gWatch and run Watched,
 * which asks the filter, counts each watched wait and wakes WaitForWaits. Watched may also stretch
 * a wait until the handle or mEnd is signalled. mInside counts the threads inside a replacement,
 * so the destructor can wait for them once it has restored the imports.
 */
#include "KernelWaitWatch.h"

#include <stdexcept>

namespace {

using WaitExFunction = DWORD(WINAPI*)(HANDLE, DWORD, BOOL);

// Shared by the replacements, which are plain functions. A slim lock and a
// Win32 condition variable: they wait without WaitForSingleObject, so the
// watch never meets its own replacements.
SRWLOCK gLock = SRWLOCK_INIT;
CONDITION_VARIABLE gChanged = CONDITION_VARIABLE_INIT;
KernelWaitWatch* gWatch {nullptr};
// Marks the threads inside a replacement, whose further waits (the watch's
// own) go straight to the system. Win32 thread-local storage, as the
// compiler's thread_local may wait on its first use.
const DWORD gInside = TlsAlloc();

template <class Function>
Function SystemFunction(const char* name) {
  // Looks the function up in kernel32 directly, so these calls bypass the module's replaced import
  // slots.
  return reinterpret_cast<Function>(
    reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), name)));
}

const auto gWaitEx = SystemFunction<WaitExFunction>("WaitForSingleObjectEx");

class Exclusive {
 public:
  Exclusive() {
    AcquireSRWLockExclusive(&gLock);
  }
  ~Exclusive() {
    ReleaseSRWLockExclusive(&gLock);
  }
  Exclusive(const Exclusive&) = delete;
  Exclusive& operator=(const Exclusive&) = delete;
};

}// namespace

KernelWaitWatch::KernelWaitWatch(HMODULE module, Filter filter, Timeouts timeouts)
  : mFilter(std::move(filter)), mTimeouts(timeouts) {
  mEnd = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!mEnd) {
    throw std::runtime_error("CreateEventW failed");
  }
  {
    const Exclusive lock;
    // A second watch closes its event and throws, while the first stays registered.
    if (gWatch) {
      CloseHandle(mEnd);
      throw std::logic_error("one KernelWaitWatch at a time");
    }
    gWatch = this;
  }
  mWait.emplace(module, "WaitForSingleObject", reinterpret_cast<void*>(&Wait));
  mWaitEx.emplace(module, "WaitForSingleObjectEx", reinterpret_cast<void*>(&WaitEx));
}

KernelWaitWatch::~KernelWaitWatch() {
  // Restores the imports first so no new thread enters. Then mEnd ends the stretched waits, and
  // the loop waits for mInside to reach zero before gWatch is cleared.
  mWaitEx.reset();
  mWait.reset();
  SetEvent(mEnd);
  {
    const Exclusive lock;
    while (mInside > 0) {
      SleepConditionVariableSRW(&gChanged, &gLock, INFINITE, 0);
    }
    gWatch = nullptr;
  }
  CloseHandle(mEnd);
}

bool KernelWaitWatch::WaitForWaits(uint64_t count, std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  const Exclusive lock;
  // Each pass sleeps only for the time left before the deadline, and each wake from Watched
  // rechecks the count.
  while (mWaits < count) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      return false;
    }
    SleepConditionVariableSRW(&gChanged, &gLock, static_cast<DWORD>(left.count()), 0);
  }
  return true;
}

DWORD WINAPI KernelWaitWatch::Wait(HANDLE handle, DWORD timeoutMs) {
  return WaitEx(handle, timeoutMs, FALSE);
}

DWORD WINAPI KernelWaitWatch::WaitEx(HANDLE handle, DWORD timeoutMs, BOOL alertable) {
  // A thread that is already inside a replacement goes straight to the system.
  if (TlsGetValue(gInside)) {
    return gWaitEx(handle, timeoutMs, alertable);
  }
  TlsSetValue(gInside, reinterpret_cast<void*>(1));
  KernelWaitWatch* watch {};
  {
    const Exclusive lock;
    watch = gWatch;
    if (watch) {
      // The count is raised under the same lock the destructor holds to clear gWatch, so a watch
      // found here is not ended before this thread leaves it.
      ++watch->mInside;
    }
  }
  const auto result
    = watch ? watch->Watched(handle, timeoutMs, alertable) : gWaitEx(handle, timeoutMs, alertable);
  TlsSetValue(gInside, nullptr);
  return result;
}

DWORD KernelWaitWatch::Watched(HANDLE handle, DWORD timeoutMs, BOOL alertable) {
  const bool watched = mFilter(handle, timeoutMs);
  if (watched) {
    const Exclusive lock;
    ++mWaits;
    WakeAllConditionVariable(&gChanged);
  }
  DWORD result {};
  // Only finite, nonzero time-outs are stretched. With Endless, a watched 100 ms wait has no time
  // limit and waits on both the handle and mEnd; a signal on mEnd is reported as WAIT_TIMEOUT.
  if (watched && mTimeouts == Timeouts::Endless && timeoutMs != INFINITE && timeoutMs != 0) {
    const HANDLE handles[] {handle, mEnd};
    result = WaitForMultipleObjectsEx(2, handles, FALSE, INFINITE, alertable);
    if (result == WAIT_OBJECT_0 + 1) {
      result = WAIT_TIMEOUT;
    }
  } else {
    result = gWaitEx(handle, timeoutMs, alertable);
  }
  const Exclusive lock;
  --mInside;
  WakeAllConditionVariable(&gChanged);
  return result;
}
