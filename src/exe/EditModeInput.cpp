#include "EditModeInput.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <limits>
#include <optional>
#include <stdexcept>
#include <utility>

#include <wil/result.h>

#include "dprint.h"

namespace {

// The hook procedures are static; they reach the one instance through this.
std::atomic<int> gEditModeInputExists {0};
EditModeInput* gEditModeInput {nullptr};

// Escape key-ups at most this far apart count towards the emergency exit.
constexpr int64_t EscapeIntervalNanoseconds = 3'000'000'000;
constexpr uint8_t EmergencyExitEscapeCount = 5;

// Tells the instance's window that events wait for their callbacks.
constexpr UINT DeliverEventsMessage = WM_APP + 1;
constexpr wchar_t WindowClassName[] = L"CorvaneVR.EditModeInput";

constexpr uint8_t LeftButton = 1;
constexpr uint8_t RightButton = 2;
constexpr uint8_t MiddleButton = 4;

int64_t SteadyClockNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
           std::chrono::steady_clock::now().time_since_epoch())
    .count();
}

// Callers may be looking at the thread's last error around a mode change.
void RemoveHook(HHOOK& hook) {
  if (!hook) {
    return;
  }
  const auto lastError = GetLastError();
  UnhookWindowsHookEx(hook);
  SetLastError(lastError);
  hook = nullptr;
}

