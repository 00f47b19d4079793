/*
 * Each Problem is one bit of mReported: IsNew sets it and reports whether it was clear, and
 * Resolve clears it.
 */
#include "HostWarnings.h"

bool HostWarnings::IsNew(Problem problem) noexcept {
  const auto bit = static_cast<uint8_t>(problem);
  if (mReported & bit) {
    return false;
  }
  mReported |= bit;
  return true;
}

void HostWarnings::Resolve(Problem problem) noexcept {
  mReported &= static_cast<uint8_t>(~static_cast<uint8_t>(problem));
}
