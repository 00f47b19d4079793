#pragma once

// Problems of the host as a whole, each reported once until it is found
// without it again: a host that cannot be opened, or a stale block that a
// hung host still holds, is met again at every frame, because the session
// attaches afresh at every frame.

#include <cstdint>

class HostWarnings {
 public:
  enum class Problem : uint8_t {
    OpenProcess = 1 << 0,
    KeepAlive = 1 << 1,
    WaitOnMutex = 1 << 2,
    ReleaseMutex = 1 << 3,
  };

  // True when the problem is new (not reported since the host was last
  // found without it); it counts as reported from now on.
  bool IsNew(Problem problem) noexcept;
  // The host was found without the problem.
  void Resolve(Problem problem) noexcept;

 private:
  uint8_t mReported {0};
};
