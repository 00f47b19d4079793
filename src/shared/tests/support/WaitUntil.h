#pragma once

// The tests' one polling wait, for conditions that another thread or
// process brings about.

#include <chrono>
#include <functional>

// Enough for waits that end within a second or two on an idle machine to
// end under Wine on a loaded two-core machine.
inline constexpr std::chrono::milliseconds DefaultPatience = std::chrono::seconds(90);

// Polls until `condition` holds; false once `timeout` has passed without.
bool WaitUntil(
  const std::function<bool()>& condition,
  std::chrono::milliseconds timeout = DefaultPatience,
  std::chrono::milliseconds interval = std::chrono::milliseconds(10));
