/*
 * Carries length-prefixed JSON messages over an overlapped named pipe. Create makes the
 * single-instance server end, which refuses remote clients, and Accept waits for the expected
 * process; Connect opens the client end. Each read and write waits in Complete on its own event
 * together with mStop, so Close can break a blocking read. Start runs ReadMessages on a thread
 * that reads a 4-byte length and then the body, parses it and hands it to mOnMessage. Send may be
 * called from other threads and takes mSendMutex.
 */
#include "ProcessChannel.h"

#include "Log.h"

namespace cef_standin {

namespace {

constexpr DWORD kBufferSize = 1 << 16;
// 64 MiB; a larger length prefix ends the reader as if the pipe had closed.
constexpr uint32_t kMaxMessageSize = 64u << 20;

}// namespace

std::unique_ptr<ProcessChannel> ProcessChannel::Create(const std::wstring& name) {
  // FILE_FLAG_FIRST_PIPE_INSTANCE and the instance count of 1 make creation fail when a pipe of
  // this name already exists.
  wil::unique_hfile pipe(CreateNamedPipeW(
    name.c_str(),
    PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
    PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
    1,
    kBufferSize,
    kBufferSize,
    0,
    nullptr));
  if (!pipe) {
    log::Error("Cannot create the pipe {}: error {}", CefString(name).ToString(), GetLastError());
    return nullptr;
  }
  return std::unique_ptr<ProcessChannel>(new ProcessChannel(std::move(pipe)));
}

std::unique_ptr<ProcessChannel> ProcessChannel::Connect(const std::wstring& name) {
  wil::unique_hfile pipe(CreateFileW(
    name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr));
  if (!pipe) {
    log::Error("Cannot open the pipe {}: error {}", CefString(name).ToString(), GetLastError());
    return nullptr;
  }
  return std::unique_ptr<ProcessChannel>(new ProcessChannel(std::move(pipe)));
}

ProcessChannel::ProcessChannel(wil::unique_hfile pipe) : mPipe(std::move(pipe)) {
  // Manual reset: once Close sets it, every later wait sees it.
  mStop.create(wil::EventOptions::ManualReset);
}

ProcessChannel::~ProcessChannel() {
  Close();
}

// A FALSE `started` with ERROR_IO_PENDING means the operation is still in flight. On a time-out,
// stop or abandon, the operation is cancelled and then waited for with bWait TRUE, so the system
// no longer uses the caller's OVERLAPPED and buffer once this returns.
bool ProcessChannel::Complete(
  BOOL started, OVERLAPPED& overlapped, DWORD& transferred, DWORD timeoutMilliseconds, HANDLE abandon) {
  if (!started && GetLastError() != ERROR_IO_PENDING) {
    return false;
  }
  const HANDLE handles[] = {overlapped.hEvent, mStop.get(), abandon};
  const DWORD count = abandon ? 3 : 2;
  // Only index 0, the operation's own event, counts as done; mStop is index 1 and `abandon` index
  // 2.
  if (WaitForMultipleObjects(count, handles, FALSE, timeoutMilliseconds) != WAIT_OBJECT_0) {
    CancelIoEx(mPipe.get(), &overlapped);
    GetOverlappedResult(mPipe.get(), &overlapped, &transferred, TRUE);
    return false;
  }
  return GetOverlappedResult(mPipe.get(), &overlapped, &transferred, FALSE) != FALSE;
}

bool ProcessChannel::Accept(HANDLE clientProcess, DWORD timeoutMilliseconds) {
  wil::unique_event done;
  done.create(wil::EventOptions::ManualReset);
  OVERLAPPED overlapped {};
  overlapped.hEvent = done.get();
  DWORD transferred = 0;
  const BOOL started = ConnectNamedPipe(mPipe.get(), &overlapped);
  // ERROR_PIPE_CONNECTED means the client connected before ConnectNamedPipe was called, so there
  // is nothing to wait for.
  if (!started && GetLastError() == ERROR_PIPE_CONNECTED) {
    SetEvent(done.get());
  } else if (!Complete(started, overlapped, transferred, timeoutMilliseconds, clientProcess)) {
    return false;
  }
  ULONG clientId = 0;
  // When the client's id cannot be read, the check is skipped and Accept still returns true.
  if (GetNamedPipeClientProcessId(mPipe.get(), &clientId) && clientId != GetProcessId(clientProcess)) {
    log::Error("A process other than the render process ({}) connected to its pipe", clientId);
    return false;
  }
  return true;
}

void ProcessChannel::Start(MessageHandler onMessage, CloseHandler onClose) {
  mOnMessage = std::move(onMessage);
  mOnClose = std::move(onClose);
  // The thread uses `this`; the destructor calls Close, which joins it before the members go away.
  mReader = std::thread([this] { ReadMessages(); });
}

bool ProcessChannel::Send(const JsonValue& message) {
  const std::string text = message.Serialize();
  // A 4-byte length in host byte order, then the text, as ReadMessages reads it.
  std::string frame(sizeof(uint32_t), '\0');
  const auto size = static_cast<uint32_t>(text.size());
  memcpy(frame.data(), &size, sizeof(size));
  frame += text;

  // Holding the lock for the whole write keeps two senders' frames from interleaving.
  std::lock_guard lock(mSendMutex);
  wil::unique_event done;
  done.create(wil::EventOptions::ManualReset);
  OVERLAPPED overlapped {};
  overlapped.hEvent = done.get();
  DWORD written = 0;
  const BOOL started =
    WriteFile(mPipe.get(), frame.data(), static_cast<DWORD>(frame.size()), nullptr, &overlapped);
  return Complete(started, overlapped, written, INFINITE) && written == frame.size();
}

// A pipe read may return fewer bytes than asked for, so this loops until `size` bytes have
// arrived. A read of 0 bytes counts as the end.
bool ProcessChannel::ReadExactly(void* data, DWORD size) {
  auto* bytes = static_cast<char*>(data);
  wil::unique_event done;
  done.create(wil::EventOptions::ManualReset);
  while (size > 0) {
    OVERLAPPED overlapped {};
    overlapped.hEvent = done.get();
    DWORD read = 0;
    const BOOL started = ReadFile(mPipe.get(), bytes, size, nullptr, &overlapped);
    if (!Complete(started, overlapped, read, INFINITE) || read == 0) {
      return false;
    }
    bytes += read;
    size -= read;
    // The event is manual-reset, so it must be reset before the next read; otherwise Complete
    // would find it already signalled.
    ResetEvent(done.get());
  }
  return true;
}

void ProcessChannel::ReadMessages() {
  std::string text;
  for (;;) {
    uint32_t size = 0;
    if (!ReadExactly(&size, sizeof(size)) || size > kMaxMessageSize) {
      break;
    }
    text.resize(size);
    if (!ReadExactly(text.data(), size)) {
      break;
    }
    // Both a parse error and an exception thrown by the handler end the reader.
    try {
      mOnMessage(JsonValue::Parse(text));
    } catch (const std::exception& error) {
      log::Error("Bad message on the render process channel: {}", error.what());
      break;
    }
  }
  // mOnClose runs only when the loop ended on its own; after Close has set mStop, no handler is
  // called.
  if (WaitForSingleObject(mStop.get(), 0) != WAIT_OBJECT_0 && mOnClose) {
    mOnClose();
  }
}

// Sets mStop first so that a pending read returns, then joins. On a second call the thread is no
// longer joinable, so only the event is set again.
void ProcessChannel::Close() {
  // Never from a handler: the reader thread is joined here.
  mStop.SetEvent();
  if (mReader.joinable()) {
    mReader.join();
  }
}

}// namespace cef_standin
