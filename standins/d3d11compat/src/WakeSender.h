#pragma once

#include <windows.h>

#include <wil/resource.h>

#include <array>
#include <cstdint>
#include <mutex>

#include "SharedSection.h"

namespace D3D11Compat {

// Wakes every WakeTarget registered in a section's wake slots, in any
// process. Keeps the events it opened, so a wake costs one SetEvent per
// registered waiter and nothing when there is none.
class WakeSender {
 public:
  // Call after the change that the waiters look for has been stored with
  // sequentially consistent ordering.
  void WakeAll(uint64_t* slots) noexcept;

 private:
  struct Entry {
    uint64_t mToken {};
    wil::unique_handle mEvent;
  };

  std::mutex mMutex;
  std::array<Entry, SectionHeader::WakeSlotCount> mEntries;
};

}// namespace D3D11Compat
