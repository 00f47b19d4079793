#include "SharedMemoryMapping.h"

#include <fmt/format.h>
#include <fmt/xchar.h>

#include <cstring>
#include <string>
#include <utility>

#include "Version.h"

namespace {

constexpr DWORD BlockSize = sizeof(IPC::SharedMemory);

bool IsHandle(HANDLE handle) {
  return handle != nullptr && handle != INVALID_HANDLE_VALUE;
}

// A keep-alive stamp at least one second old means the owner is gone.
bool IsStale(const IPC::SharedMemory& block) {
  LARGE_INTEGER now {};
  LARGE_INTEGER frequency {};
  QueryPerformanceCounter(&now);
  QueryPerformanceFrequency(&frequency);
  const int64_t keepAlive = std::atomic_ref(
                              const_cast<int64_t&>(block.mKeepAliveTime))
                              .load(std::memory_order_relaxed);
  return now.QuadPart - keepAlive >= frequency.QuadPart;
}

}// namespace

SharedMemoryMapping::SharedMemoryMapping(
  HANDLE mapping,
  IPC::SharedMemory* view) noexcept
  : mMapping(mapping), mView(view) {
}

SharedMemoryMapping::SharedMemoryMapping(SharedMemoryMapping&& other) noexcept
  : mMapping(std::exchange(other.mMapping, INVALID_HANDLE_VALUE)),
    mView(std::exchange(other.mView, nullptr)),
    mIsOwner(std::exchange(other.mIsOwner, false)) {
}

SharedMemoryMapping& SharedMemoryMapping::operator=(
  SharedMemoryMapping&& other) noexcept {
  if (this != &other) {
    Close();
    mMapping = std::exchange(other.mMapping, INVALID_HANDLE_VALUE);
    mView = std::exchange(other.mView, nullptr);
    mIsOwner = std::exchange(other.mIsOwner, false);
  }
  return *this;
}

SharedMemoryMapping::~SharedMemoryMapping() {
  Close();
}

void SharedMemoryMapping::Close() noexcept {
  if (mIsOwner && mView) {
    if (!IPC::IsTakenOver(*mView, GetCurrentProcessId())) {
      std::memset(static_cast<void*>(mView), 0, BlockSize);
    }
  }
  if (mView) {
    UnmapViewOfFile(mView);
    mView = nullptr;
  }
  if (IsHandle(mMapping)) {
    CloseHandle(mMapping);
  }
  mMapping = INVALID_HANDLE_VALUE;
  mIsOwner = false;
}

HResultOr<SharedMemoryMapping> SharedMemoryMapping::Open(Mode mode) {
  // The layer looks for a host at every frame while none runs: build the
  // name once.
  static const auto name
    = fmt::format(L"app.corvane/VR/SharedMemory/{}", Version::WideString);

  HANDLE mapping = CreateFileMappingW(
    INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, BlockSize, name.c_str());
  const auto createError = GetLastError();
  if (!IsHandle(mapping)) {
    return HRESULT_FROM_WIN32(createError);
  }

  auto view = static_cast<IPC::SharedMemory*>(
    MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, BlockSize));
  if (!view) {
    const auto mapError = GetLastError();
    CloseHandle(mapping);
    return HRESULT_FROM_WIN32(mapError);
  }

  SharedMemoryMapping result {mapping, view};
  const bool existed = createError == ERROR_ALREADY_EXISTS;
  switch (mode) {
    case Mode::Create:
      if (existed && !IsStale(*view)) {
        return HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS);
      }
      break;
    case Mode::OpenExisting:
      if (!existed) {
        return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
      }
      break;
    case Mode::OpenOrCreate:
    default:
      break;
  }
  return result;
}

HResultOr<SharedMemoryMapping> SharedMemoryMapping::Create() {
  auto result = Open(Mode::Create);
  if (result) {
    result->mIsOwner = true;
  }
  return result;
}

HResultOr<SharedMemoryMapping> SharedMemoryMapping::OpenExisting() {
  return Open(Mode::OpenExisting);
}
