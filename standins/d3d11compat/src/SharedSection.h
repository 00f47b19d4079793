#pragma once

#include <windows.h>

#include <wil/resource.h>

#include <cstddef>
#include <cstdint>

namespace D3D11Compat {

enum class SectionKind : uint32_t {
  Fence = 1,
  Texture = 2,
};

// The start of every shared section. Other processes read it in place.
struct SectionHeader {
  static constexpr uint32_t Magic = 0x58433344;// "D3CX"
  static constexpr size_t WakeSlotCount = 16;
  static constexpr size_t NameLength = 64;

  uint32_t mMagic;
  SectionKind mKind;
  uint64_t mSize;
  // The section's own name: a process that was handed a read-only handle
  // opens the section by name to write its wake registrations.
  wchar_t mName[NameLength];
  // Tokens of the processes' objects that wait on this section (WakeTarget);
  // 0 = free.
  uint64_t mWakeSlots[WakeSlotCount];
};
static_assert(offsetof(SectionHeader, mKind) == 4);
static_assert(offsetof(SectionHeader, mSize) == 8);
static_assert(offsetof(SectionHeader, mName) == 16);
static_assert(offsetof(SectionHeader, mWakeSlots) == 144);
static_assert(sizeof(SectionHeader) == 272);

// A paging-file-backed section that a shared fence or texture lives in,
// mapped read-write into this process. NT handles to the section are the
// shared handles of the object.
class SharedSection {
 public:
  // Bytes from the start of the section to its payload.
  static constexpr size_t PayloadOffset = 320;

  SharedSection() = default;
  SharedSection(SharedSection&&) noexcept;
  SharedSection& operator=(SharedSection&&) noexcept;
  ~SharedSection();

  // A new zeroed section with `payloadSize` bytes after the header.
  static HRESULT
  Create(SectionKind kind, size_t payloadSize, SharedSection* result);
  // The section that `handle` names; E_INVALIDARG when it is not a section
  // of this kind.
  static HRESULT Open(HANDLE handle, SectionKind kind, SharedSection* result);

  SectionHeader* Header() const noexcept {
    return static_cast<SectionHeader*>(mView);
  }
  template <class T>
  T* Payload() const noexcept {
    return reinterpret_cast<T*>(static_cast<std::byte*>(mView) + PayloadOffset);
  }
  uint64_t* WakeSlots() const noexcept {
    return Header()->mWakeSlots;
  }

  // A new NT handle to the section for another process. `access` is a
  // DXGI_SHARED_RESOURCE_* or generic access mask; the handle can always be
  // mapped for reading.
  HRESULT CreateHandle(
    const SECURITY_ATTRIBUTES* attributes,
    DWORD access,
    HANDLE* handle) const;

 private:
  void Unmap() noexcept;

  wil::unique_handle mSection;
  void* mView {};
};

}// namespace D3D11Compat
