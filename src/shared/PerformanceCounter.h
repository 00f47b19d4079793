#pragma once

// The clock of every time in the shared block: the performance counter,
// whose frequency is one second.

#include <windows.h>

#include <cstdint>

inline int64_t PerformanceCounterNow() {
  LARGE_INTEGER value {};
  QueryPerformanceCounter(&value);
  return value.QuadPart;
}

inline int64_t PerformanceCounterFrequency() {
  LARGE_INTEGER value {};
  QueryPerformanceFrequency(&value);
  return value.QuadPart;
}
