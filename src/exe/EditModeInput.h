#pragma once

// Takes over the keyboard and mouse system-wide through low-level hooks while
// edit mode needs them, and turns what it sees into edit-mode events.
//
// The constructor, SetMode() and the destructor must run on the UI thread:
// Windows calls the hook procedures on the installing thread from within its
// message loop. Windows silently removes a low-level hook that does not
// answer within its time-out, so the procedures only record what they saw
// and return; the callbacks run afterwards, when the thread's message loop
// next handles the instance's window messages. Moves with the same buttons
// that meanwhile follow one another arrive as one move, their sum. An
// exception from a callback is logged, and the later events still arrive.

#include <windows.h>

#include <wil/resource.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <variant>

#include "ReportedExceptionTypes.h"

enum class EditModeInputMode : int32_t {
  Off = 0,
  // Keyboard hook watching only Tab, so that Tab can start edit mode.
  TabOnly = 1,
  // Keyboard and mouse hooks; the edit keys and the whole mouse are withheld
  // from other programs.
  Full = 2,
};

enum class EditModeDiscreteEvent : int32_t {
  EmergencyExit = 0,
  WheelDown = 1,
  WheelUp = 2,
  Tab = 3,
  Escape = 4,
  Enter = 5,
  Space = 6,
  KeyM = 7,
  KeyR = 8,
};

struct EditModeMouseMoveEvent {
  // 1 = left, 2 = right, 4 = middle button held, added together.
  uint8_t buttons {};
  // Pixels of the hook's cursor point from the origin taken for Full mode.
  int32_t dx {};
  int32_t dy {};
};

class EditModeInput {
 public:
  using DiscreteEventCallback = std::function<void(EditModeDiscreteEvent)>;
  using MouseMoveCallback = std::function<void(EditModeMouseMoveEvent)>;

  // Throws std::logic_error while another instance exists.
  EditModeInput(
    EditModeInputMode mode,
    DiscreteEventCallback onDiscreteEvent,
    MouseMoveCallback onMouseMove);
  ~EditModeInput();

  EditModeInput(const EditModeInput&) = delete;
  EditModeInput(EditModeInput&&) = delete;
  EditModeInput& operator=(const EditModeInput&) = delete;
  EditModeInput& operator=(EditModeInput&&) = delete;

  // Removes the current hooks and installs those of the mode, even when the
  // mode is unchanged. After the emergency exit only Off is accepted.
  void SetMode(EditModeInputMode mode);

  static LRESULT CALLBACK KeyboardHookProc(int code, WPARAM wParam, LPARAM lParam);
  static LRESULT CALLBACK MouseHookProc(int code, WPARAM wParam, LPARAM lParam);

 private:
  // Lets tests drive the procedures with their own steady-clock times.
  friend struct EditModeInputTestAccess;

  using PendingEvent = std::variant<EditModeDiscreteEvent, EditModeMouseMoveEvent>;

  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  // Queues the event for the callbacks.
  void Record(PendingEvent event);
  // Runs the callbacks of the queued events, in order.
  void DeliverEvents();
  // Logs the exception being handled, once per type.
  void ReportCallbackException() noexcept;

  // now: the steady clock in nanoseconds.
  LRESULT OnKeyboardMessage(int code, WPARAM wParam, LPARAM lParam, int64_t now);
  LRESULT OnMouseMessage(int code, WPARAM wParam, LPARAM lParam);
  // Counts an Escape key-up in Full mode; true when it completes the
  // emergency exit.
  bool CountEscape(int64_t now);
  void EmergencyExit();
  void Emit(EditModeDiscreteEvent event);

  EditModeInputMode mMode {EditModeInputMode::Off};
  DiscreteEventCallback mOnDiscreteEvent;
  MouseMoveCallback mOnMouseMove;
  HHOOK mKeyboardHook {nullptr};
  HHOOK mMouseHook {nullptr};
  bool mEmergencyExitUsed {false};
  // A Tab key-down was swallowed in TabOnly mode.
  bool mTabDown {false};
  uint8_t mEscapeCount {0};
  // Steady clock, nanoseconds.
  int64_t mLastEscape {0};
  uint8_t mMouseButtons {0};
  POINT mOrigin {0, 0};
  // Recorded by the hook procedures, delivered through mWindow's messages.
  std::deque<PendingEvent> mPendingEvents;
  // A delivery message was posted and has not been handled yet.
  bool mDeliveryPending {false};
  bool mDelivering {false};
  // The exceptions that callbacks threw.
  ReportedExceptionTypes mReportedExceptions;
  // Message-only; destroyed first, so no delivery outlives the callbacks.
  wil::unique_hwnd mWindow;
};
