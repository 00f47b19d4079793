/*
 * Lets tests drive EditModeInput's hook procedures directly and read its private state, and
 * provides a fixture that records what an instance emits. The procedure helpers build the
 * low-level hook structure from their arguments and pass it, with a time chosen by the test, to
 * OnKeyboardMessage or OnMouseMessage. Key and Mouse then drain the thread's messages, so the
 * callbacks have already run when they return; KeyProcedure and MouseProcedure leave the callbacks
 * waiting until HandleMessages is called. The fixture's callbacks append to mEvents and mMoves,
 * and mOnEvent may react to each discrete event after it has been appended.
 */
#pragma once

#include <gmock/gmock.h>

#include <functional>
#include <memory>
#include <ostream>
#include <vector>

#include "EditModeInput.h"

// Drives the hook procedures directly, with times chosen by the test.
struct EditModeInputTestAccess {
  // A hook procedure, then what the thread's message loop does after it.
  static LRESULT Key(
    EditModeInput& input,
    WPARAM message,
    DWORD virtualKey,
    int64_t now,
    DWORD flags = 0,
    int code = HC_ACTION) {
    // The result comes from the procedure alone; the pumping afterwards only lets the callbacks
    // run.
    const auto result = KeyProcedure(input, message, virtualKey, now, flags, code);
    HandleMessages();
    return result;
  }
  static LRESULT Mouse(
    EditModeInput& input,
    WPARAM message,
    POINT point,
    DWORD mouseData = 0,
    int code = HC_ACTION) {
    const auto result = MouseProcedure(input, message, point, mouseData, code);
    HandleMessages();
    return result;
  }

  // The hook procedures alone.
  static LRESULT KeyProcedure(
    EditModeInput& input,
    WPARAM message,
    DWORD virtualKey,
    int64_t now,
    DWORD flags = 0,
    int code = HC_ACTION) {
    // Only vkCode and flags are filled in; the time comes from now instead of the structure.
    KBDLLHOOKSTRUCT key {.vkCode = virtualKey, .flags = flags};
    return input.OnKeyboardMessage(code, message, reinterpret_cast<LPARAM>(&key), now);
  }

  static LRESULT MouseProcedure(
    EditModeInput& input,
    WPARAM message,
    POINT point,
    DWORD mouseData = 0,
    int code = HC_ACTION) {
    // For wheel messages the signed delta belongs in the high word of mouseData.
    MSLLHOOKSTRUCT mouse {.pt = point, .mouseData = mouseData};
    return input.OnMouseMessage(code, message, reinterpret_cast<LPARAM>(&mouse));
  }

  // The window messages waiting for this thread, as its message loop
  // handles them.
  static void HandleMessages() {
    MSG message;
    // PM_REMOVE drains only what is already waiting and does not block when the queue is empty.
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }

  static EditModeInputMode Mode(const EditModeInput& input) {
    return input.mMode;
  }
  static HHOOK KeyboardHook(const EditModeInput& input) {
    return input.mKeyboardHook;
  }
  static HHOOK MouseHook(const EditModeInput& input) {
    return input.mMouseHook;
  }
  static uint8_t EscapeCount(const EditModeInput& input) {
    return input.mEscapeCount;
  }
  static POINT Origin(const EditModeInput& input) {
    return input.mOrigin;
  }
};

// Gives gmock readable failure output; buttons is cast to int so it prints as a number.
inline void PrintTo(const EditModeMouseMoveEvent& move, std::ostream* out) {
  *out << "{buttons " << static_cast<int>(move.buttons) << ", dx " << move.dx << ", dy "
       << move.dy << "}";
}

using Access = EditModeInputTestAccess;
using Event = EditModeDiscreteEvent;
using Mode = EditModeInputMode;

// Records what an instance emits; mOnEvent may act on each discrete event
// after it was recorded.
class EditModeInputTest : public testing::Test {
 protected:
  std::unique_ptr<EditModeInput> Create(Mode mode) {
    return std::make_unique<EditModeInput>(
      mode,
      [this](EditModeDiscreteEvent event) {
        // Appended before mOnEvent runs, so the event is recorded even when mOnEvent throws or
        // changes the mode.
        mEvents.push_back(event);
        if (mOnEvent) {
          mOnEvent(event);
        }
      },
      [this](EditModeMouseMoveEvent move) { mMoves.push_back(move); });
  }

  std::vector<EditModeDiscreteEvent> mEvents;
  std::vector<EditModeMouseMoveEvent> mMoves;
  std::function<void(EditModeDiscreteEvent)> mOnEvent;
};
