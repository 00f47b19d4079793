#pragma once

// The tests' one way to take over a handle of another process, as the
// layer takes the host's: by its value there.

#include <windows.h>

#include <wil/resource.h>

#include <cstdint>

// The handle with value `value` in `process` (opened with
// PROCESS_DUP_HANDLE), duplicated into this process with `access`, or with
// the handle's own access when `access` is 0. Empty on failure, with the
// reason in GetLastError.
wil::unique_handle DuplicateHandleFrom(HANDLE process, uint64_t value, DWORD access);
