#include "SlotWarnings.h"

bool SlotWarnings::IsNew(size_t slot, Problem problem) noexcept {
  auto& reported = mReported[slot];
  const auto bit = static_cast<uint8_t>(problem);
  if (reported & bit) {
    return false;
  }
  reported |= bit;
  return true;
}

void SlotWarnings::Resolve(size_t slot, Problem problem) noexcept {
  mReported[slot] &= static_cast<uint8_t>(~static_cast<uint8_t>(problem));
}
