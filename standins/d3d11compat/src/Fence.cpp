/*
 * Implements an ID3D11Fence whose counter is a 64-bit value in a shared section: SetValue stores
 * it atomically and then wakes every slot registered in that section, while GetCompletedValue
 * reads it back. SetEventOnCompletion and WaitForValue both go through AddCompletion, which
 * registers this fence's wake target in the section, starts one thread-pool wait on that target's
 * event the first time, and queues the event with its value. When a wake arrives, OnWake has
 * SetReachedCompletions set and drop every queued event whose value has been reached. mMutex
 * guards the queue and the pool-wait handle.
 */
#include "Fence.h"

#include <algorithm>
#include <new>
#include <utility>

namespace D3D11Compat {

namespace {

// CreateSharedHandle refuses a fence created with neither of these bits, and Create rejects any
// bit outside KnownFlags.
constexpr auto SharedFlags =
  D3D11_FENCE_FLAG_SHARED | D3D11_FENCE_FLAG_SHARED_CROSS_ADAPTER;
// Some headers give D3D11_FENCE_FLAG_NONE the value 1 instead of 0.
constexpr auto KnownFlags =
  SharedFlags | D3D11_FENCE_FLAG_NON_MONITORED | D3D11_FENCE_FLAG_NONE;

}// namespace

// mValue is taken from mSection after the move, which works because mSection is declared before
// mValue; reordering those fields would point into a moved-from section.
Fence::Fence(
  ID3D11Device5* device,
  D3D11_FENCE_FLAG flags,
  SharedSection section) noexcept
  : mDevice(device),
    mFlags(flags),
    mSection(std::move(section)),
    mValue(&mSection.Payload<Payload>()->mValue) {
}

Fence::~Fence() {
  // The pool wait is removed before any handle is closed, because its callback walks mCompletions.
  if (mPoolWait) {
    // Also waits for a running callback.
    UnregisterWaitEx(mPoolWait, INVALID_HANDLE_VALUE);
  }
  for (const auto& completion: mCompletions) {
    // Only duplicated handles are closed; events queued by WaitForValue belong to the caller.
    if (completion.mOwned) {
      CloseHandle(completion.mEvent);
    }
  }
}

HRESULT Fence::Create(
  ID3D11Device5* device,
  uint64_t initialValue,
  D3D11_FENCE_FLAG flags,
  Fence** result) {
  if ((flags & ~KnownFlags) != 0) {
    return E_INVALIDARG;
  }
  SharedSection section;
  const auto hr =
    SharedSection::Create(SectionKind::Fence, sizeof(Payload), &section);
  if (FAILED(hr)) {
    return hr;
  }
  // The initial value is written before the Fence exists, so no waiter can observe an unset value.
  section.Payload<Payload>()->mValue = initialValue;
  *result = new (std::nothrow) Fence(device, flags, std::move(section));
  return *result ? S_OK : E_OUTOFMEMORY;
}

// An opened fence is recorded as shared, so it can hand out further shared handles of its own.
HRESULT Fence::Open(ID3D11Device5* device, HANDLE handle, Fence** result) {
  SharedSection section;
  const auto hr = SharedSection::Open(handle, SectionKind::Fence, &section);
  if (FAILED(hr)) {
    return hr;
  }
  *result = new (std::nothrow)
    Fence(device, D3D11_FENCE_FLAG_SHARED, std::move(section));
  return *result ? S_OK : E_OUTOFMEMORY;
}

Fence* Fence::FromInterface(ID3D11Fence* fence) noexcept {
  void* implementation {};
  if (
    !fence
    || FAILED(fence->QueryInterface(IID_Implementation, &implementation))) {
    return nullptr;
  }
  // The caller holds a reference for as long as it uses the result.
  auto self = static_cast<Fence*>(implementation);
  // QueryInterface added one reference; dropping it leaves the count unchanged, so the result only
  // borrows.
  self->Release();
  return self;
}

void Fence::SetValue(uint64_t value) noexcept {
  // Sequentially consistent against the waiters' slot registration, so a
  // waiter either sees the value or gets woken.
  std::atomic_ref(*mValue).store(value);
  mWakeSender.WakeAll(mSection.WakeSlots());
}

void Fence::WaitForValue(uint64_t value, HANDLE event) noexcept {
  if (GetCompletedValue() >= value) {
    return;
  }
  // The event is queued without duplication, because this call blocks until the event is set and
  // removed.
  if (SUCCEEDED(AddCompletion(value, event, false))) {
    WaitForSingleObject(event, INFINITE);
    return;
  }
  // Without a wake registration (all slots taken) the value is polled.
  while (GetCompletedValue() < value) {
    Sleep(1);
  }
}

HRESULT Fence::AddCompletion(uint64_t value, HANDLE event, bool duplicate) {
  if (GetCompletedValue() >= value) {
    SetEvent(event);
    return S_OK;
  }
  std::lock_guard lock(mMutex);
  // A failed registration is returned before anything is queued, so no event waits without a wake
  // source.
  auto hr = mWakeTarget.Register(mSection.WakeSlots());
  if (FAILED(hr)) {
    return hr;
  }
  // One pool wait serves every queued completion; on failure the handle is cleared so a later call
  // tries again.
  if (
    !mPoolWait
    && !RegisterWaitForSingleObject(
      &mPoolWait,
      mWakeTarget.Event(),
      &Fence::OnWake,
      this,
      INFINITE,
      WT_EXECUTEDEFAULT)) {
    mPoolWait = nullptr;
    return HRESULT_FROM_WIN32(GetLastError());
  }
  // The value may have arrived before the registration could be seen.
  if (GetCompletedValue() >= value) {
    SetEvent(event);
    return S_OK;
  }
  // From SetEventOnCompletion a copy is kept and marked owned, so the caller may close its own
  // handle at once.
  HANDLE kept = event;
  if (
    duplicate
    && !DuplicateHandle(
      GetCurrentProcess(),
      event,
      GetCurrentProcess(),
      &kept,
      0,
      FALSE,
      DUPLICATE_SAME_ACCESS)) {
    return HRESULT_FROM_WIN32(GetLastError());
  }
  try {
    mCompletions.push_back({value, kept, duplicate});
  } catch (const std::bad_alloc&) {
    // The copy would otherwise leak, since it never reached the queue.
    if (duplicate) {
      CloseHandle(kept);
    }
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

// The timeout flag is ignored because the wait is registered with INFINITE.
void CALLBACK Fence::OnWake(void* fence, BOOLEAN) {
  static_cast<Fence*>(fence)->SetReachedCompletions();
}

void Fence::SetReachedCompletions() noexcept {
  std::lock_guard lock(mMutex);
  const auto value = GetCompletedValue();
  // With a completed value of 5 and queued values 3, 5 and 7, the events for 3 and 5 are set and
  // removed, and 7 stays queued.
  std::erase_if(mCompletions, [value](const Completion& completion) {
    if (completion.mValue > value) {
      return false;
    }
    SetEvent(completion.mEvent);
    if (completion.mOwned) {
      CloseHandle(completion.mEvent);
    }
    return true;
  });
}

HRESULT STDMETHODCALLTYPE Fence::QueryInterface(REFIID riid, void** object) {
  if (!object) {
    return E_POINTER;
  }
  // IID_Implementation returns this same pointer with a reference, which FromInterface relies on.
  if (
    riid == __uuidof(IUnknown) || riid == __uuidof(ID3D11DeviceChild)
    || riid == __uuidof(ID3D11Fence) || riid == IID_Implementation) {
    *object = this;
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE Fence::AddRef() {
  return ++mRefCount;
}

ULONG STDMETHODCALLTYPE Fence::Release() {
  const auto count = --mRefCount;
  if (count == 0) {
    // The object frees itself when the last reference goes, which also runs the destructor's
    // pool-wait cleanup.
    delete this;
  }
  return count;
}

// The caller receives its own reference to the device.
void STDMETHODCALLTYPE Fence::GetDevice(ID3D11Device** device) {
  *device = mDevice.Get();
  (*device)->AddRef();
}

HRESULT STDMETHODCALLTYPE
Fence::GetPrivateData(REFGUID guid, UINT* size, void* data) {
  return mPrivateData.Get(guid, size, data);
}

HRESULT STDMETHODCALLTYPE
Fence::SetPrivateData(REFGUID guid, UINT size, const void* data) {
  return mPrivateData.Set(guid, size, data);
}

HRESULT STDMETHODCALLTYPE
Fence::SetPrivateDataInterface(REFGUID guid, const IUnknown* data) {
  return mPrivateData.SetInterface(guid, data);
}

HRESULT STDMETHODCALLTYPE Fence::CreateSharedHandle(
  const SECURITY_ATTRIBUTES* attributes,
  DWORD access,
  const WCHAR* name,
  HANDLE* handle) {
  if ((mFlags & SharedFlags) == 0) {
    return E_INVALIDARG;
  }
  if (name) {
    // Named handles are refused; only unnamed section handles are created.
    return E_NOTIMPL;
  }
  return mSection.CreateHandle(attributes, access, handle);
}

UINT64 STDMETHODCALLTYPE Fence::GetCompletedValue() {
  return std::atomic_ref(*mValue).load();
}

HRESULT STDMETHODCALLTYPE
Fence::SetEventOnCompletion(UINT64 value, HANDLE event) {
  if (!event) {
    return E_INVALIDARG;
  }
  return AddCompletion(value, event, true);
}

}// namespace D3D11Compat
