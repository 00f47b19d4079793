/*
 * Opens a named, paging-file-backed block the size of IPC::SharedMemory, maps all of it, and wraps
 * the mapping handle and view in a move-only object that releases both when it is closed or
 * destroyed. Open creates or opens the block and then applies the mode. Create also claims the
 * block by atomically swapping a fresh keep-alive stamp into it, and marks the object as its
 * owner. On close, an owner zeroes the block unless another process has taken it over. BlockOfSlot
 * walks back from a slot pointer to the block that holds it.
 */
#include "SharedMemoryMapping.h"

#include <fmt/format.h>
#include <fmt/xchar.h>

#include <cstring>
#include <string>
#include <utility>

#include "PerformanceCounter.h"
#include "Version.h"

namespace {

// The mapping, the view and the zeroing in Close all use this one size, so the whole
// IPC::SharedMemory is covered.
constexpr DWORD BlockSize = sizeof(IPC::SharedMemory);

// CreateFileMappingW signals failure with null, while a default or moved-from object holds
// INVALID_HANDLE_VALUE, so both must be rejected.
bool IsHandle(HANDLE handle) {
  return handle != nullptr && handle != INVALID_HANDLE_VALUE;
}

// A keep-alive stamp at least one second old means the owner is gone.
bool IsStale(int64_t keepAlive, int64_t now) {
  // Stamps are performance-counter ticks, so one frequency's worth of ticks is one second; with a
  // frequency of 10,000,000, a stamp exactly 10,000,000 ticks behind now is already stale.
  return now - keepAlive >= PerformanceCounterFrequency();
}

}// namespace

SharedMemoryMapping::SharedMemoryMapping(
  HANDLE mapping,
  IPC::SharedMemory* view) noexcept
  : mMapping(mapping), mView(view) {
}

// The source is left with no handle, no view and no ownership, so its own destructor's Close does
// nothing.
SharedMemoryMapping::SharedMemoryMapping(SharedMemoryMapping&& other) noexcept
  : mMapping(std::exchange(other.mMapping, INVALID_HANDLE_VALUE)),
    mView(std::exchange(other.mView, nullptr)),
    mIsOwner(std::exchange(other.mIsOwner, false)) {
}

SharedMemoryMapping& SharedMemoryMapping::operator=(
  SharedMemoryMapping&& other) noexcept {
  if (this != &other) {
    // The current block is released first, zeroed if this object owns it, before the other
    // object's handles are taken.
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
    // Zeroing a block another host has claimed would wipe that host's live data. Zeroing also
    // resets the keep-alive stamp to 0, so the next Create finds the block free at once.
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
  // Reset even when the handle was never valid, so a second Close, or the destructor after a move,
  // finds nothing to release.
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
  // Read straight away: on success ERROR_ALREADY_EXISTS is the only sign that the block was
  // already there.
  const auto createError = GetLastError();
  if (!IsHandle(mapping)) {
    return HRESULT_FROM_WIN32(createError);
  }

  auto view = static_cast<IPC::SharedMemory*>(
    MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, BlockSize));
  if (!view) {
    // Read before CloseHandle, which may overwrite the last error.
    const auto mapError = GetLastError();
    CloseHandle(mapping);
    return HRESULT_FROM_WIN32(mapError);
  }

  // Built before the mode checks, so every early return below unmaps and closes through the
  // destructor; mIsOwner is still false, so nothing is zeroed.
  SharedMemoryMapping result {mapping, view};
  const bool existed = createError == ERROR_ALREADY_EXISTS;
  switch (mode) {
    case Mode::Create: {
      // The owner claims the block with a fresh keep-alive stamp in one
      // step: of two hosts that find the same free block (a new one has
      // the stamp 0, never stamped), only the first gets it.
      std::atomic_ref keepAliveTime {view->mKeepAliveTime};
      auto keepAlive = keepAliveTime.load();
      const auto now = PerformanceCounterNow();
      const bool free = keepAlive == 0 || IsStale(keepAlive, now);
      // If another process stamps the block between the load and this exchange, the exchange fails
      // and this host gets ERROR_ALREADY_EXISTS. Whether the block existed is ignored here, so a
      // stale existing block is taken over.
      if (!free || !keepAliveTime.compare_exchange_strong(keepAlive, now)) {
        return HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS);
      }
      break;
    }
    case Mode::OpenExisting:
      // Windows created the block because none existed; returning drops the only handle, so that
      // new block disappears again.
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
    // Open never sets ownership, so only a successful Create makes this object zero the block on
    // close.
    result->mIsOwner = true;
  }
  return result;
}

HResultOr<SharedMemoryMapping> SharedMemoryMapping::OpenExisting() {
  return Open(Mode::OpenExisting);
}

IPC::SharedMemory* BlockOfSlot(IPC::Overlay* slot) {
  MEMORY_BASIC_INFORMATION info {};
  // The view is mapped from offset 0, so the base of the allocation that holds the slot is where
  // the block starts.
  if (!VirtualQuery(slot, &info, sizeof(info)) || !info.AllocationBase) {
    return nullptr;
  }
  const auto block = static_cast<IPC::SharedMemory*>(info.AllocationBase);
  const auto first = reinterpret_cast<uintptr_t>(&block->mOverlays[0]);
  const auto address = reinterpret_cast<uintptr_t>(slot);
  // The subtraction is unsigned and wraps when address < first, which is why that comparison sits
  // in the same test. If an Overlay were 64 bytes, offset 128 would be slot 2, and offset 100
  // would be rejected.
  const auto offset = address - first;
  if (
    address < first || offset % sizeof(IPC::Overlay) != 0
    || offset / sizeof(IPC::Overlay) >= IPC::SharedMemory::MaxOverlayCount) {
    return nullptr;
  }
  return block;
}
