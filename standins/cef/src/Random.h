#pragma once

#include <cstddef>
#include <string>

namespace cef_standin {

// Bytes from the system's random number generator.
void FillRandom(void* data, size_t size);
// `bytes` random bytes as lower-case hexadecimal text.
std::string RandomHex(size_t bytes);

// Starts Winsock once for the process (sockets of the lifeline and the
// DevTools connection).
void StartWinsock();

}// namespace cef_standin
