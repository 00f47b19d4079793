#pragma once

// Keyboard and mouse input as a user gives it, through SendInput: every
// process of the Wine prefix sees it.

#include <windows.h>

#include <vector>

INPUT Key(WORD virtualKey, bool up);
// A key pressed and released.
std::vector<INPUT> Press(WORD virtualKey);
INPUT Mouse(DWORD flags, LONG dx = 0, LONG dy = 0, int wheel = 0);
// Hands the inputs to the system in one call; std::runtime_error when it
// takes fewer.
void Send(const std::vector<INPUT>& inputs);

void PressKey(WORD virtualKey);
// Button down, a relative move, button up.
void DragMouse(DWORD downFlag, DWORD upFlag, int dx, int dy);
void TurnWheel(int delta);
