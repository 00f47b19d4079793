#pragma once

#include <windows.h>

#include <wil/resource.h>

#include <cstdint>

namespace D3D11Compat {

// One waiting object's entry in a shared section's wake slots: a named
// auto-reset event that every process's WakeSender sets after it changes
// the section (a fence value, the keyed mutex). Each wake registration
// needs its own target, as an auto-reset event wakes one waiter.
class WakeTarget {
 public:
  WakeTarget() = default;
  WakeTarget(const WakeTarget&) = delete;
  WakeTarget& operator=(const WakeTarget&) = delete;
  ~WakeTarget();

  // Creates the event and takes a free slot; S_OK at once when already
  // registered.
  HRESULT Register(uint64_t* slots);
  bool IsRegistered() const noexcept {
    return mSlot != nullptr;
  }
  HANDLE Event() const noexcept {
    return mEvent.get();
  }

  // The event name that belongs to a token.
  static void FormatName(uint64_t token, wchar_t (&name)[40]) noexcept;

 private:
  wil::unique_handle mEvent;
  uint64_t* mSlot {};
  uint64_t mToken {};
};

}// namespace D3D11Compat
