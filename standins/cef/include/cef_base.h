#pragma once

// The base of every CEF interface, and the reference count that
// implementations embed with IMPLEMENT_REFCOUNTING.

#include <atomic>

#include "include/internal/cef_ptr.h"
#include "include/internal/cef_types_wrappers.h"
#include "include/internal/cef_win.h"

class CefBaseRefCounted {
 public:
  virtual void AddRef() const = 0;
  // Returns true when this call deleted the object.
  virtual bool Release() const = 0;
  virtual bool HasOneRef() const = 0;
  virtual bool HasAtLeastOneRef() const = 0;

 protected:
  virtual ~CefBaseRefCounted() {
  }
};

// Thread-safe reference count, 0 after construction.
class CefRefCount {
 public:
  CefRefCount() = default;
  CefRefCount(const CefRefCount&) = delete;
  CefRefCount& operator=(const CefRefCount&) = delete;

  void AddRef() const {
    mCount.fetch_add(1, std::memory_order_relaxed);
  }
  // Returns true when the count reached 0.
  bool Release() const {
    return mCount.fetch_sub(1, std::memory_order_acq_rel) == 1;
  }
  bool HasOneRef() const {
    return mCount.load(std::memory_order_acquire) == 1;
  }
  bool HasAtLeastOneRef() const {
    return mCount.load(std::memory_order_acquire) > 0;
  }

 private:
  mutable std::atomic<int> mCount {0};
};

// Implements the reference counting of CefBaseRefCounted for ClassName; the
// object deletes itself when the last reference goes. What follows the
// macro is private.
#define IMPLEMENT_REFCOUNTING(ClassName) \
 public: \
  void AddRef() const override { \
    ref_count_.AddRef(); \
  } \
  bool Release() const override { \
    if (ref_count_.Release()) { \
      delete static_cast<const ClassName*>(this); \
      return true; \
    } \
    return false; \
  } \
  bool HasOneRef() const override { \
    return ref_count_.HasOneRef(); \
  } \
  bool HasAtLeastOneRef() const override { \
    return ref_count_.HasAtLeastOneRef(); \
  } \
\
 private: \
  CefRefCount ref_count_

