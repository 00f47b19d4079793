#include "WakeTarget.h"

#include <atomic>
#include <cwchar>

#include "SharedSection.h"

namespace D3D11Compat {

void WakeTarget::FormatName(uint64_t token, wchar_t (&name)[40]) noexcept {
  swprintf(
    name,
    40,
    L"D3D11Compat.Wake.%016llx",
    static_cast<unsigned long long>(token));
}

HRESULT WakeTarget::Register(uint64_t* slots) {
  if (mSlot) {
    return S_OK;
  }
  // Tokens of a process that has ended may linger in slots; a signaller
  // that cannot open their events frees the slots.
  static std::atomic<uint32_t> counter;
  const uint64_t token =
    (static_cast<uint64_t>(GetCurrentProcessId()) << 32) | ++counter;
  wchar_t name[40];
  FormatName(token, name);
  mEvent.reset(CreateEventW(nullptr, FALSE, FALSE, name));
  if (!mEvent) {
    return HRESULT_FROM_WIN32(GetLastError());
  }
  for (size_t i = 0; i < SectionHeader::WakeSlotCount; ++i) {
    uint64_t expected = 0;
    if (std::atomic_ref(slots[i]).compare_exchange_strong(expected, token)) {
      mSlot = &slots[i];
      mToken = token;
      return S_OK;
    }
  }
  mEvent.reset();
  return E_OUTOFMEMORY;
}

WakeTarget::~WakeTarget() {
  if (mSlot) {
    auto expected = mToken;
    std::atomic_ref(*mSlot).compare_exchange_strong(expected, 0);
  }
}

}// namespace D3D11Compat
