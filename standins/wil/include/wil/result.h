#pragma once

// Windows-result errors: the exception type and the throwing macros of the
// Windows Implementation Libraries that this project uses.

#include <windows.h>

#include <exception>
#include <string>

namespace wil {

struct FailureInfo {
  HRESULT hr {};
  const char* pszFile {};
  unsigned int uLineNumber {};
  const char* pszFunction {};
};

// A failed Windows call, with the source line that reported it.
class ResultException : public std::exception {
 public:
  explicit ResultException(const FailureInfo& info);

  HRESULT GetErrorCode() const noexcept {
    return mInfo.hr;
  }
  const FailureInfo& GetFailureInfo() const noexcept {
    return mInfo;
  }
  const char* what() const noexcept override {
    return mWhat.c_str();
  }

 private:
  FailureInfo mInfo;
  std::string mWhat;
};

namespace details {
[[noreturn]] void ThrowResult(
  HRESULT hr,
  const char* file,
  unsigned int line,
  const char* function);
[[noreturn]] void FailFast(
  HRESULT hr,
  const char* file,
  unsigned int line,
  const char* function) noexcept;
HRESULT LastErrorAsHResult() noexcept;
// The HRESULT of an NTSTATUS (a LONG): S_OK for every success status,
// E_OUTOFMEMORY for STATUS_NO_MEMORY, otherwise the HRESULT of the Win32
// error the status corresponds to, and HRESULT_FROM_NT only for a status
// that has none.
HRESULT NtStatusToHr(LONG status) noexcept;
}// namespace details

}// namespace wil

#define WI_THROW_AT_(hr) \
  ::wil::details::ThrowResult((hr), __FILE__, __LINE__, __func__)
#define WI_FAIL_FAST_AT_(hr) \
  ::wil::details::FailFast((hr), __FILE__, __LINE__, __func__)

#define THROW_HR(hr) WI_THROW_AT_(hr)
#define THROW_HR_IF(hr, condition) \
  do { \
    if (condition) { \
      WI_THROW_AT_(hr); \
    } \
  } while (false)
#define THROW_IF_FAILED(expression) \
  do { \
    const HRESULT wiHr_ = (expression); \
    if (FAILED(wiHr_)) { \
      WI_THROW_AT_(wiHr_); \
    } \
  } while (false)
#define THROW_IF_NTSTATUS_FAILED(expression) \
  do { \
    const LONG wiStatus_ = (expression); \
    if (wiStatus_ < 0) { \
      WI_THROW_AT_(::wil::details::NtStatusToHr(wiStatus_)); \
    } \
  } while (false)
#define THROW_WIN32(error) WI_THROW_AT_(HRESULT_FROM_WIN32(error))
#define THROW_IF_WIN32_ERROR(expression) \
  do { \
    const DWORD wiError_ = (expression); \
    if (wiError_ != ERROR_SUCCESS) { \
      WI_THROW_AT_(HRESULT_FROM_WIN32(wiError_)); \
    } \
  } while (false)
#define THROW_LAST_ERROR() \
  WI_THROW_AT_(::wil::details::LastErrorAsHResult())
#define THROW_LAST_ERROR_IF(condition) \
  do { \
    if (condition) { \
      THROW_LAST_ERROR(); \
    } \
  } while (false)
#define THROW_LAST_ERROR_IF_NULL(pointer) THROW_LAST_ERROR_IF((pointer) == nullptr)
#define THROW_IF_WIN32_BOOL_FALSE(expression) THROW_LAST_ERROR_IF(!(expression))
#define THROW_IF_NULL_ALLOC(pointer) THROW_HR_IF(E_OUTOFMEMORY, (pointer) == nullptr)

#define FAIL_FAST() WI_FAIL_FAST_AT_(E_UNEXPECTED)
#define FAIL_FAST_IF(condition) \
  do { \
    if (condition) { \
      WI_FAIL_FAST_AT_(E_UNEXPECTED); \
    } \
  } while (false)
#define FAIL_FAST_IF_FAILED(expression) \
  do { \
    const HRESULT wiHr_ = (expression); \
    if (FAILED(wiHr_)) { \
      WI_FAIL_FAST_AT_(wiHr_); \
    } \
  } while (false)
#define FAIL_FAST_IF_WIN32_BOOL_FALSE(expression) \
  do { \
    if (!(expression)) { \
      WI_FAIL_FAST_AT_(::wil::details::LastErrorAsHResult()); \
    } \
  } while (false)

namespace wil {

// How a resource's create() reports a failure: by throwing, or by
// returning the HRESULT.
struct err_exception_policy {
  using result = void;
  static void HResult(HRESULT hr) {
    THROW_IF_FAILED(hr);
  }
};
struct err_returncode_policy {
  using result = HRESULT;
  static HRESULT HResult(HRESULT hr) noexcept {
    return hr;
  }
};

}// namespace wil