LRESULT PassOn(int code, WPARAM wParam, LPARAM lParam) {
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

// A negative code means the message must go to the next hook untouched.
LRESULT Swallow(int code, WPARAM wParam, LPARAM lParam) {
  if (code < 0) {
    return PassOn(code, wParam, lParam);
  }
  return 1;
}

// A sum of steps that int32 cannot hold stops at its limit.
int32_t AddClamped(int32_t a, int32_t b) {
  return static_cast<int32_t>(std::clamp<int64_t>(
    int64_t {a} + b, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

std::optional<EditModeDiscreteEvent> FullModeKeyEvent(DWORD virtualKey) {
  switch (virtualKey) {
    case VK_TAB:
      return EditModeDiscreteEvent::Tab;
    case VK_RETURN:
      return EditModeDiscreteEvent::Enter;
    case VK_ESCAPE:
      return EditModeDiscreteEvent::Escape;
    case VK_SPACE:
      return EditModeDiscreteEvent::Space;
    case 'M':
      return EditModeDiscreteEvent::KeyM;
    case 'R':
      return EditModeDiscreteEvent::KeyR;
    default:
      return std::nullopt;
  }
}

}// namespace

EditModeInput::EditModeInput(
  EditModeInputMode mode,
  DiscreteEventCallback onDiscreteEvent,
  MouseMoveCallback onMouseMove)
  : mOnDiscreteEvent(std::move(onDiscreteEvent)),
    mOnMouseMove(std::move(onMouseMove)) {
  if (gEditModeInputExists.exchange(1) != 0) {
    throw std::logic_error("Multiple instances of EditModeInput created");
  }
  // A second instance must leave the flag to the first one.
  auto release = wil::scope_exit([] { gEditModeInputExists.store(0); });
  const auto module = GetModuleHandleW(nullptr);
  const WNDCLASSEXW windowClass {
    .cbSize = sizeof(WNDCLASSEXW),
    .lpfnWndProc = &WindowProc,
    .hInstance = module,
    .lpszClassName = WindowClassName,
  };
  // Registered by the first instance of the process.
  THROW_LAST_ERROR_IF(
    !RegisterClassExW(&windowClass) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS);
  mWindow.reset(
    CreateWindowExW(0, WindowClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, module, nullptr));
  THROW_LAST_ERROR_IF_NULL(mWindow.get());
  SetWindowLongPtrW(mWindow.get(), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  release.release();

  gEditModeInput = this;
  SetMode(mode);
}

EditModeInput::~EditModeInput() {
  mWindow.reset();
  gEditModeInput = nullptr;
  RemoveHook(mMouseHook);
  RemoveHook(mKeyboardHook);
  // Released last, so that a new instance cannot register itself before this
  // one has let go of the instance pointer and its hooks.
  gEditModeInputExists.store(0);
}

void EditModeInput::SetMode(EditModeInputMode mode) {
  if (mEmergencyExitUsed && mode != EditModeInputMode::Off) {
    DPrintWarning(
      "Ignoring EditModeInput::SetMode() because emergency exit sequence used "
      "to kill input hooks");
    return;
  }
  mMode = mode;
  mEscapeCount = 0;

  RemoveHook(mKeyboardHook);
  RemoveHook(mMouseHook);
  if (mode == EditModeInputMode::Off) {
    return;
  }

  // A hook that cannot be installed stays null: input then simply does not
  // reach edit mode.
  const auto module = GetModuleHandleW(nullptr);
  mKeyboardHook = SetWindowsHookExW(WH_KEYBOARD_LL, &KeyboardHookProc, module, 0);
  if (mode == EditModeInputMode::Full) {
    mMouseHook = SetWindowsHookExW(WH_MOUSE_LL, &MouseHookProc, module, 0);
    GetCursorPos(&mOrigin);
  }
}

LRESULT CALLBACK EditModeInput::KeyboardHookProc(int code, WPARAM wParam, LPARAM lParam) {
  return gEditModeInput->OnKeyboardMessage(code, wParam, lParam, SteadyClockNanoseconds());
}

LRESULT CALLBACK EditModeInput::MouseHookProc(int code, WPARAM wParam, LPARAM lParam) {
  return gEditModeInput->OnMouseMessage(code, wParam, lParam);
}

void EditModeInput::Emit(EditModeDiscreteEvent event) {
  Record(event);
}

void EditModeInput::Record(PendingEvent event) {
  // The cursor stays at the origin, so each move carries the step of one
  // move: queued moves with the same buttons add up, which bounds the queue.
  const auto* move = std::get_if<EditModeMouseMoveEvent>(&event);
  auto* last = mPendingEvents.empty()
    ? nullptr
    : std::get_if<EditModeMouseMoveEvent>(&mPendingEvents.back());
  if (move && last && last->buttons == move->buttons) {
    last->dx = AddClamped(last->dx, move->dx);
    last->dy = AddClamped(last->dy, move->dy);
  } else {
    mPendingEvents.push_back(event);
  }
  // A failed post leaves the flag clear, so that the next event posts again.
  if (!mDeliveryPending) {
    mDeliveryPending = PostMessageW(mWindow.get(), DeliverEventsMessage, 0, 0);
  }
}

LRESULT CALLBACK EditModeInput::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == DeliverEventsMessage) {
    if (auto* input = reinterpret_cast<EditModeInput*>(GetWindowLongPtrW(window, GWLP_USERDATA))) {
      input->DeliverEvents();
    }
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

void EditModeInput::DeliverEvents() {
  // This message is handled: events recorded from now on post another one.
  mDeliveryPending = false;
  // A callback that pumps messages meets its own delivery here: the events
  // stay in order in the outer one.
  if (mDelivering) {
    return;
  }
  mDelivering = true;
  const auto done = wil::scope_exit([this] { mDelivering = false; });
  while (!mPendingEvents.empty()) {
    const auto event = mPendingEvents.front();
    mPendingEvents.pop_front();
    // A callback's exception stops here: nothing on the way to the message
    // loop catches it, and the events after it must still be delivered.
    try {
      if (const auto* discrete = std::get_if<EditModeDiscreteEvent>(&event)) {
        mOnDiscreteEvent(*discrete);
      } else {
        mOnMouseMove(std::get<EditModeMouseMoveEvent>(event));
      }
    } catch (...) {
      ReportCallbackException();
    }
  }
}

// A callback that fails for every event would fill the log.
void EditModeInput::ReportCallbackException() noexcept {
  if (!mReportedExceptions.Add()) {
    return;
  }
  try {
    try {
      throw;
    } catch (const std::exception& e) {
      DPrintError("Edit-mode input callback failed: {}", e.what());
    } catch (...) {
      DPrintError("Edit-mode input callback failed with an unrecognized exception");
    }
  } catch (...) {
    // Out of memory even for the line: the events go on all the same.
  }
}

LRESULT EditModeInput::OnKeyboardMessage(
  int code,
  WPARAM wParam,
  LPARAM lParam,
  int64_t now) {
  // System keys (Alt combinations) belong to whoever has the focus.
  if (wParam != WM_KEYDOWN && wParam != WM_KEYUP) {
    return PassOn(code, wParam, lParam);
  }
  const auto& key = *reinterpret_cast<const KBDLLHOOKSTRUCT*>(lParam);
  if (key.flags & LLKHF_ALTDOWN) {
    return PassOn(code, wParam, lParam);
  }
  const bool keyUp = (wParam == WM_KEYUP);

  if (keyUp && mMode == EditModeInputMode::Full) {
    if (key.vkCode == VK_ESCAPE) {
      if (CountEscape(now)) {
        EmergencyExit();
        return Swallow(code, wParam, lParam);
      }
    } else {
      mEscapeCount = 0;
    }
  }

  if (mMode == EditModeInputMode::TabOnly) {
    if (key.vkCode != VK_TAB) {
      return PassOn(code, wParam, lParam);
    }
    if (!keyUp) {
      mTabDown = true;
      return Swallow(code, wParam, lParam);
    }
    // Its key-down reached another program, so the key-up must too.
    if (!mTabDown) {
      return PassOn(code, wParam, lParam);
    }
    mTabDown = false;
    Emit(EditModeDiscreteEvent::Tab);
    return Swallow(code, wParam, lParam);
  }

  const auto event = FullModeKeyEvent(key.vkCode);
  if (!event) {
    return PassOn(code, wParam, lParam);
  }
  if (keyUp) {
    Emit(*event);
  }
  return Swallow(code, wParam, lParam);
}

bool EditModeInput::CountEscape(int64_t now) {
  if (now - mLastEscape > EscapeIntervalNanoseconds) {
    mEscapeCount = 1;
    mLastEscape = now;
    return false;
  }
  const auto previousCount = mEscapeCount;
  mEscapeCount = previousCount + 1;
  mLastEscape = now;
  return previousCount == EmergencyExitEscapeCount - 1;
}

// The way out when edit mode holds on to the keyboard and mouse and the user
// cannot get out of it otherwise; the hooks stay gone for good.
void EditModeInput::EmergencyExit() {
  RemoveHook(mKeyboardHook);
  RemoveHook(mMouseHook);
  DPrintWarning("Exiting edit mode due to 5x Escape");
  Beep(750, 300);
  mEmergencyExitUsed = true;
  Emit(EditModeDiscreteEvent::EmergencyExit);
}

LRESULT EditModeInput::OnMouseMessage(int code, WPARAM wParam, LPARAM lParam) {
  const auto& mouse = *reinterpret_cast<const MSLLHOOKSTRUCT*>(lParam);
  const int32_t dx = mouse.pt.x - mOrigin.x;
  const int32_t dy = mouse.pt.y - mOrigin.y;

  switch (wParam) {
    case WM_MOUSEMOVE:
      Record(EditModeMouseMoveEvent {mMouseButtons, dx, dy});
      break;
    case WM_LBUTTONDOWN:
      mMouseButtons |= LeftButton;
      break;
    case WM_LBUTTONUP:
      mMouseButtons &= ~LeftButton;
      break;
    case WM_RBUTTONDOWN:
      mMouseButtons |= RightButton;
      break;
    case WM_RBUTTONUP:
      mMouseButtons &= ~RightButton;
      break;
    case WM_MBUTTONDOWN:
      mMouseButtons |= MiddleButton;
      break;
    case WM_MBUTTONUP:
      mMouseButtons &= ~MiddleButton;
      break;
    case WM_MOUSEWHEEL: {
      // Whole notches only; the rest of a partial notch is dropped.
      const int notches = static_cast<int16_t>(HIWORD(mouse.mouseData)) / WHEEL_DELTA;
      for (int i = 0; i < notches; ++i) {
        Emit(EditModeDiscreteEvent::WheelUp);
      }
      for (int i = notches; i < 0; ++i) {
        Emit(EditModeDiscreteEvent::WheelDown);
      }
      break;
    }
    default:
      break;
  }
  // Withholding the moves keeps the cursor at the origin, so each move event
  // carries the displacement of that one move.
  return Swallow(code, wParam, lParam);
}
