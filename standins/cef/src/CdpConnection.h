#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

#include "Json.h"
#include "WebSocket.h"

namespace cef_standin {

// A failed DevTools command, a closed connection or a reply that did not
// come in time.
class CdpError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One WebSocket connection to Chromium's DevTools endpoint. A
// reader thread hands each event to the event handler, on that thread, in
// the order Chromium sent them; the handler must not call Call.
class CdpConnection {
 public:
  using EventHandler = std::function<void(JsonValue&& event)>;
  using CloseHandler = std::function<void()>;

  // `url` is ws://127.0.0.1:PORT/PATH. Throws CdpError when the
  // connection cannot be made.
  CdpConnection(std::string_view url, EventHandler onEvent, CloseHandler onClose = {});
  CdpConnection(const CdpConnection&) = delete;
  CdpConnection& operator=(const CdpConnection&) = delete;
  ~CdpConnection();

  // Sends a command (to a flat session when `sessionId` is not empty) and
  // waits for its result; throws CdpError.
  JsonValue Call(
    std::string_view method,
    JsonValue params = {},
    std::string_view sessionId = {},
    std::chrono::milliseconds timeout = std::chrono::seconds(60));
  // Sends a command whose result nobody waits for.
  void Post(std::string_view method, JsonValue params = {}, std::string_view sessionId = {});

  bool IsOpen() const;

 private:
  struct Pending {
    bool mDone {false};
    JsonValue mReply;
  };

  int64_t Send(std::string_view method, JsonValue&& params, std::string_view sessionId, bool awaitReply);
  void ReadMessages();
  void OnMessage(std::string_view text);
  void FailPending(const std::string& why);

  EventHandler mOnEvent;
  CloseHandler mOnClose;
  std::unique_ptr<WebSocket> mWebSocket;
  mutable std::mutex mMutex;
  std::condition_variable mReplied;
  std::map<int64_t, std::shared_ptr<Pending>> mPending;
  int64_t mNextId {1};
  bool mOpen {true};
  std::string mCloseReason;
  std::thread mReader;
};

}// namespace cef_standin
