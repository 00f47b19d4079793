#pragma once

// The ETW activity around one traced operation: declared first in the
// operation, it makes itself the thread's current activity so that nested
// activities and log messages belong to it, and stops at scope exit if the
// operation did not stop it.

#include <cstdint>
#include <source_location>
#include <string_view>

// Typed start-event fields of a traced operation.
struct TraceUInt64 {
  const char* mName;
  uint64_t mValue;
};
struct TraceBool32 {
  const char* mName;
  bool mValue;
};

class ScopedTraceActivity {
 public:
  template <class... Fields>
  ScopedTraceActivity(
    const char* name,
    const std::source_location& location,
    const Fields&... fields);
  ScopedTraceActivity(const ScopedTraceActivity&) = delete;
  ScopedTraceActivity& operator=(const ScopedTraceActivity&) = delete;
  ~ScopedTraceActivity();

  void Stop();
  void StopWithResult(int32_t result);
  void StopWithResult(const char* result);

 private:
  const char* mName;
  bool mStopped {false};
  bool mStopOnExit {true};
};

template <class... Fields>
ScopedTraceActivity::ScopedTraceActivity(
  const char* name,
  const std::source_location&,
  const Fields&...)
  : mName(name) {
}
