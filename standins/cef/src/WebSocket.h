#pragma once

#include <winsock2.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace cef_standin {

// A WebSocket client (RFC 6455) over a plain TCP connection, for Chromium's
// DevTools endpoint on the loopback interface. One thread may receive
// while others send. (Wine's WinHTTP holds a receive and a send on one
// socket back from each other, so this stand-in speaks the protocol
// itself.)
class WebSocket {
 public:
  // Connects to ws://HOST:PORT/PATH; throws std::runtime_error.
  explicit WebSocket(std::string_view url);
  WebSocket(const WebSocket&) = delete;
  WebSocket& operator=(const WebSocket&) = delete;
  ~WebSocket();

  // Sends one text message; false when the connection is gone.
  bool Send(std::string_view text);
  // Receives the next text message into `message`; false when the
  // connection ended.
  bool Receive(std::string& message);
  // Ends the connection; a Receive in progress returns false.
  void Shutdown();

 private:
  bool SendFrame(uint8_t opcode, std::string_view payload);
  bool ReadExactly(void* data, size_t size);

  SOCKET mSocket {INVALID_SOCKET};
  std::mutex mSendMutex;
  // Bytes read past the handshake's end.
  std::vector<char> mPending;
};

}// namespace cef_standin
