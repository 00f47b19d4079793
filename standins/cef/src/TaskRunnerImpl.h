#pragma once

#include <memory>

#include "MessageLoop.h"
#include "include/cef_task.h"

namespace cef_standin {

// The process's one CEF thread with a task queue: TID_UI in the browser
// process, TID_RENDERER in a render process. Set by the entry points.
void SetProcessLoop(std::shared_ptr<MessageLoop> loop);
std::shared_ptr<MessageLoop> ProcessLoop();

// Posts a task to the process's CEF thread; false when there is none.
bool PostToProcessLoop(MessageLoop::Task task, std::chrono::milliseconds delay = {});

class TaskRunnerImpl : public CefTaskRunner {
 public:
  explicit TaskRunnerImpl(std::shared_ptr<MessageLoop> loop);

  bool IsSame(CefRefPtr<CefTaskRunner> that) override;
  bool BelongsToCurrentThread() override;
  bool BelongsToThread(CefThreadId threadId) override;
  bool PostTask(CefRefPtr<CefTask> task) override;
  bool PostDelayedTask(CefRefPtr<CefTask> task, int64_t delay_ms) override;

 private:
  const std::shared_ptr<MessageLoop> mLoop;

  IMPLEMENT_REFCOUNTING(TaskRunnerImpl);
};

}// namespace cef_standin
