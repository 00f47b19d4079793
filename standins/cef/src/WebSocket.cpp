#include "WebSocket.h"

#include <ws2tcpip.h>
#include <bcrypt.h>

#include <cstring>
#include <stdexcept>

namespace cef_standin {

namespace {

// Frame opcodes of the WebSocket protocol; the pong, 0xA, is written inline in Receive.
constexpr uint8_t kContinuation = 0x0;
constexpr uint8_t kText = 0x1;
constexpr uint8_t kBinary = 0x2;
constexpr uint8_t kClose = 0x8;
constexpr uint8_t kPing = 0x9;

void Random(void* data, size_t size) {
  // Fills the buffer with bytes from the system's preferred random generator, for the handshake
  // key and the frame masks.
  BCryptGenRandom(nullptr, static_cast<PUCHAR>(data), static_cast<ULONG>(size), BCRYPT_USE_SYSTEM_PREFERRED_RNG);
}

// Base64 with padding: each 3 input bytes become 4 characters, and a short last group is padded
// with '='. The 16-byte key gives 5 full groups plus one byte, so 20 + 4 = 24 characters ending in
// ==.
std::string Base64(const uint8_t* data, size_t size) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  for (size_t i = 0; i < size; i += 3) {
    const uint32_t bits = (uint32_t {data[i]} << 16) | (i + 1 < size ? uint32_t {data[i + 1]} << 8 : 0) |
      (i + 2 < size ? uint32_t {data[i + 2]} : 0);
    text += kAlphabet[(bits >> 18) & 63];
    text += kAlphabet[(bits >> 12) & 63];
    text += i + 1 < size ? kAlphabet[(bits >> 6) & 63] : '=';
    text += i + 2 < size ? kAlphabet[bits & 63] : '=';
  }
  return text;
}

// Starts Winsock 2.2 on construction and cleans it up on destruction; the static instance in the
// constructor starts it once, on the first connect, and ends it at process exit.
struct WinsockUser {
  WinsockUser() {
    WSADATA data {};
    WSAStartup(MAKEWORD(2, 2), &data);
  }
  ~WinsockUser() {
    WSACleanup();
  }
};

}// namespace

WebSocket::WebSocket(std::string_view url) {
  static WinsockUser winsock;
  constexpr std::string_view scheme = "ws://";
  if (!url.starts_with(scheme)) {
    throw std::runtime_error("not a ws:// URL: " + std::string(url));
  }
  // With no slash, slash is npos and substr takes the rest of the URL as host and port, and the
  // path defaults to /.
  const auto slash = url.find('/', scheme.size());
  const std::string hostPort(url.substr(scheme.size(), slash - scheme.size()));
  const std::string path = slash == std::string_view::npos ? "/" : std::string(url.substr(slash));
  // rfind takes the last colon, so a host part name:9222 gives host name and port 9222; with no
  // colon the port is 80.
  const auto colon = hostPort.rfind(':');
  const std::string host = hostPort.substr(0, colon);
  const std::string port = colon == std::string::npos ? "80" : hostPort.substr(colon + 1);

  addrinfo hints {};
  // Only IPv4 addresses are requested, and only the first result is tried.
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* address = nullptr;
  if (getaddrinfo(host.c_str(), port.c_str(), &hints, &address) != 0 || !address) {
    throw std::runtime_error("cannot resolve " + hostPort);
  }
  mSocket = socket(address->ai_family, address->ai_socktype, address->ai_protocol);
  const bool connected =
    mSocket != INVALID_SOCKET && connect(mSocket, address->ai_addr, static_cast<int>(address->ai_addrlen)) == 0;
  freeaddrinfo(address);
  if (!connected) {
    throw std::runtime_error("cannot connect to " + hostPort + " (error " + std::to_string(WSAGetLastError()) + ")");
  }
  const BOOL noDelay = TRUE;
  // Disables Nagle's algorithm so small frames go out without delay.
  setsockopt(mSocket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay), sizeof(noDelay));

  uint8_t key[16];
  Random(key, sizeof(key));
  const std::string request = "GET " + path + " HTTP/1.1\r\nHost: " + hostPort +
    "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: " + Base64(key, sizeof(key)) +
    "\r\nSec-WebSocket-Version: 13\r\n\r\n";
  if (send(mSocket, request.data(), static_cast<int>(request.size()), 0) != static_cast<int>(request.size())) {
    throw std::runtime_error("the WebSocket handshake could not be sent");
  }
  std::string response;
  char buffer[1024];
  size_t end = std::string::npos;
  // Reads until the blank line that ends the headers; a closed connection, or more than 16384
  // bytes without that line, ends the handshake with an error.
  while ((end = response.find("\r\n\r\n")) == std::string::npos) {
    const int received = recv(mSocket, buffer, sizeof(buffer), 0);
    if (received <= 0 || response.size() > 16384) {
      throw std::runtime_error("no WebSocket handshake reply");
    }
    response.append(buffer, static_cast<size_t>(received));
  }
  // Accepts only an HTTP/1.1 reply with status 101.
  if (response.compare(0, 12, "HTTP/1.1 101") != 0) {
    throw std::runtime_error("WebSocket handshake refused: " + response.substr(0, response.find("\r\n")));
  }
  // Frame bytes that arrived in the same reads as the headers are kept for ReadExactly.
  mPending.assign(response.begin() + static_cast<ptrdiff_t>(end + 4), response.end());
}

