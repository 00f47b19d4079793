/*
 * Builds INPUT records for keys and mouse events and hands them to SendInput, throwing when it
 * takes fewer records than it was given.
 */
#include "InputInjection.h"

#include <stdexcept>

INPUT Key(WORD virtualKey, bool up) {
  INPUT input {.type = INPUT_KEYBOARD};
  input.ki = {.wVk = virtualKey, .dwFlags = up ? KEYEVENTF_KEYUP : 0u};
  return input;
}

std::vector<INPUT> Press(WORD virtualKey) {
  return {Key(virtualKey, false), Key(virtualKey, true)};
}

INPUT Mouse(DWORD flags, LONG dx, LONG dy, int wheel) {
  INPUT input {.type = INPUT_MOUSE};
  // A negative wheel delta such as -120 is stored in the unsigned mouseData as its two's
  // complement.
  input.mi = {.dx = dx, .dy = dy, .mouseData = static_cast<DWORD>(wheel), .dwFlags = flags};
  return input;
}

void Send(const std::vector<INPUT>& inputs) {
  // SendInput takes a non-const array, which is why the inputs are copied.
  auto copy = inputs;
  if (SendInput(static_cast<UINT>(copy.size()), copy.data(), sizeof(INPUT)) != copy.size()) {
    throw std::runtime_error("SendInput failed");
  }
}

void PressKey(WORD virtualKey) {
  Send(Press(virtualKey));
}

void DragMouse(DWORD downFlag, DWORD upFlag, int dx, int dy) {
  Send({Mouse(downFlag), Mouse(MOUSEEVENTF_MOVE, dx, dy), Mouse(upFlag)});
}

void TurnWheel(int delta) {
  Send({Mouse(MOUSEEVENTF_WHEEL, 0, 0, delta)});
}
