#pragma once

#include <windows.h>

#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include <wil/resource.h>

#include "Json.h"

namespace cef_standin {

// The stand-in's own channel between the browser process and its render
// process: JSON messages over a named pipe, each preceded by its length. A
// reader thread hands each message to the handler in order, and calls the
// close handler once when the other side is gone.
class ProcessChannel {
 public:
  using MessageHandler = std::function<void(JsonValue&& message)>;
  using CloseHandler = std::function<void()>;

  // The browser's end: creates the pipe, to be connected by Accept.
  static std::unique_ptr<ProcessChannel> Create(const std::wstring& name);
  // The render process's end; null when the pipe cannot be opened.
  static std::unique_ptr<ProcessChannel> Connect(const std::wstring& name);

  ProcessChannel(const ProcessChannel&) = delete;
  ProcessChannel& operator=(const ProcessChannel&) = delete;
  ~ProcessChannel();

  // Waits for the render process to connect; it must be `clientProcess`.
  // False at once when that process ends first.
  bool Accept(HANDLE clientProcess, DWORD timeoutMilliseconds);
  // Starts the reader thread.
  void Start(MessageHandler onMessage, CloseHandler onClose);
  // False when the other side is gone.
  bool Send(const JsonValue& message);
  // Ends the reader thread; no handler is called afterwards.
  void Close();

 private:
  explicit ProcessChannel(wil::unique_hfile pipe);
  // Waits for an overlapped operation; false on failure, time-out, Close
  // or the end of `abandon` (when given).
  bool Complete(
    BOOL started, OVERLAPPED& overlapped, DWORD& transferred, DWORD timeoutMilliseconds, HANDLE abandon = nullptr);
  bool ReadExactly(void* data, DWORD size);
  void ReadMessages();

  wil::unique_hfile mPipe;
  wil::unique_event mStop;
  std::mutex mSendMutex;
  MessageHandler mOnMessage;
  CloseHandler mOnClose;
  std::thread mReader;
};

}// namespace cef_standin
