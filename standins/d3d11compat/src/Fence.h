#pragma once

#include <d3d11_4.h>

#include <wrl/client.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "PrivateDataStore.h"
#include "SharedSection.h"
#include "WakeSender.h"
#include "WakeTarget.h"

namespace D3D11Compat {

// A fence whose value lives in a shared section, so that every device of
// every process that opened it sees each signalled value at once.
class Fence final : public ID3D11Fence {
 public:
  // Answers QueryInterface with the Fence itself.
  static constexpr GUID IID_Implementation {
    0x5d0c8a3e,
    0x7f41,
    0x4b62,
    {0x9a, 0x1e, 0x2c, 0x84, 0x3b, 0x6d, 0x90, 0x17}};

  static HRESULT Create(
    ID3D11Device5* device,
    uint64_t initialValue,
    D3D11_FENCE_FLAG flags,
    Fence** result);
  static HRESULT Open(ID3D11Device5* device, HANDLE handle, Fence** result);
  // The Fence behind an interface pointer, or null for any other object.
  static Fence* FromInterface(ID3D11Fence* fence) noexcept;

  void SetValue(uint64_t value) noexcept;
  // Blocks until the fence reaches `value`; `event` is an auto-reset event
  // of the caller's that nothing else waits on.
  void WaitForValue(uint64_t value, HANDLE event) noexcept;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

  void STDMETHODCALLTYPE GetDevice(ID3D11Device** device) override;
  HRESULT STDMETHODCALLTYPE
  GetPrivateData(REFGUID guid, UINT* size, void* data) override;
  HRESULT STDMETHODCALLTYPE
  SetPrivateData(REFGUID guid, UINT size, const void* data) override;
  HRESULT STDMETHODCALLTYPE
  SetPrivateDataInterface(REFGUID guid, const IUnknown* data) override;

  HRESULT STDMETHODCALLTYPE CreateSharedHandle(
    const SECURITY_ATTRIBUTES* attributes,
    DWORD access,
    const WCHAR* name,
    HANDLE* handle) override;
  UINT64 STDMETHODCALLTYPE GetCompletedValue() override;
  HRESULT STDMETHODCALLTYPE
  SetEventOnCompletion(UINT64 value, HANDLE event) override;

 private:
  struct Payload {
    uint64_t mValue;
  };
  static_assert(sizeof(Payload) == 8);
  struct Completion {
    uint64_t mValue;
    HANDLE mEvent;
    bool mOwned;
  };

  Fence(
    ID3D11Device5* device,
    D3D11_FENCE_FLAG flags,
    SharedSection section) noexcept;
  ~Fence();

  HRESULT AddCompletion(uint64_t value, HANDLE event, bool duplicate);
  static void CALLBACK OnWake(void* fence, BOOLEAN timedOut);
  void SetReachedCompletions() noexcept;

  std::atomic<ULONG> mRefCount {1};
  Microsoft::WRL::ComPtr<ID3D11Device5> mDevice;
  const D3D11_FENCE_FLAG mFlags;
  SharedSection mSection;
  uint64_t* const mValue;
  WakeSender mWakeSender;
  PrivateDataStore mPrivateData;

  // Events waiting for values not reached yet; a thread-pool wait on the
  // wake target sets them as values arrive from any process.
  std::mutex mMutex;
  WakeTarget mWakeTarget;
  HANDLE mPoolWait {};
  std::vector<Completion> mCompletions;
};

}// namespace D3D11Compat
