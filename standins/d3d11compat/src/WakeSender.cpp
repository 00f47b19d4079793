#include "WakeSender.h"

#include <atomic>

#include "WakeTarget.h"

namespace D3D11Compat {

void WakeSender::WakeAll(uint64_t* slots) noexcept {
  std::lock_guard lock(mMutex);
  for (size_t i = 0; i < mEntries.size(); ++i) {
    auto& entry = mEntries[i];
    const auto token = std::atomic_ref(slots[i]).load();
    if (token != entry.mToken) {
      entry.mEvent.reset();
      entry.mToken = token;
      if (token) {
        wchar_t name[40];
        WakeTarget::FormatName(token, name);
        entry.mEvent.reset(OpenEventW(EVENT_MODIFY_STATE, FALSE, name));
        if (!entry.mEvent) {
          // The waiter's process has ended without freeing its slot.
          auto expected = token;
          std::atomic_ref(slots[i]).compare_exchange_strong(expected, 0);
          entry.mToken = 0;
        }
      }
    }
    if (entry.mEvent) {
      SetEvent(entry.mEvent.get());
    }
  }
}

}// namespace D3D11Compat
