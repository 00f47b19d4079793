/*
 * Keeps each slot's reported problems as bits of one 16-bit mask: IsNew tests and then sets a bit,
 * IsReported only tests it, and Resolve clears it; slot indexes are not range-checked.
 */
#include "SlotWarnings.h"

bool SlotWarnings::IsNew(size_t slot, Problem problem) noexcept {
  if (IsReported(slot, problem)) {
    return false;
  }
  mReported[slot] |= static_cast<uint16_t>(problem);
  return true;
}

bool SlotWarnings::IsReported(size_t slot, Problem problem) const noexcept {
  return (mReported[slot] & static_cast<uint16_t>(problem)) != 0;
}

void SlotWarnings::Resolve(size_t slot, Problem problem) noexcept {
  mReported[slot] &= static_cast<uint16_t>(~static_cast<uint16_t>(problem));
}
