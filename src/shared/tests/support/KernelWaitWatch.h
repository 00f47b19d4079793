#pragma once

// Sees the kernel waits that a module's own code starts through its imports
// of WaitForSingleObject and WaitForSingleObjectEx, so that a test knows
// another thread has reached a wait before it checks that the thread has
// not gone past it. With endless time-outs, a watched wait that would time
// out waits on until its handle is signalled or the watch ends, so that
// only a real wake-up ends it. One watch at a time.

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

#include "ImportReplacement.h"

class KernelWaitWatch {
 public:
  // Which waits are watched, asked on the waiting thread.
  using Filter = std::function<bool(HANDLE handle, DWORD timeoutMs)>;
  enum class Timeouts { Kept, Endless };

  KernelWaitWatch(HMODULE module, Filter filter, Timeouts timeouts = Timeouts::Kept);
  KernelWaitWatch(const KernelWaitWatch&) = delete;
  KernelWaitWatch& operator=(const KernelWaitWatch&) = delete;
  // Puts the imports back, ends the endless waits as time-outs and waits
  // until no thread is inside a watched wait.
  ~KernelWaitWatch();

  // Waits until `count` watched waits have begun; false after the time-out.
  bool WaitForWaits(uint64_t count, std::chrono::milliseconds timeout = std::chrono::seconds(60)) const;

 private:
  static DWORD WINAPI Wait(HANDLE handle, DWORD timeoutMs);
  static DWORD WINAPI WaitEx(HANDLE handle, DWORD timeoutMs, BOOL alertable);
  DWORD Watched(HANDLE handle, DWORD timeoutMs, BOOL alertable);

  Filter mFilter;
  Timeouts mTimeouts;
  HANDLE mEnd {};
  uint64_t mWaits {0};
  int mInside {0};
  std::optional<ImportReplacement> mWait;
  std::optional<ImportReplacement> mWaitEx;
};
