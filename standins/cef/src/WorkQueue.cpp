/*
 * Runs posted jobs on one worker thread in the order they were posted. The thread shares a
 * mutex-guarded deque, a running flag and a stop flag with callers, and Post and the destructor
 * wake it through the condition variable.
 */
#include "WorkQueue.h"

#include "Log.h"

namespace cef_standin {

WorkQueue::WorkQueue() : mThread([this] { Run(); }) {
}

WorkQueue::~WorkQueue() {
  {
    std::lock_guard lock(mMutex);
    mStop = true;
  }
  mChanged.notify_all();
  mThread.join();
}

void WorkQueue::Post(Job job) {
  {
    std::lock_guard lock(mMutex);
    mJobs.push_back(std::move(job));
  }
  mChanged.notify_all();
}

bool WorkQueue::IsIdle() {
  std::lock_guard lock(mMutex);
  return mJobs.empty() && !mRunning;
}

void WorkQueue::Run() {
  std::unique_lock lock(mMutex);
  for (;;) {
    mChanged.wait(lock, [this] { return mStop || !mJobs.empty(); });
    // The queue is empty here only after a stop request, so jobs still pending run first.
    if (mJobs.empty()) {
      return;
    }
    Job job = std::move(mJobs.front());
    mJobs.pop_front();
    mRunning = true;
    // Unlocked while the job runs so Post and IsIdle do not wait on it; mRunning keeps IsIdle
    // false meanwhile.
    lock.unlock();
    try {
      job();
    } catch (const std::exception& error) {
      log::Error("{}", error.what());
    }
    // Destroys the job's captures before the lock is retaken and mRunning is cleared.
    job = nullptr;
    lock.lock();
    mRunning = false;
  }
}

}// namespace cef_standin
