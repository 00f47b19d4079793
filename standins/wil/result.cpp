/*
 * Turns a failure into a thrown ResultException or an immediate process end, and converts NTSTATUS
 * and last-error codes to HRESULTs. Describe builds the same text for an exception's what() and
 * for the fail-fast debug message.
 */
#include <wil/result.h>

#include <cstdio>
#include <cstdlib>

namespace wil {

namespace {
// Text longer than 512 bytes is cut short by snprintf; a null file or function prints as empty
// text.
std::string Describe(const FailureInfo& info) {
  char buffer[512];
  std::snprintf(
    buffer,
    sizeof(buffer),
    "%s(%u) %s: Exception hr=0x%08lX",
    info.pszFile ? info.pszFile : "",
    info.uLineNumber,
    info.pszFunction ? info.pszFunction : "",
    static_cast<unsigned long>(info.hr));
  return buffer;
}
}// namespace

ResultException::ResultException(const FailureInfo& info)
  : mInfo(info), mWhat(Describe(info)) {
}

namespace details {

void ThrowResult(
  HRESULT hr,
  const char* file,
  unsigned int line,
  const char* function) {
  throw ResultException(FailureInfo {hr, file, line, function});
}

void FailFast(
  HRESULT hr,
  const char* file,
  unsigned int line,
  const char* function) noexcept {
  const auto text = Describe(FailureInfo {hr, file, line, function});
  OutputDebugStringA(("FAIL FAST: " + text + "\n").c_str());
  RaiseFailFastException(nullptr, nullptr, 0);
  // Keeps the noreturn promise should RaiseFailFastException return.
  std::abort();
}

HRESULT NtStatusToHr(LONG status) noexcept {
  if (status >= 0) {
    return S_OK;
  }
  // The status maps to ERROR_NOT_ENOUGH_MEMORY, while callers expect the
  // common out-of-memory HRESULT.
  if (static_cast<DWORD>(status) == STATUS_NO_MEMORY) {
    return E_OUTOFMEMORY;
  }
  using StatusToError = ULONG(WINAPI*)(LONG);
  // Looked up once, by the function-local static; if the export is absent it stays null and every
  // status falls through to HRESULT_FROM_NT.
  static const auto statusToError = reinterpret_cast<StatusToError>(reinterpret_cast<void*>(
    GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlNtStatusToDosErrorNoTeb")));
  if (statusToError) {
    const auto error = statusToError(status);
    // ERROR_MR_MID_NOT_FOUND: the status has no Win32 error.
    if (error != 0 && error != ERROR_MR_MID_NOT_FOUND) {
      return HRESULT_FROM_WIN32(error);
    }
  }
  return HRESULT_FROM_NT(status);
}

HRESULT LastErrorAsHResult() noexcept {
  const auto error = GetLastError();
  // A failed call that left no error still yields E_FAIL, never S_OK; error 2 gives 0x80070002.
  return error == ERROR_SUCCESS ? E_FAIL : HRESULT_FROM_WIN32(error);
}

}// namespace details
}// namespace wil
