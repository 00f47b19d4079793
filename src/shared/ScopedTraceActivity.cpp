#include "ScopedTraceActivity.h"

#include <stdexcept>

ScopedTraceActivity::~ScopedTraceActivity() {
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
}

void ScopedTraceActivity::StopWithResult(int32_t) {
  if (mStopped) {
    throw std::logic_error("Double-stopped in StopWithResult()");
  }
  mStopped = true;
  mStopOnExit = false;
}

void ScopedTraceActivity::StopWithResult(const char*) {
  if (mStopped) {
    throw std::logic_error("Double-stopped in StopWithResult()");
  }
  mStopped = true;
  mStopOnExit = false;
}
