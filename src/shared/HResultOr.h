#pragma once

// A value or the HRESULT that explains why there is none; for Windows calls
// whose failure is an expected outcome rather than an exception.

#include <windows.h>

#include <memory>
#include <stdexcept>
#include <utility>
#include <variant>

template <class T>
class HResultOr {
 public:
  HResultOr(T&& value) : mState(std::in_place_index<0>, std::move(value)) {
  }
  HResultOr(HRESULT error) : mState(std::in_place_index<1>, error) {
  }

  bool has_value() const noexcept {
    return mState.index() == 0;
  }
  explicit operator bool() const noexcept {
    return has_value();
  }

  T& value() & {
    return std::get<0>(mState);
  }
  T&& value() && {
    return std::get<0>(std::move(mState));
  }
  T* operator->() {
    return std::addressof(value());
  }
  T& operator*() & {
    return value();
  }

  // S_OK when there is a value.
  HRESULT error() const noexcept {
    return has_value() ? S_OK : std::get<1>(mState);
  }

 private:
  std::variant<T, HRESULT> mState;
};
