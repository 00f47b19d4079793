#pragma once

// Scoped owners of Windows handles, with the names and call shapes of the
// Windows Implementation Libraries. Closing a kernel handle that fails ends
// the process: a failed close means the handle bookkeeping is corrupt.

#include <windows.h>
#include <objbase.h>

#include <concepts>
#include <memory>
#include <type_traits>
#include <utility>

#include "result.h"

namespace wil {

namespace details {
// How much of the held value an owner gives out: everything; the value but
// not its storage; nothing (the owner only releases it).
struct pointer_access_all {};
struct pointer_access_noaddress {};
struct pointer_access_none {};

struct HandleNullTraits {
  using type = HANDLE;
  static HANDLE Invalid() noexcept {
    return nullptr;
  }
  static void Close(HANDLE handle) noexcept {
    FAIL_FAST_IF_WIN32_BOOL_FALSE(::CloseHandle(handle));
  }
};
struct HandleInvalidTraits : HandleNullTraits {
  static HANDLE Invalid() noexcept {
    return INVALID_HANDLE_VALUE;
  }
};
struct HkeyTraits {
  using type = HKEY;
  static HKEY Invalid() noexcept {
    return nullptr;
  }
  static void Close(HKEY key) noexcept {
    ::RegCloseKey(key);
  }
};
struct HwndTraits {
  using type = HWND;
  static HWND Invalid() noexcept {
    return nullptr;
  }
  static void Close(HWND window) noexcept {
    ::DestroyWindow(window);
  }
};
struct HmoduleTraits {
  using type = HMODULE;
  static HMODULE Invalid() noexcept {
    return nullptr;
  }
  static void Close(HMODULE module) noexcept {
    ::FreeLibrary(module);
  }
};
}// namespace details

// Owns one value of Traits::type; Traits::Close releases it and
// Traits::Invalid() is the empty value. PointerAccess limits what of the
// value the owner gives out; what it withholds does not compile.
template <class Traits, class PointerAccess = details::pointer_access_all>
class unique_any_t {
  using T = typename Traits::type;
  static T Invalid() noexcept {
    return Traits::Invalid();
  }
  static constexpr bool GivesValue
    = !std::same_as<PointerAccess, details::pointer_access_none>;
  static constexpr bool GivesStorage
    = std::same_as<PointerAccess, details::pointer_access_all>;

 public:
  using pointer = T;

  unique_any_t() noexcept = default;
  explicit unique_any_t(T value) noexcept : mValue(value) {
  }
  unique_any_t(const unique_any_t&) = delete;
  unique_any_t& operator=(const unique_any_t&) = delete;
  unique_any_t(unique_any_t&& other) noexcept
    : mValue(std::exchange(other.mValue, Invalid())) {
  }
  unique_any_t& operator=(unique_any_t&& other) noexcept {
    if (this != std::addressof(other)) {
      reset(std::exchange(other.mValue, Invalid()));
    }
    return *this;
  }
  ~unique_any_t() {
    reset();
  }

  T get() const noexcept
    requires GivesValue
  {
    return mValue;
  }
  explicit operator bool() const noexcept {
    return mValue != Invalid();
  }
  bool is_valid() const noexcept {
    return mValue != Invalid();
  }

  void reset(T value = Invalid()) noexcept {
    const auto old = std::exchange(mValue, value);
    if (old != Invalid()) {
      Traits::Close(old);
    }
  }
  [[nodiscard]] T release() noexcept
    requires GivesValue
  {
    return std::exchange(mValue, Invalid());
  }
  // Releases the current value and hands out its storage for an out-parameter.
  T* put() noexcept
    requires GivesStorage
  {
    reset();
    return &mValue;
  }
  T* addressof() noexcept
    requires GivesStorage
  {
    return &mValue;
  }
  // As put(): & on an owner closes what it holds. Take the owner's own
  // address with std::addressof.
  T* operator&() noexcept
    requires GivesStorage
  {
    return put();
  }
  // Not the built-in & either: as in the real library, & on such an owner
  // does not compile.
  T* operator&() noexcept
    requires(!GivesStorage)
  = delete;
  void swap(unique_any_t& other) noexcept {
    std::swap(mValue, other.mValue);
  }

 private:
  T mValue {Invalid()};
};

using unique_handle = unique_any_t<details::HandleNullTraits>;
using unique_process_handle = unique_handle;
using unique_hfile = unique_any_t<details::HandleInvalidTraits>;
using unique_hkey = unique_any_t<details::HkeyTraits>;
using unique_hmodule = unique_any_t<details::HmoduleTraits>;
using unique_hwnd = unique_any_t<details::HwndTraits>;

// Memory that a Windows call allocated with LocalAlloc.
struct hlocal_deleter {
  template <class T>
  void operator()(T* pointer) const noexcept {
    ::LocalFree(pointer);
  }
};
template <class T = void>
using unique_hlocal_ptr = std::unique_ptr<T, hlocal_deleter>;

enum class EventOptions {
  None = 0x0,
  ManualReset = 0x1,
  Signaled = 0x2,
};

class unique_event : public unique_handle {
 public:
  using unique_handle::unique_handle;

