/*
 * Ends the ETW activity started by the constructor exactly once. Each stop path sets mStopped and
 * clears mStopOnExit, so the destructor does nothing after an explicit stop. A second explicit
 * stop throws std::logic_error.
 */
#include "ScopedTraceActivity.h"

#include <exception>
#include <stdexcept>

ScopedTraceActivity::~ScopedTraceActivity() {
  // The flag is cleared by every explicit stop, so the destructor only calls Stop when no stop has
  // happened and therefore never reaches its throw.
  if (mStopOnExit) {
    Stop();
  }
}

void ScopedTraceActivity::Stop() {
  if (mStopped) {
    throw std::logic_error("Double-stopped in Stop()");
  }
  mStopped = true;
  mStopOnExit = false;
  const int32_t uncaughtExceptions = std::uncaught_exceptions();
  // A nonzero count means the stop happens during unwinding, and the stop event records how many
  // exceptions are in flight.
  if (uncaughtExceptions != 0) {
    TraceLoggingWriteStop(
      mActivity,
      mName,
      TraceLoggingInt32(uncaughtExceptions, "UncaughtExceptions"));
  } else {
    TraceLoggingWriteStop(mActivity, mName);
  }
}

void ScopedTraceActivity::StopWithResult(int32_t result) {
  if (mStopped) {
    throw std::logic_error("Double-stopped in StopWithResult()");
  }
  mStopped = true;
  mStopOnExit = false;
  TraceLoggingWriteStop(mActivity, mName, TraceLoggingInt32(result, "Result"));
}

void ScopedTraceActivity::StopWithResult(const char* result) {
  if (mStopped) {
    throw std::logic_error("Double-stopped in StopWithResult()");
  }
  mStopped = true;
  mStopOnExit = false;
  TraceLoggingWriteStop(
    mActivity, mName, TraceLoggingString(result ? result : "", "Result"));
}
