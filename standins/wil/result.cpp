#include <wil/result.h>

#include <cstdio>
#include <cstdlib>

namespace wil {

namespace {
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
  std::abort();
}

HRESULT LastErrorAsHResult() noexcept {
  const auto error = GetLastError();
  return error == ERROR_SUCCESS ? E_FAIL : HRESULT_FROM_WIN32(error);
}

}// namespace details
}// namespace wil
