/*
 * Registers TraceLogging providers with ETW and routes their writes and activity-ID changes
 * through replaceable test hooks. Registration passes EnableCallback to EventRegister, and the
 * callback stores the session's keywords and level in the provider's atomic fields. WriteTransfer
 * first hands each event to an installed observer, then calls EventWriteTransfer.
 * ActivityIdControl uses an installed replacement or EventActivityIdControl. The test hooks
 * install these replacements and can call EnableCallback directly, without an ETW session.
 */
#include <TraceLoggingActivity.h>
#include <TraceLoggingProvider.h>
#include <TraceLoggingTestHooks.h>

namespace {

// EVENT_INFO_CLASS value that MinGW's header lacks. Setting the traits also
// makes ETW honour the descriptor types that mark the metadata blobs.
constexpr auto EventProviderSetTraits = static_cast<EVENT_INFO_CLASS>(2);

std::atomic<tlg::testing::WriteObserver> gWriteObserver {nullptr};
// Not atomic; it is stored before the observer is published with release, and read only after a
// non-null observer is loaded with acquire.
void* gWriteObserverContext {nullptr};
std::atomic<tlg::testing::ActivityIdControlFunction> gActivityIdControl {
  nullptr};

void NTAPI EnableCallback(
  LPCGUID,
  ULONG controlCode,
  UCHAR level,
  ULONGLONG matchAnyKeyword,
  ULONGLONG matchAllKeyword,
  PEVENT_FILTER_DESCRIPTOR,
  PVOID context) {
  // The context is the provider that TraceLoggingRegister passed to EventRegister.
  auto provider = static_cast<TraceLoggingHProvider>(context);
  switch (controlCode) {
    // The level is stored plus one so that 0 means disabled: level 4 is stored as 5, and level 0
    // as 256, which exceeds every UCHAR level plus one.
    case EVENT_CONTROL_CODE_ENABLE_PROVIDER:
      provider->mKeywordAny.store(matchAnyKeyword, std::memory_order_relaxed);
      provider->mKeywordAll.store(matchAllKeyword, std::memory_order_relaxed);
      // Level 0 enables every level.
      provider->mLevelPlus1.store(
        level == 0 ? 256u : level + 1u, std::memory_order_relaxed);
      break;
    case EVENT_CONTROL_CODE_DISABLE_PROVIDER:
      // Zero lets no level pass.
      provider->mLevelPlus1.store(0, std::memory_order_relaxed);
      break;
    // Other control codes leave the stored state unchanged.
    default:
      break;
  }
}

}// namespace

HRESULT TraceLoggingRegister(TraceLoggingHProvider provider) noexcept {
  const auto status = EventRegister(
    &provider->mId, &EnableCallback, provider, &provider->mRegHandle);
  if (status != ERROR_SUCCESS) {
    // Reset so that TraceLoggingUnregister skips EventUnregister for a registration that never
    // happened.
    provider->mRegHandle = 0;
    return HRESULT_FROM_WIN32(status);
  }
  // Older systems without traits support still record the events; tools
  // then show the metadata as payload, so the result does not matter.
  const auto traitsSize = static_cast<uint8_t>(provider->mTraits[0])
    | (static_cast<uint8_t>(provider->mTraits[1]) << 8);
  // The traits blob begins with its own total size as a little-endian 16-bit value, so bytes 0x12
  // 0x00 give 18.
  EventSetInformation(
    provider->mRegHandle,
    EventProviderSetTraits,
    const_cast<char*>(provider->mTraits),
    traitsSize);
  return S_OK;
}

void TraceLoggingUnregister(TraceLoggingHProvider provider) noexcept {
  // Cleared first, so enabled checks fail before the handle is closed.
  provider->mLevelPlus1.store(0, std::memory_order_relaxed);
  if (provider->mRegHandle) {
    EventUnregister(provider->mRegHandle);
    // Reset so that a second unregister skips EventUnregister.
    provider->mRegHandle = 0;
  }
}

namespace tlg {

void WriteTransfer(
  TraceLoggingHProvider provider,
  const EVENT_DESCRIPTOR& descriptor,
  const GUID* activityId,
  const GUID* relatedActivityId,
  ULONG count,
  EVENT_DATA_DESCRIPTOR* data) noexcept {
  // The observer sees each event before it goes to ETW, whether or not a session listens.
  if (const auto observer = gWriteObserver.load(std::memory_order_acquire)) {
    observer(
      gWriteObserverContext,
      provider,
      descriptor,
      activityId,
      relatedActivityId,
      count,
      data);
  }
  EventWriteTransfer(
    provider->mRegHandle,
    &descriptor,
    activityId,
    relatedActivityId,
    count,
    data);
}

ULONG ActivityIdControl(ULONG controlCode, GUID* activityId) noexcept {
  if (const auto control = gActivityIdControl.load(std::memory_order_acquire)) {
    return control(controlCode, activityId);
  }
  return EventActivityIdControl(controlCode, activityId);
}

}// namespace tlg

namespace tlg::testing {

void SetWriteObserver(WriteObserver observer, void* context) noexcept {
  // Null is published first and the observer last, so a concurrent WriteTransfer either skips the
  // observer or sees the new observer with its context already stored.
  gWriteObserver.store(nullptr, std::memory_order_release);
  gWriteObserverContext = context;
  gWriteObserver.store(observer, std::memory_order_release);
}

void NotifyEnableCallback(
  TraceLoggingHProvider provider,
  ULONG controlCode,
  UCHAR level,
  ULONGLONG matchAnyKeyword,
  ULONGLONG matchAllKeyword) noexcept {
  // Passes a null filter descriptor, because the callback ignores it.
  EnableCallback(
    &provider->mId,
    controlCode,
    level,
    matchAnyKeyword,
    matchAllKeyword,
    nullptr,
    provider);
}

void SetActivityIdControl(ActivityIdControlFunction function) noexcept {
  gActivityIdControl.store(function, std::memory_order_release);
}

}// namespace tlg::testing
