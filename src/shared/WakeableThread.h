#pragma once

// A thread that its owner stops by raising a flag and signalling an event
// the thread waits on, then joining it. std::jthread's stop callbacks are
// not used for this: with this toolchain's C++ library their wake-up can be
// lost, and the owner's join then never returns.

#include <windows.h>

#include <wil/resource.h>

#include <atomic>
#include <functional>
#include <thread>

class WakeableThread {
 public:
  WakeableThread() = default;
  // Stops the thread.
  ~WakeableThread();
  WakeableThread(const WakeableThread&) = delete;
  WakeableThread& operator=(const WakeableThread&) = delete;

  // Runs `body` on a new thread; throws when the event or the thread cannot
  // be made. The thread must not be running.
  void Start(std::function<void(const WakeableThread&)> body);
  // Asks the thread to stop, wakes it and waits for it to end. Does nothing
  // when no thread runs; never call it from the thread itself.
  void Stop() noexcept;

  // For the thread: whether its owner asked it to stop.
  bool StopRequested() const noexcept {
    return mStopRequested.load();
  }
  // For the thread: signalled once a stop is asked for, and from then on;
  // wait on it with the thread's other handles.
  HANDLE WakeEvent() const noexcept {
    return mWake.get();
  }
  // For the thread: waits up to `milliseconds`; true when a stop was asked
  // for.
  bool WaitForStop(DWORD milliseconds) const noexcept;

 private:
  wil::unique_event mWake;
  std::atomic<bool> mStopRequested {false};
  std::thread mThread;
};
