/*
 * Holds one reference to an object through AddRef and Release. Constructing from a raw or copied
 * pointer adds a reference, destruction releases it, and moves hand it on without touching the
 * count. Assignment takes its argument by value and swaps, so self-assignment leaves the count as
 * it was.
 */
#pragma once

// A smart pointer to a reference-counted object (AddRef/Release), with the
// shape of CEF's (Chromium's) scoped_refptr.

#include <cstddef>
#include <utility>

template <class T>
class scoped_refptr {
 public:
  using element_type = T;

  constexpr scoped_refptr() = default;
  constexpr scoped_refptr(std::nullptr_t) {
  }
  // Adds a reference; intentionally implicit, as in CEF.
  scoped_refptr(T* p) : mPtr(p) {
    if (mPtr) {
      mPtr->AddRef();
    }
  }
  scoped_refptr(const scoped_refptr& r) : scoped_refptr(r.mPtr) {
  }
  template <class U>
  scoped_refptr(const scoped_refptr<U>& r) : scoped_refptr(r.get()) {
  }
  // Takes the other's pointer without an AddRef and leaves the source null; the converting move
  // below does the same.
  scoped_refptr(scoped_refptr&& r) noexcept : mPtr(r.release()) {
  }
  template <class U>
  scoped_refptr(scoped_refptr<U>&& r) noexcept : mPtr(r.release()) {
  }
  ~scoped_refptr() {
    if (mPtr) {
      mPtr->Release();
    }
  }

  T* get() const {
    return mPtr;
  }
  T& operator*() const {
    return *mPtr;
  }
  T* operator->() const {
    return mPtr;
  }
  explicit operator bool() const {
    return mPtr != nullptr;
  }

  scoped_refptr& operator=(std::nullptr_t) {
    reset();
    return *this;
  }
  // The temporary adds a reference; the by-value assignment then swaps it in, and the old pointer
  // is released when the temporary dies.
  scoped_refptr& operator=(T* p) {
    return *this = scoped_refptr(p);
  }
  scoped_refptr& operator=(scoped_refptr r) noexcept {
    swap(r);
    return *this;
  }

  // The old object is released by the temporary's destructor, after this pointer is already null.
  void reset() {
    scoped_refptr().swap(*this);
  }
  // Gives up the pointer without releasing it.
  [[nodiscard]] T* release() {
    return std::exchange(mPtr, nullptr);
  }
  void swap(scoped_refptr& r) noexcept {
    std::swap(mPtr, r.mPtr);
  }

  template <class U>
  bool operator==(const scoped_refptr<U>& rhs) const {
    return mPtr == rhs.get();
  }
  template <class U>
  bool operator<(const scoped_refptr<U>& rhs) const {
    return mPtr < rhs.get();
  }

 private:
  T* mPtr {nullptr};
};

template <class T, class U>
bool operator==(const scoped_refptr<T>& lhs, const U* rhs) {
  return lhs.get() == rhs;
}
template <class T, class U>
bool operator==(const T* lhs, const scoped_refptr<U>& rhs) {
  return lhs == rhs.get();
}
template <class T>
bool operator==(const scoped_refptr<T>& lhs, std::nullptr_t) {
  return !lhs;
}
template <class T>
bool operator==(std::nullptr_t, const scoped_refptr<T>& rhs) {
  return !rhs;
}

template <class T>
void swap(scoped_refptr<T>& lhs, scoped_refptr<T>& rhs) noexcept {
  lhs.swap(rhs);
}

namespace base {
// For a T using IMPLEMENT_REFCOUNTING, whose count starts at 0, this first reference makes the
// count 1.
template <class T, class... Args>
scoped_refptr<T> MakeRefCounted(Args&&... args) {
  return scoped_refptr<T>(new T(std::forward<Args>(args)...));
}

template <class T>
scoped_refptr<T> WrapRefCounted(T* t) {
  return scoped_refptr<T>(t);
}
}// namespace base
