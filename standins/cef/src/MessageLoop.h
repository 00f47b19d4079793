#pragma once

#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include <wil/resource.h>

#include "include/internal/cef_types.h"

namespace cef_standin {

// The task queue of one of CEF's threads (TID_UI in the browser process,
// TID_RENDERER in a render process), which also pumps the thread's window
// messages. Tasks run in the order they were posted (delayed ones when
// due, in order of due time).
class MessageLoop {
 public:
  using Task = std::function<void()>;
  using Clock = std::chrono::steady_clock;

  explicit MessageLoop(cef_thread_id_t threadId);
  MessageLoop(const MessageLoop&) = delete;
  MessageLoop& operator=(const MessageLoop&) = delete;

  cef_thread_id_t ThreadId() const {
    return mThreadId;
  }
  bool RunsTasksOnCurrentThread() const;

  // From any thread. False once the loop was shut down.
  bool Post(Task task, std::chrono::milliseconds delay = {});

  // Runs until Quit (on the loop's thread).
  void Run();
  // Runs what is due without waiting.
  void RunUntilIdle();
  // Runs tasks and messages until `done` is true or the time-out passed;
  // returns `done()`. Used where the loop's thread waits for other threads
  // whose work posts tasks back to it.
  bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);
  void Quit();
  // Whether a Quit waits for Run to take it: a RunUntil that waits for
  // something else can end on it too.
  bool QuitRequested();
  // Drops every pending task and refuses new ones.
  void Shutdown();

 private:
  // Runs the due tasks; returns how long until the next delayed one.
  DWORD RunDueTasks();
  void PumpMessages();

  const cef_thread_id_t mThreadId;
  const DWORD mOsThreadId;
  wil::unique_event mWake;
  std::mutex mMutex;
  std::deque<Task> mTasks;
  std::multimap<Clock::time_point, Task> mDelayed;
  bool mQuit {false};
  bool mShutDown {false};
};

}// namespace cef_standin
