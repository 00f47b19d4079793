/*
 * Runs a body on a std::thread that stops when its owner sets an atomic flag, signals an event and
 * joins it; the destructor does the same.
 */
#include "WakeableThread.h"

WakeableThread::~WakeableThread() {
  Stop();
}

void WakeableThread::Start(std::function<void(const WakeableThread&)> body) {
  // The event is manual-reset, so once Stop signals it, every later wait by the thread returns at
  // once.
  mWake.create(wil::EventOptions::ManualReset);
  mStopRequested = false;
  mThread = std::thread {[this, body = std::move(body)] { body(*this); }};
}

void WakeableThread::Stop() noexcept {
  if (!mThread.joinable()) {
    return;
  }
  // The flag first: a thread that wakes finds it set.
  mStopRequested = true;
  mWake.SetEvent();
  mThread.join();
}

bool WakeableThread::WaitForStop(DWORD milliseconds) const noexcept {
  return WaitForSingleObject(mWake.get(), milliseconds) == WAIT_OBJECT_0 || StopRequested();
}
