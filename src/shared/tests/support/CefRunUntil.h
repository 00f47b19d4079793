#pragma once

// The tests' one wait on CEF's UI thread: the test's own thread runs CEF's
// message loop work while it waits.

#include <chrono>
#include <functional>

#include "WaitUntil.h"

// Runs CEF's UI-thread work until `done` or the time-out; returns `done()`.
bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = DefaultPatience);
