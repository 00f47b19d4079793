#pragma once

#include <d3d11_4.h>
#include <dxgi1_2.h>

#include <wrl/client.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "SharedSection.h"
#include "WakeSender.h"
#include "WakeTarget.h"

namespace D3D11Compat {

class Device;

// A texture shared through an NT handle: an ordinary texture of the
// underlying device plus a shared section that holds its description, the
// latest published contents and the keyed mutex. Every device that created
// or opened the section has its own SharedTexture; contents cross between
// them by Publish and Import, which the owning Device runs at the points
// where Direct3D makes writes visible to other devices.
class SharedTexture final : public ID3D11Texture2D1 {
 public:
  // Answers QueryInterface with the SharedTexture itself.
  static constexpr GUID IID_Implementation {
    0x8e3b51c2,
    0x1d6a,
    0x4f0e,
    {0xb7, 0x42, 0x6a, 0x09, 0xd8, 0x3c, 0x51, 0xe4}};

  // Whether a description asks for a texture shared through an NT handle,
  // and whether this layer can share such a texture.
  static bool IsShared(const D3D11_TEXTURE2D_DESC& desc) noexcept;
  static bool IsSupported(const D3D11_TEXTURE2D_DESC& desc) noexcept;
  static HRESULT Create(
    Device* device,
    const D3D11_TEXTURE2D_DESC& desc,
    const D3D11_SUBRESOURCE_DATA* initialData,
    SharedTexture** result);
  static HRESULT Open(Device* device, HANDLE handle, SharedTexture** result);
  // The SharedTexture behind an interface pointer, or null for any other
  // object (including null).
  static SharedTexture* FromInterface(IUnknown* object) noexcept;

  ID3D11Texture2D* Inner() const noexcept {
    return mTexture.Get();
  }
  bool HasKeyedMutex() const noexcept {
    return (mDesc.MiscFlags & D3D11_RESOURCE_MISC_SHARED_KEYEDMUTEX) != 0;
  }
  // A copy or update on the immediate context wrote the texture.
  void MarkWritten() noexcept {
    mWritten = true;
  }
  // The texture can be written in ways that are not tracked one by one
  // (render-target and unordered-access views, command lists): it is then
  // published at every opportunity.
  void MarkAlwaysWritten() noexcept {
    mAlwaysWritten = true;
  }
  bool NeedsPublishing() const noexcept {
    return mWritten || mAlwaysWritten;
  }

  // Copies the texture into the section (a CPU read-back). Called with the
  // device's shared-texture lock held, on its immediate context.
  HRESULT Publish(ID3D11DeviceContext* context) noexcept;
  // Takes in contents that another device published since this one last
  // saw the section. Same conditions as Publish.
  HRESULT Import(ID3D11DeviceContext* context) noexcept;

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

  void STDMETHODCALLTYPE GetType(D3D11_RESOURCE_DIMENSION* dimension) override;
  void STDMETHODCALLTYPE SetEvictionPriority(UINT priority) override;
  UINT STDMETHODCALLTYPE GetEvictionPriority() override;

  void STDMETHODCALLTYPE GetDesc(D3D11_TEXTURE2D_DESC* desc) override;
  void STDMETHODCALLTYPE GetDesc1(D3D11_TEXTURE2D_DESC1* desc) override;

 private:
  // The section's payload; the pixels follow it, rows of mRowPitch bytes.
  struct Payload {
    D3D11_TEXTURE2D_DESC mDesc;
    uint32_t mRowPitch;
    // Even: complete contents, odd: a device is publishing; 0 = nothing
    // published yet.
    uint64_t mContentVersion;
    // KeyedMutexOwned | the key that may acquire next.
    uint64_t mKeyedMutexState;
  };
  static_assert(offsetof(Payload, mRowPitch) == 44);
  static_assert(offsetof(Payload, mContentVersion) == 48);
  static_assert(offsetof(Payload, mKeyedMutexState) == 56);
  static_assert(sizeof(Payload) == 64);
  static constexpr uint64_t KeyedMutexOwned = uint64_t {1} << 63;
  static constexpr size_t PixelOffset = 64;

