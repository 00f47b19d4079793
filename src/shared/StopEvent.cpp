#include "StopEvent.h"

namespace {
constexpr wchar_t StopEventName[] = L"app.corvane/VR/StopEvent";
}

HResultOr<wil::unique_event> OpenStopEvent(int mode) {
  wil::unique_event event {CreateEventW(nullptr, FALSE, FALSE, StopEventName)};
  const auto error = GetLastError();
  if (!event) {
    return HRESULT_FROM_WIN32(error);
  }
  const bool existed = error == ERROR_ALREADY_EXISTS;
  if (mode == 0 && existed) {
    return HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS);
  }
  if (mode == 1 && !existed) {
    return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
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
