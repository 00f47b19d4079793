#pragma once

// For tests only: ETW under test runners neither enables providers nor keeps
// activity ids, so tests drive the enable callback themselves, replace the
// activity-id control, and observe each event that the writer hands to ETW.
// Product code never calls these.

#include "TraceLoggingProvider.h"

// After windows.h, which it needs.
#include <evntrace.h>

namespace tlg::testing {

using WriteObserver = void (*)(
  void* context,
  TraceLoggingHProvider provider,
  const EVENT_DESCRIPTOR& descriptor,
  const GUID* activityId,
  const GUID* relatedActivityId,
  ULONG count,
  const EVENT_DATA_DESCRIPTOR* data);

// Called for every event before it goes to EventWriteTransfer; nullptr
// removes the observer.
void SetWriteObserver(WriteObserver observer, void* context) noexcept;

// Calls the provider's enable callback as ETW does when a session enables
// (controlCode 1) or disables (0) it, or asks for its state (2).
void NotifyEnableCallback(
  TraceLoggingHProvider provider,
  ULONG controlCode,
  UCHAR level,
  ULONGLONG matchAnyKeyword,
  ULONGLONG matchAllKeyword) noexcept;

using ActivityIdControlFunction = ULONG(WINAPI*)(ULONG, LPGUID);
// nullptr restores EventActivityIdControl.
void SetActivityIdControl(ActivityIdControlFunction function) noexcept;

}// namespace tlg::testing
