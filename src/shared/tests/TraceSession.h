#pragma once

#include <TraceLoggingTestHooks.h>
#include <gmock/gmock.h>

#include "EventCapture.h"
#include "TraceProvider.h"

// Registers the program's provider and lets a session "listen" at a level
// and keyword mask, the way ETW's enable callback reports one; events are
// captured for inspection. ETW itself never enables a provider here.
class TraceSessionTest : public testing::Test {
 protected:
  TraceSessionTest() {
    TraceLoggingRegister(gTraceProvider);
  }
  ~TraceSessionTest() override {
    tlg::testing::NotifyEnableCallback(
      gTraceProvider, EVENT_CONTROL_CODE_DISABLE_PROVIDER, 0, 0, 0);
    TraceLoggingUnregister(gTraceProvider);
  }

  static void Listen(UCHAR level, ULONGLONG keywords = ~0ull) {
    tlg::testing::NotifyEnableCallback(
      gTraceProvider, EVENT_CONTROL_CODE_ENABLE_PROVIDER, level, keywords, 0);
  }

  // Events named name, in order.
  std::vector<CapturedEvent> EventsNamed(std::string_view name) const {
    std::vector<CapturedEvent> events;
    for (auto& event: mCapture.Events()) {
      if (event.mName == name) {
        events.push_back(std::move(event));
      }
    }
    return events;
  }

  FakeActivityIds mActivityIds;
  EventCapture mCapture;
};
