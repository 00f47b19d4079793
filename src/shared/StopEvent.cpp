#include "StopEvent.h"

namespace {
constexpr wchar_t StopEventName[] = L"app.corvane/VR/StopEvent";

// Opens the running host's event without ever creating one: an event made
// here, even for a moment, would be found by a host creating its own at
// that moment, which would then run without `--stop`.
HResultOr<wil::unique_event> OpenExistingStopEvent() {
  wil::unique_event event {OpenEventW(EVENT_MODIFY_STATE | SYNCHRONIZE, FALSE, StopEventName)};
  const auto error = GetLastError();
  if (!event) {
    return HRESULT_FROM_WIN32(error);
  }
  return event;
}
}// namespace

HResultOr<wil::unique_event> OpenStopEvent(int mode) {
  if (mode == 1) {
    return OpenExistingStopEvent();
  }
  wil::unique_event event {CreateEventW(nullptr, FALSE, FALSE, StopEventName)};
  const auto error = GetLastError();
  if (!event) {
    return HRESULT_FROM_WIN32(error);
  }
  if (mode == 0 && error == ERROR_ALREADY_EXISTS) {
    return HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS);
  }
  return event;
}

HResultOr<wil::unique_event> CreateStopEvent() {
  return OpenStopEvent(0);
}

HRESULT SignalStopEvent() {
  auto event = OpenStopEvent(1);
  if (!event) {
    return event.error();
  }
  event->SetEvent();
  return S_OK;
}