  // Creates an unnamed event; throws on failure.
  void create(EventOptions options = EventOptions::None) {
    const auto bits = static_cast<int>(options);
    HANDLE event = ::CreateEventW(
      nullptr,
      (bits & static_cast<int>(EventOptions::ManualReset)) != 0,
      (bits & static_cast<int>(EventOptions::Signaled)) != 0,
      nullptr);
    THROW_LAST_ERROR_IF_NULL(event);
    reset(event);
  }
  void SetEvent() const noexcept {
    ::SetEvent(get());
  }
  void ResetEvent() const noexcept {
    ::ResetEvent(get());
  }
  // True when the event was signalled within the time-out.
  bool wait(DWORD milliseconds = INFINITE) const noexcept {
    return ::WaitForSingleObject(get(), milliseconds) == WAIT_OBJECT_0;
  }
};

class unique_mutex : public unique_handle {
 public:
  using unique_handle::unique_handle;

  // Creates an unnamed, unowned mutex; throws on failure.
  void create() {
    HANDLE mutex = ::CreateMutexW(nullptr, FALSE, nullptr);
    THROW_LAST_ERROR_IF_NULL(mutex);
    reset(mutex);
  }
  void ReleaseMutex() const noexcept {
    FAIL_FAST_IF_WIN32_BOOL_FALSE(::ReleaseMutex(get()));
  }
};

namespace details {
// As the real library: a failed release is reported, not fatal.
inline void __stdcall ReleaseMutex(HANDLE mutex) noexcept {
  if (!::ReleaseMutex(mutex)) {
    ::OutputDebugStringA("wil: ReleaseMutex failed\n");
  }
}
struct MutexReleaseTraits {
  using type = HANDLE;
  static HANDLE Invalid() noexcept {
    return nullptr;
  }
  static void Close(HANDLE mutex) noexcept {
    ReleaseMutex(mutex);
  }
};
}// namespace details

// Releases a mutex that the caller owns when it leaves scope, or at reset().
// As in the real library, it gives no access to the mutex: a caller that
// must see whether the release failed calls ::ReleaseMutex itself.
using mutex_release_scope_exit
  = unique_any_t<details::MutexReleaseTraits, details::pointer_access_none>;

[[nodiscard]] inline mutex_release_scope_exit ReleaseMutex_scope_exit(HANDLE mutex) noexcept {
  return mutex_release_scope_exit {mutex};
}

namespace details {
// Calls a lambda when it leaves scope, unless released first.
template <class TLambda>
class lambda_call {
 public:
  explicit lambda_call(TLambda&& lambda) noexcept : mLambda(std::move(lambda)) {
  }
  lambda_call(lambda_call&& other) noexcept
    : mLambda(std::move(other.mLambda)), mCall(std::exchange(other.mCall, false)) {
  }
  lambda_call(const lambda_call&) = delete;
  lambda_call& operator=(const lambda_call&) = delete;
  lambda_call& operator=(lambda_call&&) = delete;
  ~lambda_call() noexcept {
    reset();
  }

  // Runs the lambda now, once.
  void reset() noexcept {
    if (std::exchange(mCall, false)) {
      mLambda();
    }
  }
  // The lambda will not run.
  void release() noexcept {
    mCall = false;
  }

 private:
  TLambda mLambda;
  bool mCall {true};
};
}// namespace details

// Runs `lambda` when the returned object leaves scope:
//   auto cleanup = wil::scope_exit([&] { ... });
template <class TLambda>
[[nodiscard]] auto scope_exit(TLambda&& lambda) noexcept {
  static_assert(
    std::is_same_v<decltype(lambda()), void>, "scope_exit lambdas must not have a return value");
  return details::lambda_call<std::decay_t<TLambda>>(std::forward<TLambda>(lambda));
}

// Leaves the thread's COM apartment when it goes out of scope.
using unique_couninitialize_call = decltype(scope_exit(&::CoUninitialize));

// Enters a COM apartment for the calling thread; throws on failure (every
// success code, S_FALSE included, is accepted). The result leaves it again.
[[nodiscard]] inline unique_couninitialize_call CoInitializeEx(DWORD coinitFlags = COINIT_MULTITHREADED) {
  THROW_IF_FAILED(::CoInitializeEx(nullptr, coinitFlags));
  return scope_exit(&::CoUninitialize);
}

}// namespace wil