  // The DXGI side: its methods clash with the Direct3D ones (same names
  // and parameters, other results), so it is an object of its own that
  // shares the texture's identity and reference count.
  class DxgiInterfaces final : public IDXGIResource1, public IDXGIKeyedMutex {
   public:
    explicit DxgiInterfaces(SharedTexture& owner) noexcept : mOwner(owner) {
    }

    HRESULT STDMETHODCALLTYPE
    QueryInterface(REFIID riid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    HRESULT STDMETHODCALLTYPE
    SetPrivateData(REFGUID guid, UINT size, const void* data) override;
    HRESULT STDMETHODCALLTYPE
    SetPrivateDataInterface(REFGUID guid, const IUnknown* data) override;
    HRESULT STDMETHODCALLTYPE
    GetPrivateData(REFGUID guid, UINT* size, void* data) override;
    HRESULT STDMETHODCALLTYPE GetParent(REFIID riid, void** parent) override;
    HRESULT STDMETHODCALLTYPE GetDevice(REFIID riid, void** device) override;

    HRESULT STDMETHODCALLTYPE GetSharedHandle(HANDLE* handle) override;
    HRESULT STDMETHODCALLTYPE GetUsage(DXGI_USAGE* usage) override;
    HRESULT STDMETHODCALLTYPE SetEvictionPriority(UINT priority) override;
    HRESULT STDMETHODCALLTYPE GetEvictionPriority(UINT* priority) override;
    HRESULT STDMETHODCALLTYPE
    CreateSubresourceSurface(UINT index, IDXGISurface2** surface) override;
    HRESULT STDMETHODCALLTYPE CreateSharedHandle(
      const SECURITY_ATTRIBUTES* attributes,
      DWORD access,
      const WCHAR* name,
      HANDLE* handle) override;

    HRESULT STDMETHODCALLTYPE
    AcquireSync(UINT64 key, DWORD milliseconds) override;
    HRESULT STDMETHODCALLTYPE ReleaseSync(UINT64 key) override;

   private:
    SharedTexture& mOwner;
  };

  SharedTexture(
    Device* device,
    const D3D11_TEXTURE2D_DESC& desc,
    Microsoft::WRL::ComPtr<ID3D11Texture2D> texture,
    SharedSection section) noexcept;
  ~SharedTexture();

  Payload* SectionPayload() const noexcept {
    return mSection.Payload<Payload>();
  }
  std::byte* Pixels() const noexcept {
    return reinterpret_cast<std::byte*>(SectionPayload()) + PixelOffset;
  }
  HRESULT AcquireKeyedMutex(uint64_t key, DWORD milliseconds) noexcept;
  HRESULT ReleaseKeyedMutex(uint64_t key) noexcept;

  std::atomic<ULONG> mRefCount {1};
  Microsoft::WRL::ComPtr<Device> mDevice;
  const D3D11_TEXTURE2D_DESC mDesc;
  Microsoft::WRL::ComPtr<ID3D11Texture2D> mTexture;
  SharedSection mSection;
  DxgiInterfaces mDxgi {*this};

  std::atomic<bool> mWritten {false};
  std::atomic<bool> mAlwaysWritten {false};
  // Under the device's shared-texture lock: the content version this
  // texture holds, and the CPU-side textures for reading back (publishing)
  // and uploading (importing).
  uint64_t mKnownVersion {};
  Microsoft::WRL::ComPtr<ID3D11Texture2D> mReadback;
  Microsoft::WRL::ComPtr<ID3D11Texture2D> mUpload;

  std::mutex mKeyedMutexMutex;
  bool mKeyedMutexOwned {};
  WakeTarget mWakeTarget;
  WakeSender mWakeSender;
};

}// namespace D3D11Compat
