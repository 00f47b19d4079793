/*
 * Copies a handle of another process, given by its numeric value there, into this process as an
 * owned handle that is not inheritable.
 */
#include "HandleDuplication.h"

wil::unique_handle DuplicateHandleFrom(HANDLE process, uint64_t value, DWORD access) {
  HANDLE handle {};
  if (!DuplicateHandle(
        process,
        reinterpret_cast<HANDLE>(static_cast<uintptr_t>(value)),
        GetCurrentProcess(),
        &handle,
        access,
        FALSE,
        access == 0 ? DUPLICATE_SAME_ACCESS : 0)) {
    return {};
  }
  return wil::unique_handle {handle};
}
