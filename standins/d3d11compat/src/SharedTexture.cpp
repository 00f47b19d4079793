#include "SharedTexture.h"

#include <cstring>
#include <new>
#include <utility>

#include "Device.h"

namespace D3D11Compat {

namespace {

constexpr UINT SharingFlags = D3D11_RESOURCE_MISC_SHARED
  | D3D11_RESOURCE_MISC_SHARED_NTHANDLE | D3D11_RESOURCE_MISC_SHARED_KEYEDMUTEX;

// Bytes per pixel of the formats that can be shared; 0 for the others.
uint32_t BytesPerPixel(DXGI_FORMAT format) noexcept {
  switch (format) {
    case DXGI_FORMAT_B8G8R8A8_UNORM:
    case DXGI_FORMAT_B8G8R8A8_UNORM_SRGB:
    case DXGI_FORMAT_B8G8R8A8_TYPELESS:
    case DXGI_FORMAT_B8G8R8X8_UNORM:
    case DXGI_FORMAT_B8G8R8X8_UNORM_SRGB:
    case DXGI_FORMAT_B8G8R8X8_TYPELESS:
    case DXGI_FORMAT_R8G8B8A8_UNORM:
    case DXGI_FORMAT_R8G8B8A8_UNORM_SRGB:
    case DXGI_FORMAT_R8G8B8A8_TYPELESS:
    case DXGI_FORMAT_R10G10B10A2_UNORM:
      return 4;
    case DXGI_FORMAT_R16G16B16A16_FLOAT:
      return 8;
    default:
      return 0;
  }
}

D3D11_TEXTURE2D_DESC InnerDesc(const D3D11_TEXTURE2D_DESC& desc) noexcept {
  auto inner = desc;
  inner.MiscFlags &= ~SharingFlags;
  return inner;
}

void CopyRows(
  std::byte* destination,
  size_t destinationPitch,
  const std::byte* source,
  size_t sourcePitch,
  size_t rowBytes,
  size_t rows) noexcept {
  if (destinationPitch == rowBytes && sourcePitch == rowBytes) {
    std::memcpy(destination, source, rowBytes * rows);
    return;
  }
  for (size_t row = 0; row < rows; ++row) {
    std::memcpy(
      destination + row * destinationPitch,
      source + row * sourcePitch,
      rowBytes);
  }
}

}// namespace

bool SharedTexture::IsShared(const D3D11_TEXTURE2D_DESC& desc) noexcept {
  return (desc.MiscFlags & D3D11_RESOURCE_MISC_SHARED_NTHANDLE) != 0;
}

bool SharedTexture::IsSupported(const D3D11_TEXTURE2D_DESC& desc) noexcept {
  const bool keyedMutex =
    (desc.MiscFlags & D3D11_RESOURCE_MISC_SHARED_KEYEDMUTEX) != 0;
  const bool legacyShared = (desc.MiscFlags & D3D11_RESOURCE_MISC_SHARED) != 0;
  return BytesPerPixel(desc.Format) != 0 && desc.Width > 0
    && desc.Width <= D3D11_REQ_TEXTURE2D_U_OR_V_DIMENSION && desc.Height > 0
    && desc.Height <= D3D11_REQ_TEXTURE2D_U_OR_V_DIMENSION
    && desc.MipLevels == 1 && desc.ArraySize == 1 && desc.SampleDesc.Count == 1
    && desc.Usage == D3D11_USAGE_DEFAULT && desc.CPUAccessFlags == 0
    && !(keyedMutex && legacyShared);
}

SharedTexture::SharedTexture(
  Device* device,
  const D3D11_TEXTURE2D_DESC& desc,
  Microsoft::WRL::ComPtr<ID3D11Texture2D> texture,
  SharedSection section) noexcept
  : mDevice(device),
    mDesc(desc),
    mTexture(std::move(texture)),
    mSection(std::move(section)) {
}

SharedTexture::~SharedTexture() {
  mDevice->RemoveSharedTexture(this);
  if (mKeyedMutexOwned) {
    // Give the mutex back under the key it was taken with, so that the
    // other devices do not wait for ever.
    const auto state =
      std::atomic_ref(SectionPayload()->mKeyedMutexState).load();
    std::atomic_ref(SectionPayload()->mKeyedMutexState)
      .store(state & ~KeyedMutexOwned);
    mWakeSender.WakeAll(mSection.WakeSlots());
  }
}

HRESULT SharedTexture::Create(
  Device* device,
  const D3D11_TEXTURE2D_DESC& desc,
  const D3D11_SUBRESOURCE_DATA* initialData,
  SharedTexture** result) {
  if (!IsSupported(desc)) {
    return E_INVALIDARG;
  }
  const uint32_t rowPitch = desc.Width * BytesPerPixel(desc.Format);
  SharedSection section;
  auto hr = SharedSection::Create(
    SectionKind::Texture,
    PixelOffset + size_t {rowPitch} * desc.Height,
    &section);
  if (FAILED(hr)) {
    return hr;
  }
  const auto innerDesc = InnerDesc(desc);
  Microsoft::WRL::ComPtr<ID3D11Texture2D> texture;
  hr = device->Inner()->CreateTexture2D(&innerDesc, initialData, &texture);
  if (FAILED(hr)) {
    return hr;
  }

  auto payload = section.Payload<Payload>();
  payload->mDesc = desc;
  payload->mRowPitch = rowPitch;
  uint64_t version = 0;
  if (initialData) {
    // Initial contents are visible to every device that opens the texture.
    CopyRows(
      reinterpret_cast<std::byte*>(payload) + PixelOffset,
      rowPitch,
      static_cast<const std::byte*>(initialData->pSysMem),
      initialData->SysMemPitch,
      rowPitch,
      desc.Height);
    version = 2;
    payload->mContentVersion = version;
  }

  auto self = new (std::nothrow)
    SharedTexture(device, desc, std::move(texture), std::move(section));
  if (!self) {
    return E_OUTOFMEMORY;
  }
  self->mKnownVersion = version;
  hr = device->AddSharedTexture(self);
  if (FAILED(hr)) {
    self->Release();
    return hr;
  }
  *result = self;
  return S_OK;
}

HRESULT
SharedTexture::Open(Device* device, HANDLE handle, SharedTexture** result) {
  SharedSection section;
  auto hr = SharedSection::Open(handle, SectionKind::Texture, &section);
  if (FAILED(hr)) {
    return hr;
  }
  const auto payload = section.Payload<Payload>();
  const auto desc = payload->mDesc;
  if (
    !IsSupported(desc)
    || payload->mRowPitch != desc.Width * BytesPerPixel(desc.Format)
    || section.Header()->mSize < SharedSection::PayloadOffset + PixelOffset
        + uint64_t {payload->mRowPitch} * desc.Height) {
    return E_INVALIDARG;
  }
  const auto innerDesc = InnerDesc(desc);
  Microsoft::WRL::ComPtr<ID3D11Texture2D> texture;
  hr = device->Inner()->CreateTexture2D(&innerDesc, nullptr, &texture);
  if (FAILED(hr)) {
    return hr;
  }
  // Its contents come in at the first wait for a fence or acquisition of
  // the keyed mutex, as Direct3D makes them visible only there.
  auto self = new (std::nothrow)
    SharedTexture(device, desc, std::move(texture), std::move(section));
  if (!self) {
    return E_OUTOFMEMORY;
  }
  hr = device->AddSharedTexture(self);
  if (FAILED(hr)) {
    self->Release();
    return hr;
  }
  *result = self;
  return S_OK;
}

SharedTexture* SharedTexture::FromInterface(IUnknown* object) noexcept {
  void* implementation {};
  if (
    !object
    || FAILED(object->QueryInterface(IID_Implementation, &implementation))) {
    return nullptr;
  }
  // The caller holds a reference for as long as it uses the result.
  auto self =
    static_cast<SharedTexture*>(static_cast<ID3D11Texture2D1*>(implementation));
  self->Release();
  return self;
}

HRESULT SharedTexture::Publish(ID3D11DeviceContext* context) noexcept {
  if (!mReadback) {
    auto desc = InnerDesc(mDesc);
    desc.Usage = D3D11_USAGE_STAGING;
    desc.BindFlags = 0;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    desc.MiscFlags = 0;
    const auto hr =
      mDevice->Inner()->CreateTexture2D(&desc, nullptr, &mReadback);
    if (FAILED(hr)) {
      return hr;
    }
  }
  context->CopyResource(mReadback.Get(), mTexture.Get());
  D3D11_MAPPED_SUBRESOURCE mapped {};
  const auto hr = context->Map(mReadback.Get(), 0, D3D11_MAP_READ, 0, &mapped);
  if (FAILED(hr)) {
    return hr;
  }
  const auto payload = SectionPayload();
  std::atomic_ref version(payload->mContentVersion);
  const uint64_t writing = (version.load(std::memory_order_relaxed) + 1) | 1;
  version.store(writing, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_release);
  CopyRows(
    Pixels(),
    payload->mRowPitch,
    static_cast<const std::byte*>(mapped.pData),
    mapped.RowPitch,
    payload->mRowPitch,
    mDesc.Height);
  version.store(writing + 1, std::memory_order_release);
  context->Unmap(mReadback.Get(), 0);
  mKnownVersion = writing + 1;
  mWritten = false;
  return S_OK;
}

HRESULT SharedTexture::Import(ID3D11DeviceContext* context) noexcept {
  const auto payload = SectionPayload();
  std::atomic_ref version(payload->mContentVersion);
  auto published = version.load(std::memory_order_acquire);
  if (published == mKnownVersion) {
    return S_OK;
  }
  if (!mUpload) {
    auto desc = InnerDesc(mDesc);
    desc.Usage = D3D11_USAGE_DYNAMIC;
    desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_WRITE;
    desc.MiscFlags = 0;
    const auto hr = mDevice->Inner()->CreateTexture2D(&desc, nullptr, &mUpload);
    if (FAILED(hr)) {
      return hr;
    }
  }
  D3D11_MAPPED_SUBRESOURCE mapped {};
  const auto hr =
    context->Map(mUpload.Get(), 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped);
  if (FAILED(hr)) {
    return hr;
  }
  // Another device may be publishing newer contents right now (a later
  // frame of a ring); then copy again once it is done. It holds the
  // version odd only while it copies, so this ends soon.
  const auto deadline = GetTickCount64() + 1000;
  bool complete = false;
  while (!complete && GetTickCount64() < deadline) {
    if (published & 1) {
      SwitchToThread();
      published = version.load(std::memory_order_acquire);
      continue;
    }
    CopyRows(
      static_cast<std::byte*>(mapped.pData),
      mapped.RowPitch,
      Pixels(),
      payload->mRowPitch,
      payload->mRowPitch,
      mDesc.Height);
    std::atomic_thread_fence(std::memory_order_acquire);
    const auto after = version.load(std::memory_order_relaxed);
    complete = after == published;
    published = after;
  }
  context->Unmap(mUpload.Get(), 0);
  if (!complete) {
    return HRESULT_FROM_WIN32(ERROR_TIMEOUT);
  }
  context->CopyResource(mTexture.Get(), mUpload.Get());
  mKnownVersion = published;
  return S_OK;
}

HRESULT SharedTexture::AcquireKeyedMutex(
  uint64_t key,
  DWORD milliseconds) noexcept {
  if (key & KeyedMutexOwned) {
    return E_INVALIDARG;
  }
  std::lock_guard lock(mKeyedMutexMutex);
  if (mKeyedMutexOwned) {
    return DXGI_ERROR_INVALID_CALL;
  }
  std::atomic_ref state(SectionPayload()->mKeyedMutexState);
  const auto tryAcquire = [&] {
    auto expected = key;
    return state.compare_exchange_strong(expected, key | KeyedMutexOwned);
  };
  if (!tryAcquire()) {
    if (milliseconds == 0) {
      return static_cast<HRESULT>(WAIT_TIMEOUT);
    }
    const auto hr = mWakeTarget.Register(mSection.WakeSlots());
    if (FAILED(hr)) {
      return hr;
    }
    const auto deadline = GetTickCount64() + milliseconds;
    while (!tryAcquire()) {
      DWORD wait = INFINITE;
      if (milliseconds != INFINITE) {
        const auto now = GetTickCount64();
        if (now >= deadline) {
          return static_cast<HRESULT>(WAIT_TIMEOUT);
        }
        wait = static_cast<DWORD>(deadline - now);
      }
      WaitForSingleObject(mWakeTarget.Event(), wait);
    }
  }
  mKeyedMutexOwned = true;
  return mDevice->ImportSharedTexture(this);
}

HRESULT SharedTexture::ReleaseKeyedMutex(uint64_t key) noexcept {
  if (key & KeyedMutexOwned) {
    return E_INVALIDARG;
  }
  std::lock_guard lock(mKeyedMutexMutex);
  if (!mKeyedMutexOwned) {
    return DXGI_ERROR_INVALID_CALL;
  }
  if (NeedsPublishing()) {
    const auto hr = mDevice->PublishSharedTexture(this);
    if (FAILED(hr)) {
      return hr;
    }
  }
  mKeyedMutexOwned = false;
  std::atomic_ref(SectionPayload()->mKeyedMutexState).store(key);
  mWakeSender.WakeAll(mSection.WakeSlots());
  return S_OK;
}

HRESULT STDMETHODCALLTYPE
SharedTexture::QueryInterface(REFIID riid, void** object) {
  if (!object) {
    return E_POINTER;
  }
  if (
    riid == __uuidof(IUnknown) || riid == __uuidof(ID3D11DeviceChild)
    || riid == __uuidof(ID3D11Resource) || riid == __uuidof(ID3D11Texture2D)
    || riid == __uuidof(ID3D11Texture2D1) || riid == IID_Implementation) {
    *object = static_cast<ID3D11Texture2D1*>(this);
  } else if (
    riid == __uuidof(IDXGIObject) || riid == __uuidof(IDXGIDeviceSubObject)
    || riid == __uuidof(IDXGIResource) || riid == __uuidof(IDXGIResource1)) {
    *object = static_cast<IDXGIResource1*>(&mDxgi);
  } else if (riid == __uuidof(IDXGIKeyedMutex) && HasKeyedMutex()) {
    *object = static_cast<IDXGIKeyedMutex*>(&mDxgi);
  } else {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

ULONG STDMETHODCALLTYPE SharedTexture::AddRef() {
  return ++mRefCount;
}

ULONG STDMETHODCALLTYPE SharedTexture::Release() {
  const auto count = --mRefCount;
  if (count == 0) {
    delete this;
  }
  return count;
}

void STDMETHODCALLTYPE SharedTexture::GetDevice(ID3D11Device** device) {
  *device = mDevice.Get();
  (*device)->AddRef();
}

HRESULT STDMETHODCALLTYPE
SharedTexture::GetPrivateData(REFGUID guid, UINT* size, void* data) {
  return mTexture->GetPrivateData(guid, size, data);
}

HRESULT STDMETHODCALLTYPE
SharedTexture::SetPrivateData(REFGUID guid, UINT size, const void* data) {
  return mTexture->SetPrivateData(guid, size, data);
}

HRESULT STDMETHODCALLTYPE
SharedTexture::SetPrivateDataInterface(REFGUID guid, const IUnknown* data) {
  return mTexture->SetPrivateDataInterface(guid, data);
}

void STDMETHODCALLTYPE
SharedTexture::GetType(D3D11_RESOURCE_DIMENSION* dimension) {
  *dimension = D3D11_RESOURCE_DIMENSION_TEXTURE2D;
}

void STDMETHODCALLTYPE SharedTexture::SetEvictionPriority(UINT priority) {
  mTexture->SetEvictionPriority(priority);
}

UINT STDMETHODCALLTYPE SharedTexture::GetEvictionPriority() {
  return mTexture->GetEvictionPriority();
}

void STDMETHODCALLTYPE SharedTexture::GetDesc(D3D11_TEXTURE2D_DESC* desc) {
  *desc = mDesc;
}

void STDMETHODCALLTYPE SharedTexture::GetDesc1(D3D11_TEXTURE2D_DESC1* desc) {
  *desc = {
    .Width = mDesc.Width,
    .Height = mDesc.Height,
    .MipLevels = mDesc.MipLevels,
    .ArraySize = mDesc.ArraySize,
    .Format = mDesc.Format,
    .SampleDesc = mDesc.SampleDesc,
    .Usage = mDesc.Usage,
    .BindFlags = mDesc.BindFlags,
    .CPUAccessFlags = mDesc.CPUAccessFlags,
    .MiscFlags = mDesc.MiscFlags,
    .TextureLayout = D3D11_TEXTURE_LAYOUT_UNDEFINED,
  };
}

HRESULT STDMETHODCALLTYPE
SharedTexture::DxgiInterfaces::QueryInterface(REFIID riid, void** object) {
  return mOwner.QueryInterface(riid, object);
}

ULONG STDMETHODCALLTYPE SharedTexture::DxgiInterfaces::AddRef() {
  return mOwner.AddRef();
}

ULONG STDMETHODCALLTYPE SharedTexture::DxgiInterfaces::Release() {
  return mOwner.Release();
}

HRESULT STDMETHODCALLTYPE SharedTexture::DxgiInterfaces::SetPrivateData(
  REFGUID guid,
  UINT size,
  const void* data) {
  return mOwner.SetPrivateData(guid, size, data);
}

HRESULT STDMETHODCALLTYPE
SharedTexture::DxgiInterfaces::SetPrivateDataInterface(
  REFGUID guid,
  const IUnknown* data) {
  return mOwner.SetPrivateDataInterface(guid, data);
}

HRESULT STDMETHODCALLTYPE SharedTexture::DxgiInterfaces::GetPrivateData(
  REFGUID guid,
  UINT* size,
  void* data) {
  return mOwner.GetPrivateData(guid, size, data);
}

HRESULT STDMETHODCALLTYPE
SharedTexture::DxgiInterfaces::GetParent(REFIID riid, void** parent) {
  return mOwner.mDevice->QueryInterface(riid, parent);
}

HRESULT STDMETHODCALLTYPE
SharedTexture::DxgiInterfaces::GetDevice(REFIID riid, void** device) {
  return mOwner.mDevice->QueryInterface(riid, device);
}

HRESULT STDMETHODCALLTYPE
SharedTexture::DxgiInterfaces::GetSharedHandle(HANDLE* handle) {
  // Textures shared through NT handles have no global handle.
  if (handle) {
    *handle = nullptr;
  }
  return DXGI_ERROR_INVALID_CALL;
}

HRESULT STDMETHODCALLTYPE
SharedTexture::DxgiInterfaces::GetUsage(DXGI_USAGE* usage) {
  if (!usage) {
    return E_INVALIDARG;
  }
  const auto bind = mOwner.mDesc.BindFlags;
  *usage = 0;
  if (bind & D3D11_BIND_SHADER_RESOURCE) {
    *usage |= DXGI_USAGE_SHADER_INPUT;
  }
  if (bind & D3D11_BIND_RENDER_TARGET) {
    *usage |= DXGI_USAGE_RENDER_TARGET_OUTPUT;
  }
  if (bind & D3D11_BIND_UNORDERED_ACCESS) {
    *usage |= DXGI_USAGE_UNORDERED_ACCESS;
  }
  return S_OK;
}

HRESULT STDMETHODCALLTYPE
SharedTexture::DxgiInterfaces::SetEvictionPriority(UINT priority) {
  mOwner.SetEvictionPriority(priority);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE
SharedTexture::DxgiInterfaces::GetEvictionPriority(UINT* priority) {
  if (!priority) {
    return E_INVALIDARG;
  }
  *priority = mOwner.GetEvictionPriority();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE
SharedTexture::DxgiInterfaces::CreateSubresourceSurface(
  UINT,
  IDXGISurface2** surface) {
  if (surface) {
    *surface = nullptr;
  }
  return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE SharedTexture::DxgiInterfaces::CreateSharedHandle(
  const SECURITY_ATTRIBUTES* attributes,
  DWORD access,
  const WCHAR* name,
  HANDLE* handle) {
  if (name) {
    return E_NOTIMPL;
  }
  return mOwner.mSection.CreateHandle(attributes, access, handle);
}

HRESULT STDMETHODCALLTYPE
SharedTexture::DxgiInterfaces::AcquireSync(UINT64 key, DWORD milliseconds) {
  return mOwner.AcquireKeyedMutex(key, milliseconds);
}

HRESULT STDMETHODCALLTYPE
SharedTexture::DxgiInterfaces::ReleaseSync(UINT64 key) {
  return mOwner.ReleaseKeyedMutex(key);
}

}// namespace D3D11Compat
