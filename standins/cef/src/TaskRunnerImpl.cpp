/*
 * Implements CEF task posting over one process-wide message loop. SetProcessLoop stores the loop
 * under a mutex, and ProcessLoop hands out a shared_ptr copy, so a poster keeps the loop alive
 * even if it is cleared meanwhile. The global CEF functions reach the loop only when the requested
 * thread id matches the loop's. TaskRunnerImpl wraps one loop and runs each CefTask through Wrap.
 */
#include "TaskRunnerImpl.h"

#include <mutex>

namespace cef_standin {

namespace {

std::mutex gLoopMutex;
std::shared_ptr<MessageLoop> gLoop;

std::shared_ptr<MessageLoop> LoopFor(CefThreadId threadId) {
  auto loop = ProcessLoop();
  // Any other thread id yields null, e.g. TID_IO in a process whose loop is TID_UI, so posting
  // there fails.
  return loop && loop->ThreadId() == threadId ? loop : nullptr;
}

MessageLoop::Task Wrap(CefRefPtr<CefTask> task) {
  // The lambda keeps a reference to the task until the lambda itself is destroyed.
  return [task = std::move(task)] { task->Execute(); };
}

}// namespace

void SetProcessLoop(std::shared_ptr<MessageLoop> loop) {
  std::lock_guard lock(gLoopMutex);
  gLoop = std::move(loop);
}

std::shared_ptr<MessageLoop> ProcessLoop() {
  std::lock_guard lock(gLoopMutex);
  return gLoop;
}

bool PostToProcessLoop(MessageLoop::Task task, std::chrono::milliseconds delay) {
  auto loop = ProcessLoop();
  return loop && loop->Post(std::move(task), delay);
}

TaskRunnerImpl::TaskRunnerImpl(std::shared_ptr<MessageLoop> loop)
  : mLoop(std::move(loop)) {
}

bool TaskRunnerImpl::IsSame(CefRefPtr<CefTaskRunner> that) {
  auto* other = dynamic_cast<TaskRunnerImpl*>(that.get());
  // Runners are compared by loop, so two runners from separate GetForCurrentThread calls count as
  // the same; a runner of another class never does.
  return other && other->mLoop == mLoop;
}

bool TaskRunnerImpl::BelongsToCurrentThread() {
  return mLoop->RunsTasksOnCurrentThread();
}

bool TaskRunnerImpl::BelongsToThread(CefThreadId threadId) {
  return mLoop->ThreadId() == threadId;
}

bool TaskRunnerImpl::PostTask(CefRefPtr<CefTask> task) {
  return task && mLoop->Post(Wrap(std::move(task)));
}

bool TaskRunnerImpl::PostDelayedTask(CefRefPtr<CefTask> task, int64_t delay_ms) {
  // Negative delays are clamped, e.g. -50 becomes 0 ms.
  return task &&
    mLoop->Post(Wrap(std::move(task)), std::chrono::milliseconds(std::max<int64_t>(delay_ms, 0)));
}

}// namespace cef_standin

using cef_standin::LoopFor;

CefRefPtr<CefTaskRunner> CefTaskRunner::GetForCurrentThread() {
  auto loop = cef_standin::ProcessLoop();
  if (!loop || !loop->RunsTasksOnCurrentThread()) {
    return nullptr;
  }
  return new cef_standin::TaskRunnerImpl(std::move(loop));
}

CefRefPtr<CefTaskRunner> CefTaskRunner::GetForThread(CefThreadId threadId) {
  auto loop = LoopFor(threadId);
  return loop ? new cef_standin::TaskRunnerImpl(std::move(loop)) : nullptr;
}

bool CefCurrentlyOn(CefThreadId threadId) {
  auto loop = LoopFor(threadId);
  return loop && loop->RunsTasksOnCurrentThread();
}

bool CefPostTask(CefThreadId threadId, CefRefPtr<CefTask> task) {
  auto loop = LoopFor(threadId);
  return loop && task && loop->Post(cef_standin::Wrap(std::move(task)));
}

bool CefPostDelayedTask(
  CefThreadId threadId, CefRefPtr<CefTask> task, int64_t delay_ms) {
  auto loop = LoopFor(threadId);
  return loop && task &&
    loop->Post(
      cef_standin::Wrap(std::move(task)),
      std::chrono::milliseconds(std::max<int64_t>(delay_ms, 0)));
}
