#pragma once

// An ETW activity that runs on one thread: its start makes it the thread's
// current activity (so that events written meanwhile belong to it, and
// activities started meanwhile become its children), its stop restores the
// thread's previous activity.
//
//   TraceLoggingThreadActivity<gProvider, keyword, level> activity;
//   TraceLoggingWriteStart(activity, "Operation", fields...);
//   TraceLoggingWriteStop(activity, "Operation", fields...);
//
// An activity destroyed while started stops itself with the event
// "ActivityStoppedAutomatically".

#include "TraceLoggingProvider.h"

namespace tlg {

// EventActivityIdControl, or the stand-in that tests install.
ULONG ActivityIdControl(ULONG controlCode, GUID* activityId) noexcept;

inline bool IsZeroGuid(const GUID& guid) noexcept {
  return GuidsEqual(guid, GUID {});
}

}// namespace tlg

template <
  const TraceLoggingHProvider& Provider,
  uint64_t Keyword = 0,
  uint8_t Level = WINEVENT_LEVEL_VERBOSE>
class TraceLoggingThreadActivity {
 public:
  enum class State { Created, Started, Stopped, Destroyed };

  TraceLoggingThreadActivity() noexcept = default;
  TraceLoggingThreadActivity(const TraceLoggingThreadActivity&) = delete;
  TraceLoggingThreadActivity& operator=(const TraceLoggingThreadActivity&)
    = delete;

  ~TraceLoggingThreadActivity() {
    if (mState == State::Started) {
      RestoreThreadId();
      mState = State::Stopped;
      TraceLoggingWriteActivity(
        Provider,
        "ActivityStoppedAutomatically",
        &mId,
        nullptr,
        TraceLoggingOpcode(WINEVENT_OPCODE_STOP),
        TraceLoggingLevel(Level),
        TraceLoggingKeyword(Keyword));
    }
    mState = State::Destroyed;
  }

  // All zeros unless a session listened when the activity started.
  const GUID& Id() const noexcept {
    return mId;
  }
  State GetState() const noexcept {
    return mState;
  }

  template <class... Args>
  void WriteStart(const char* name, const Args&... args) noexcept {
    if (Enabled()) {
      tlg::ActivityIdControl(EVENT_ACTIVITY_CTRL_CREATE_ID, &mId);
      mPreviousId = mId;
      tlg::ActivityIdControl(EVENT_ACTIVITY_CTRL_GET_SET_ID, &mPreviousId);
      mIdSwapped = true;
    }
    mState = State::Started;
    if (Enabled()) {
      const bool hasParent = mIdSwapped && !tlg::IsZeroGuid(mPreviousId);
      TraceLoggingWriteActivity(
        Provider,
        name,
        &mId,
        hasParent ? &mPreviousId : nullptr,
        TraceLoggingOpcode(WINEVENT_OPCODE_START),
        TraceLoggingLevel(Level),
        TraceLoggingKeyword(Keyword),
        args...);
    }
  }

  template <class... Args>
  void WriteStop(const char* name, const Args&... args) noexcept {
    RestoreThreadId();
    mState = State::Stopped;
    TraceLoggingWriteActivity(
      Provider,
      name,
      &mId,
      nullptr,
      TraceLoggingOpcode(WINEVENT_OPCODE_STOP),
      TraceLoggingLevel(Level),
      TraceLoggingKeyword(Keyword),
      args...);
  }

 private:
  static bool Enabled() noexcept {
    return TraceLoggingProviderEnabled(Provider, Level, Keyword);
  }

  void RestoreThreadId() noexcept {
    if (mIdSwapped) {
      tlg::ActivityIdControl(EVENT_ACTIVITY_CTRL_GET_SET_ID, &mPreviousId);
      mIdSwapped = false;
    }
  }

  State mState {State::Created};
  bool mIdSwapped {false};
  GUID mId {};
  GUID mPreviousId {};
};

#define TraceLoggingWriteStart(activity, name, ...) \
  (activity).WriteStart((name)__VA_OPT__(, ) __VA_ARGS__)
#define TraceLoggingWriteStop(activity, name, ...) \
  (activity).WriteStop((name)__VA_OPT__(, ) __VA_ARGS__)
