/*
 * Fills buffers from the system's preferred random number generator, formats random bytes as
 * hexadecimal text, and starts Winsock for the process.
 */
#include "Random.h"

#include <winsock2.h>
#include <bcrypt.h>

#include <vector>

namespace cef_standin {

void FillRandom(void* data, size_t size) {
  BCryptGenRandom(nullptr, static_cast<PUCHAR>(data), static_cast<ULONG>(size), BCRYPT_USE_SYSTEM_PREFERRED_RNG);
}

std::string RandomHex(size_t bytes) {
  std::vector<unsigned char> random(bytes);
  FillRandom(random.data(), random.size());
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (const unsigned char byte : random) {
    // High nibble first: the byte 0xA3 gives "a3".
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0xF];
  }
  return text;
}

void StartWinsock() {
  // As a function-local static, WSAStartup runs on the first call only and WSACleanup at process
  // exit.
  static const struct Winsock {
    Winsock() {
      WSADATA data {};
      WSAStartup(MAKEWORD(2, 2), &data);
    }
    ~Winsock() {
      WSACleanup();
    }
  } winsock;
}

}// namespace cef_standin
