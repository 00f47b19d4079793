/*
 * Runs one thread's posted tasks and window messages from a single wait. Post queues immediate
 * tasks in a deque and delayed ones in a multimap keyed by due time, then signals an event.
 * RunUntil alternates RunDueTasks with MsgWaitForMultipleObjectsEx on that event and the thread's
 * input, then pumps messages. Quit and Shutdown set flags under the mutex that stop a batch
 * between tasks. The constructor records the calling thread as the loop's thread, so it must run
 * on that thread.
 */
#include "MessageLoop.h"

namespace cef_standin {

MessageLoop::MessageLoop(cef_thread_id_t threadId)
  : mThreadId(threadId), mOsThreadId(GetCurrentThreadId()) {
  // With EventOptions::None the event is auto-reset, so each wait consumes one signal.
  mWake.create(wil::EventOptions::None);
}

bool MessageLoop::RunsTasksOnCurrentThread() const {
  return GetCurrentThreadId() == mOsThreadId;
}

bool MessageLoop::Post(Task task, std::chrono::milliseconds delay) {
  {
    std::lock_guard lock(mMutex);
    if (mShutDown) {
      return false;
    }
    if (delay.count() > 0) {
      // multimap puts equal keys after existing ones, so delayed tasks with the same due time keep
      // the order they were posted.
      mDelayed.emplace(Clock::now() + delay, std::move(task));
    } else {
      mTasks.push_back(std::move(task));
    }
  }
  // Signaled after unlocking; a task queued between RunDueTasks and the wait still wakes that
  // wait.
  mWake.SetEvent();
  return true;
}

// Runs only the batch present on entry; tasks posted meanwhile wait for the next pass, so messages
// keep being pumped. Returns 0 when more tasks are queued and INFINITE when nothing is pending;
// otherwise it returns the milliseconds until the earliest delayed task, rounded up (2.3 ms gives
// 3).
DWORD MessageLoop::RunDueTasks() {
  std::deque<Task> due;
  {
    std::lock_guard lock(mMutex);
    const auto now = Clock::now();
    while (!mDelayed.empty() && mDelayed.begin()->first <= now) {
      mTasks.push_back(std::move(mDelayed.begin()->second));
      mDelayed.erase(mDelayed.begin());
    }
    due.swap(mTasks);
  }
  while (!due.empty()) {
    Task task = std::move(due.front());
    due.pop_front();
    // Runs without the lock, so a task may Post to this loop or Quit it.
    task();
    std::lock_guard lock(mMutex);
    // mQuit is left set here; Run clears it.
    if (mQuit || mShutDown) {
      // What was not run yet stays queued, in front of newer tasks.
      mTasks.insert(mTasks.begin(), std::make_move_iterator(due.begin()), std::make_move_iterator(due.end()));
      return 0;
    }
  }
  std::lock_guard lock(mMutex);
  if (!mTasks.empty()) {
    return 0;
  }
  if (mDelayed.empty()) {
    return INFINITE;
  }
  const auto wait = std::chrono::ceil<std::chrono::milliseconds>(
    mDelayed.begin()->first - Clock::now());
  return static_cast<DWORD>(std::max<int64_t>(wait.count(), 0));
}

void MessageLoop::PumpMessages() {
  MSG message {};
  // WM_QUIT stops the pumping and turns into Quit; messages behind it stay queued.
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      Quit();
      return;
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

void MessageLoop::Run() {
  // Takes a pending Quit and clears it, so each Quit ends one Run; Shutdown is never cleared and
  // ends every Run.
  RunUntil([this] {
    std::lock_guard lock(mMutex);
    if (mQuit) {
      mQuit = false;
      return true;
    }
    return mShutDown;
  }, std::chrono::milliseconds::max());
}

void MessageLoop::RunUntilIdle() {
  PumpMessages();
  RunDueTasks();
}

bool MessageLoop::RunUntil(
  const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  // milliseconds::max() means no deadline, which also avoids the overflow of adding it to now.
  const bool forever = timeout == std::chrono::milliseconds::max();
  const auto deadline = forever ? Clock::time_point::max() : Clock::now() + timeout;
  for (;;) {
    if (done()) {
      return true;
    }
    DWORD wait = RunDueTasks();
    if (done()) {
      return true;
    }
    if (!forever) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) {
        return false;
      }
      // Each wait lasts at most the time left, and never more than 60 seconds.
      wait = std::min<DWORD>(wait, static_cast<DWORD>(std::min<int64_t>(left.count(), 60'000)));
    }
    HANDLE wake = mWake.get();
    // Wakes on the event, on new input or messages, or at the time-out. The result is not checked
    // because each pass checks `done` and the queues again.
    MsgWaitForMultipleObjectsEx(1, &wake, wait, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    PumpMessages();
  }
}

void MessageLoop::Quit() {
  {
    std::lock_guard lock(mMutex);
    mQuit = true;
  }
  mWake.SetEvent();
}

bool MessageLoop::QuitRequested() {
  std::lock_guard lock(mMutex);
  return mQuit;
}

// From now on, Post returns false and Run ends. A batch that is running stops after its current
// task and puts the rest back in the queue.
void MessageLoop::Shutdown() {
  std::deque<Task> tasks;
  std::multimap<Clock::time_point, Task> delayed;
  {
    std::lock_guard lock(mMutex);
    mShutDown = true;
    tasks.swap(mTasks);
    delayed.swap(mDelayed);
  }
  mWake.SetEvent();
  // The dropped tasks release what they hold here, outside the lock.
}

}// namespace cef_standin