WebSocket::~WebSocket() {
  Shutdown();
  closesocket(mSocket);
}

void WebSocket::Shutdown() {
  // Shutting down both directions makes a recv blocked on another thread return, which ends
  // Receive with false.
  shutdown(mSocket, SD_BOTH);
}

bool WebSocket::SendFrame(uint8_t opcode, std::string_view payload) {
  std::string frame;
  // Room for the payload plus at most 14 header bytes: opcode, length byte, 8 extended length
  // bytes and 4 mask bytes.
  frame.reserve(payload.size() + 14);
  // FIN is always set, so each message goes out as a single frame.
  frame += static_cast<char>(0x80 | opcode);
  // Client frames are masked.
  if (payload.size() < 126) {
    // Lengths under 126 fit the second byte; up to 65535 uses 126 plus two big-endian bytes;
    // anything longer uses 127 plus eight. A 300-byte payload gives 0xFE, 0x01, 0x2C.
    frame += static_cast<char>(0x80 | payload.size());
  } else if (payload.size() <= 0xFFFF) {
    frame += static_cast<char>(0x80 | 126);
    frame += static_cast<char>(payload.size() >> 8);
    frame += static_cast<char>(payload.size() & 0xFF);
  } else {
    frame += static_cast<char>(0x80 | 127);
    for (int shift = 56; shift >= 0; shift -= 8) {
      frame += static_cast<char>((static_cast<uint64_t>(payload.size()) >> shift) & 0xFF);
    }
  }
  uint8_t mask[4];
  Random(mask, sizeof(mask));
  frame.append(reinterpret_cast<const char*>(mask), sizeof(mask));
  const size_t start = frame.size();
  frame += payload;
  // Masks the payload in place, XORing byte i with mask[i mod 4].
  for (size_t i = 0; i < payload.size(); ++i) {
    frame[start + i] = static_cast<char>(frame[start + i] ^ mask[i & 3]);
  }
  // The lock covers only the writes, so one frame's bytes never interleave with another thread's
  // frame; building and masking happen outside it.
  std::lock_guard lock(mSendMutex);
  size_t sent = 0;
  // send may write only part of the frame, so the loop repeats until everything is sent; an error
  // or a zero count gives false.
  while (sent < frame.size()) {
    const int count = send(mSocket, frame.data() + sent, static_cast<int>(frame.size() - sent), 0);
    if (count <= 0) {
      return false;
    }
    sent += static_cast<size_t>(count);
  }
  return true;
}

bool WebSocket::Send(std::string_view text) {
  return SendFrame(kText, text);
}

bool WebSocket::ReadExactly(void* data, size_t size) {
  auto* bytes = static_cast<char*>(data);
  // Buffered handshake bytes are used first, and erasing them leaves mPending holding only unread
  // bytes.
  const size_t buffered = std::min(size, mPending.size());
  std::memcpy(bytes, mPending.data(), buffered);
  mPending.erase(mPending.begin(), mPending.begin() + static_cast<ptrdiff_t>(buffered));
  for (size_t done = buffered; done < size;) {
    // Each recv asks for at most 1 MiB, and the loop fills in the rest.
    const int received = recv(mSocket, bytes + done, static_cast<int>(std::min<size_t>(size - done, 1 << 20)), 0);
    if (received <= 0) {
      return false;
    }
    done += static_cast<size_t>(received);
  }
  return true;
}

bool WebSocket::Receive(std::string& message) {
  message.clear();
  for (;;) {
    uint8_t header[2];
    if (!ReadExactly(header, sizeof(header))) {
      return false;
    }
    const bool final = (header[0] & 0x80) != 0;
    const uint8_t opcode = header[0] & 0x0F;
    uint64_t length = header[1] & 0x7F;
    // 126 and 127 announce a 16-bit or a 64-bit big-endian length after the two header bytes.
    if (length == 126 || length == 127) {
      uint8_t extended[8];
      const size_t bytes = length == 126 ? 2 : 8;
      if (!ReadExactly(extended, bytes)) {
        return false;
      }
      length = 0;
      for (size_t i = 0; i < bytes; ++i) {
        length = (length << 8) | extended[i];
      }
    }
    uint8_t mask[4] {};
    const bool masked = (header[1] & 0x80) != 0;
    if (masked && !ReadExactly(mask, sizeof(mask))) {
      return false;
    }
    // A frame over 256 MiB ends the receive instead of allocating its payload.
    if (length > (256u << 20)) {
      return false;
    }
    std::string payload(static_cast<size_t>(length), '\0');
    if (!ReadExactly(payload.data(), payload.size())) {
      return false;
    }
    // A masked incoming frame is unmasked the same way outgoing frames are masked.
    if (masked) {
      for (size_t i = 0; i < payload.size(); ++i) {
        payload[i] = static_cast<char>(payload[i] ^ mask[i & 3]);
      }
    }
    // Data and continuation frames append to message, and Receive returns once a frame with FIN
    // arrives; text and binary are not told apart, and control frames between fragments leave the
    // gathered text in place.
    switch (opcode) {
      case kText:
      case kBinary:
      case kContinuation:
        message += payload;
        if (final) {
          return true;
        }
        break;
      case kPing:
        // Answers with a pong carrying the same payload, then keeps reading.
        SendFrame(0xA, payload);
        break;
      case kClose:
        // A close frame makes Receive return false, as a lost connection does.
        return false;
      default:
        // Other opcodes, pongs among them, are skipped.
        break;
    }
  }
}

}// namespace cef_standin
