#include "KeepAliveThread.h"

#include <windows.h>

KeepAliveThread::KeepAliveThread(TestHost& host) : mHost(host) {
  mStarted.create(wil::EventOptions::ManualReset);
  mThread = std::jthread([this](std::stop_token stop) { Run(stop); });
  mStarted.wait();
}

void KeepAliveThread::Pause() {
  std::lock_guard lock {mMutex};
  mStamping = false;
}

void KeepAliveThread::Resume() {
  std::lock_guard lock {mMutex};
  mHost.StampKeepAlive();
  mStamping = true;
}

void KeepAliveThread::Run(std::stop_token stop) {
  // The layer counts a host whose stamp is over a second old as gone: on a
  // loaded machine this thread must not be the one that waits.
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
  mHost.StampKeepAlive();
  mStarted.SetEvent();
  while (!stop.stop_requested()) {
    Sleep(10);
    std::lock_guard lock {mMutex};
    if (mStamping) {
      mHost.StampKeepAlive();
    }
  }
}
