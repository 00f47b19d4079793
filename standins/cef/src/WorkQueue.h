#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace cef_standin {

// A thread that runs jobs one after the other, in the order they were
// posted. The browser process drives Chromium from it, so that waiting
// for Chromium never holds up the UI thread.
class WorkQueue {
 public:
  using Job = std::function<void()>;

  WorkQueue();
  WorkQueue(const WorkQueue&) = delete;
  WorkQueue& operator=(const WorkQueue&) = delete;
  // Runs the jobs already posted, then ends the thread.
  ~WorkQueue();

  void Post(Job job);
  // True when no job is queued or running.
  bool IsIdle();

 private:
  void Run();

  std::mutex mMutex;
  std::condition_variable mChanged;
  std::deque<Job> mJobs;
  bool mRunning {false};
  bool mStop {false};
  std::thread mThread;
};

}// namespace cef_standin
