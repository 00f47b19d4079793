#include "SharedSection.h"

#include <dxgi1_2.h>

#include <atomic>
#include <cwchar>
#include <utility>

namespace D3D11Compat {

static_assert(SharedSection::PayloadOffset >= sizeof(SectionHeader));
static_assert(SharedSection::PayloadOffset % 64 == 0);

namespace {

HRESULT LastError() noexcept {
  return HRESULT_FROM_WIN32(GetLastError());
}

}// namespace

SharedSection::SharedSection(SharedSection&& other) noexcept
  : mSection(std::move(other.mSection)),
    mView(std::exchange(other.mView, nullptr)) {
}

SharedSection& SharedSection::operator=(SharedSection&& other) noexcept {
  if (this != &other) {
    Unmap();
    mSection = std::move(other.mSection);
    mView = std::exchange(other.mView, nullptr);
  }
  return *this;
}

SharedSection::~SharedSection() {
  Unmap();
}

void SharedSection::Unmap() noexcept {
  if (mView) {
    UnmapViewOfFile(mView);
    mView = nullptr;
  }
}

HRESULT SharedSection::Create(
  SectionKind kind,
  size_t payloadSize,
  SharedSection* result) {
  static std::atomic<uint32_t> counter;
  LARGE_INTEGER now {};
  QueryPerformanceCounter(&now);
  wchar_t name[SectionHeader::NameLength] {};
  swprintf(
    name,
    SectionHeader::NameLength,
    L"D3D11Compat.Section.%08lx.%08x.%016llx",
    GetCurrentProcessId(),
    ++counter,
    static_cast<unsigned long long>(now.QuadPart));

  const uint64_t size = PayloadOffset + payloadSize;
  SharedSection section;
  section.mSection.reset(CreateFileMappingW(
    INVALID_HANDLE_VALUE,
    nullptr,
    PAGE_READWRITE,
    static_cast<DWORD>(size >> 32),
    static_cast<DWORD>(size),
    name));
  if (!section.mSection) {
    return LastError();
  }
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    return HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS);
  }
  section.mView = MapViewOfFile(
    section.mSection.get(), FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, 0);
  if (!section.mView) {
    return LastError();
  }
  auto header = section.Header();
  header->mMagic = SectionHeader::Magic;
  header->mKind = kind;
  header->mSize = size;
  wcscpy(header->mName, name);
  *result = std::move(section);
  return S_OK;
}

HRESULT
SharedSection::Open(HANDLE handle, SectionKind kind, SharedSection* result) {
  if (!handle || handle == INVALID_HANDLE_VALUE) {
    return E_INVALIDARG;
  }
  const auto peek = static_cast<const SectionHeader*>(
    MapViewOfFile(handle, FILE_MAP_READ, 0, 0, sizeof(SectionHeader)));
  if (!peek) {
    return E_INVALIDARG;
  }
  const bool matches =
    peek->mMagic == SectionHeader::Magic && peek->mKind == kind;
  wchar_t name[SectionHeader::NameLength] {};
  wcsncpy(name, peek->mName, SectionHeader::NameLength - 1);
  UnmapViewOfFile(peek);
  if (!matches) {
    return E_INVALIDARG;
  }

  // The handle keeps the section alive, so the name still refers to it.
  SharedSection section;
  section.mSection.reset(
    OpenFileMappingW(FILE_MAP_READ | FILE_MAP_WRITE, FALSE, name));
  if (!section.mSection) {
    return LastError();
  }
  section.mView = MapViewOfFile(
    section.mSection.get(), FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, 0);
  if (!section.mView) {
    return LastError();
  }
  *result = std::move(section);
  return S_OK;
}

HRESULT SharedSection::CreateHandle(
  const SECURITY_ATTRIBUTES* attributes,
  DWORD access,
  HANDLE* handle) const {
  if (!handle) {
    return E_INVALIDARG;
  }
  DWORD rights = SECTION_QUERY | SECTION_MAP_READ;
  if (access & (DXGI_SHARED_RESOURCE_WRITE | GENERIC_WRITE | GENERIC_ALL)) {
    rights |= SECTION_MAP_WRITE;
  }
  const BOOL inherit = attributes && attributes->bInheritHandle;
  if (!DuplicateHandle(
        GetCurrentProcess(),
        mSection.get(),
        GetCurrentProcess(),
        handle,
        rights,
        inherit,
        0)) {
    return LastError();
  }
  return S_OK;
}

}// namespace D3D11Compat
