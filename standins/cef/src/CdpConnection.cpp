/*
 * Speaks DevTools over one WebSocket: the constructor connects and starts a reader thread, Send
 * numbers each command from 1 upward, and Call registers a Pending entry for its id before
 * sleeping on mReplied. The reader hands a message with an "id" to its waiting Pending entry and
 * any other message to the event handler. When the socket stops delivering, FailPending marks the
 * connection closed and wakes every waiter, and then the close handler runs. mMutex guards the
 * ids, the Pending map, the open flag and the close reason.
 */
#include "CdpConnection.h"

#include <vector>

#include "Log.h"
#include "include/internal/cef_string.h"

namespace cef_standin {

CdpConnection::CdpConnection(std::string_view url, EventHandler onEvent, CloseHandler onClose)
  : mOnEvent(std::move(onEvent)), mOnClose(std::move(onClose)) {
  try {
    mWebSocket = std::make_unique<WebSocket>(url);
  } catch (const std::runtime_error& error) {
    // Socket errors come out as CdpError, so the caller catches one type; the reader starts only
    // on a connected socket.
    throw CdpError(error.what());
  }
  mReader = std::thread([this] { ReadMessages(); });
}

CdpConnection::~CdpConnection() {
  {
    std::lock_guard lock(mMutex);
    // mOpen is cleared first, so new commands throw and FailPending, reached when the reader ends,
    // leaves the close reason empty.
    mOpen = false;
  }
  mWebSocket->Shutdown();
  if (mReader.joinable()) {
    mReader.join();
  }
}

bool CdpConnection::IsOpen() const {
  std::lock_guard lock(mMutex);
  return mOpen;
}

int64_t CdpConnection::Send(
  std::string_view method, JsonValue&& params, std::string_view sessionId, bool awaitReply) {
  int64_t id = 0;
  {
    std::lock_guard lock(mMutex);
    if (!mOpen) {
      throw CdpError("DevTools connection closed: " + mCloseReason);
    }
    id = mNextId++;
    if (awaitReply) {
      // The Pending entry exists before the command is sent, so a reply that comes back at once
      // still finds it; Post adds none, so its reply is dropped.
      mPending.emplace(id, std::make_shared<Pending>());
    }
  }
  JsonValue message;
  message.Set("id", id);
  message.Set("method", method);
  // A null params becomes an empty object.
  message.Set("params", params.IsNull() ? JsonValue(JsonValue::Object {}) : std::move(params));
  if (!sessionId.empty()) {
    message.Set("sessionId", sessionId);
  }
  std::string text = message.Serialize();
  if (!mWebSocket->Send(text)) {
    std::lock_guard lock(mMutex);
    mPending.erase(id);
    throw CdpError(std::string(method) + ": the DevTools connection is gone");
  }
  return id;
}

JsonValue CdpConnection::Call(
  std::string_view method, JsonValue params, std::string_view sessionId, std::chrono::milliseconds timeout) {
  const int64_t id = Send(method, std::move(params), sessionId, true);
  std::unique_lock lock(mMutex);
  // The shared_ptr copy keeps the reply reachable after the map entry is erased.
  auto pending = mPending.at(id);
  const bool replied = mReplied.wait_for(lock, timeout, [&] { return pending->mDone || !mOpen; });
  mPending.erase(id);
  // wait_for returns the predicate's value: true without mDone means the connection closed, and
  // false means the timeout passed.
  if (!pending->mDone) {
    throw CdpError(
      std::string(method) + (replied ? ": DevTools connection closed: " + mCloseReason : ": no reply in time"));
  }
  if (const JsonValue* error = pending->mReply.Find("error")) {
    throw CdpError(std::string(method) + ": " + (*error)["message"].AsString());
  }
  JsonValue* result = pending->mReply.Find("result");
  return result ? std::move(*result) : JsonValue();
}

void CdpConnection::Post(std::string_view method, JsonValue params, std::string_view sessionId) {
  try {
    Send(method, std::move(params), sessionId, false);
  } catch (const CdpError& error) {
    log::Verbose("{}", error.what());
  }
}

void CdpConnection::ReadMessages() {
  std::string message;
  while (mWebSocket->Receive(message)) {
    OnMessage(message);
  }
  FailPending("closed");
  if (mOnClose) {
    mOnClose();
  }
}

void CdpConnection::OnMessage(std::string_view text) {
  JsonValue message;
  try {
    message = JsonValue::Parse(text);
  } catch (const std::exception& error) {
    log::Warning("DevTools sent a message that is not JSON: {}", error.what());
    return;
  }
  // A message with an "id" is a reply; ids that nobody waits for are ignored rather than treated
  // as events.
  if (const JsonValue* id = message.Find("id")) {
    std::lock_guard lock(mMutex);
    const auto pending = mPending.find(id->AsInt());
    if (pending != mPending.end()) {
      pending->second->mReply = std::move(message);
      pending->second->mDone = true;
      mReplied.notify_all();
    }
    return;
  }
  mOnEvent(std::move(message));
}

void CdpConnection::FailPending(const std::string& why) {
  std::lock_guard lock(mMutex);
  // Only the first reason is kept; later calls, or one after the destructor, leave it as it is.
  if (mOpen) {
    mCloseReason = why;
  }
  mOpen = false;
  mReplied.notify_all();
}

}// namespace cef_standin
