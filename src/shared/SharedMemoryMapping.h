#pragma once

#include <windows.h>

#include "HResultOr.h"
#include "SharedMemory.h"

// The named, paging-file-backed mapping of the shared block. The owner (the
// host) zeroes the block when it closes it, unless another host has taken it
// over in the meantime.
class SharedMemoryMapping {
 public:
  enum class Mode {
    Create = 0,
    OpenExisting = 1,
    OpenOrCreate = 2,
  };

  static HResultOr<SharedMemoryMapping> Open(Mode mode);
  // Creates the block, or takes over one whose keep-alive stamp is 0 or at
  // least one second old, and stamps it; fails with 0x800700B7 while its
  // owner is alive or another host got it first.
  static HResultOr<SharedMemoryMapping> Create();
  // Fails with 0x80070002, leaving no block behind, when none exists.
  static HResultOr<SharedMemoryMapping> OpenExisting();

  SharedMemoryMapping() = default;
  SharedMemoryMapping(const SharedMemoryMapping&) = delete;
  SharedMemoryMapping& operator=(const SharedMemoryMapping&) = delete;
  SharedMemoryMapping(SharedMemoryMapping&& other) noexcept;
  SharedMemoryMapping& operator=(SharedMemoryMapping&& other) noexcept;
  ~SharedMemoryMapping();

  IPC::SharedMemory* Get() const noexcept {
    return mView;
  }

 private:
  SharedMemoryMapping(HANDLE mapping, IPC::SharedMemory* view) noexcept;
  void Close() noexcept;

  HANDLE mMapping {INVALID_HANDLE_VALUE};
  IPC::SharedMemory* mView {nullptr};
  bool mIsOwner {false};
};

// The shared block that holds `slot`. Slots exist only inside the block,
// which every process maps from its first byte, so the block starts at the
// base of the view the slot lies in. Null when the slot lies in no such
// view.
IPC::SharedMemory* BlockOfSlot(IPC::Overlay* slot);
