#pragma once

// The ETW activity around one traced operation: declared first in the
// operation, it makes itself the thread's current activity so that nested
// activities and log messages belong to it, and stops at scope exit if the
// operation did not stop it. While no session listens it costs one enabled
// test at start and one at stop.
//
//   ScopedTraceActivity activity {"Class::Method()",
//     std::source_location::current(), TraceUInt64 {"ID", id}};

#include <TraceLoggingActivity.h>

#include <cstdint>
#include <source_location>

#include "TraceProvider.h"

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
  // The name and the field names must outlive the activity (they are
  // literals in every traced operation).
  template <class... Fields>
  ScopedTraceActivity(
    const char* name,
    const std::source_location& location,
    const Fields&... fields);
  ScopedTraceActivity(const ScopedTraceActivity&) = delete;
  ScopedTraceActivity& operator=(const ScopedTraceActivity&) = delete;
  // Stops the activity if it is still running, recording the exceptions in
  // flight when the scope is left by one.
  ~ScopedTraceActivity();

  // Throw std::logic_error when the activity was already stopped.
  void Stop();
  void StopWithResult(int32_t result);
  // A null text is sent as the empty text.
  void StopWithResult(const char* result);

 private:
  static constexpr uint64_t Keyword = 1;

  static auto TraceField(const TraceUInt64& field) {
    return TraceLoggingUInt64(field.mValue, field.mName);
  }
  static auto TraceField(const TraceBool32& field) {
    return TraceLoggingBool32(field.mValue, field.mName);
  }

  TraceLoggingThreadActivity<gTraceProvider, Keyword, WINEVENT_LEVEL_INFO>
    mActivity;
  const char* mName;
  bool mStopped {false};
  bool mStopOnExit {true};
};

template <class... Fields>
ScopedTraceActivity::ScopedTraceActivity(
  const char* name,
  const std::source_location& location,
  const Fields&... fields)
  : mName(name) {
  TraceLoggingWriteStart(
    mActivity,
    name,
    TraceLoggingString(location.file_name(), "File"),
    TraceLoggingUInt32(location.line(), "Line"),
    TraceLoggingString(location.function_name(), "Function"),
    TraceField(fields)...);
}
