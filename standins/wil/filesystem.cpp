#include <wil/filesystem.h>
#include <wil/resource.h>

#include <mutex>
#include <string>

namespace wil::details {

namespace {

struct ThreadpoolIoTraits {
  using type = PTP_IO;
  static PTP_IO Invalid() noexcept {
    return nullptr;
  }
  // Callbacks queued but not started are dropped; a running one is waited
  // for.
  static void Close(PTP_IO io) noexcept {
    WaitForThreadpoolIoCallbacks(io, TRUE);
    CloseThreadpoolIo(io);
  }
};
using unique_threadpool_io = unique_any_t<ThreadpoolIoTraits>;

}// namespace

// One outstanding ReadDirectoryChangesW on the folder at a time, completed
// through the thread pool; the next read starts after the callback.
class folder_change_reader_state {
 public:
  folder_change_reader_state(bool isRecursive, FolderChangeEvents filter, folder_change_callback&& callback)
    : mCallback(std::move(callback)), mIsRecursive(isRecursive), mFilter(filter) {
    mName.reserve(MAX_PATH);
  }
  folder_change_reader_state(const folder_change_reader_state&) = delete;
  folder_change_reader_state& operator=(const folder_change_reader_state&) = delete;

  ~folder_change_reader_state() {
    {
      std::scoped_lock lock {mLock};
      mStopping = true;
    }
    if (mIo) {
      // Ends the outstanding read, if any, and waits until the system no
      // longer writes into the buffer.
      CancelIoEx(mFolder.get(), &mOverlapped);
      DWORD ignored = 0;
      GetOverlappedResult(mFolder.get(), &mOverlapped, &ignored, TRUE);
      mIo.reset();
    }
  }

  HRESULT Open(PCWSTR folderToWatch) noexcept {
    mFolder.reset(CreateFileW(
      folderToWatch,
      FILE_LIST_DIRECTORY,
      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr,
      OPEN_EXISTING,
      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED,
      nullptr));
    if (!mFolder) {
      return LastErrorAsHResult();
    }
    mIo.reset(CreateThreadpoolIo(mFolder.get(), &Completed, this, nullptr));
    if (!mIo) {
      return LastErrorAsHResult();
    }
    std::scoped_lock lock {mLock};
    return StartRead();
  }

 private:
  HRESULT StartRead() noexcept {
    // No event in the overlapped structure, so the destructor waits on the
    // folder's handle: Wine cancels a read that has an event when the thread
    // that started it ends, and reads restart on thread-pool threads, which
    // the pool ends when idle.
    mOverlapped = {};
    StartThreadpoolIo(mIo.get());
    if (!ReadDirectoryChangesW(
          mFolder.get(),
          mBuffer,
          sizeof(mBuffer),
          mIsRecursive,
          static_cast<DWORD>(mFilter),
          nullptr,
          &mOverlapped,
          nullptr)) {
      const auto hr = LastErrorAsHResult();
      CancelThreadpoolIo(mIo.get());
      return hr;
    }
    return S_OK;
  }

  static void CALLBACK Completed(
    PTP_CALLBACK_INSTANCE,
    void* context,
    void*,
    ULONG result,
    ULONG_PTR bytes,
    PTP_IO) noexcept {
    auto& state = *static_cast<folder_change_reader_state*>(context);
    if (!state.Deliver(result, bytes)) {
      return;
    }
    std::scoped_lock lock {state.mLock};
    if (!state.mStopping) {
      // A folder that can no longer be read ends the notifications.
      state.StartRead();
    }
  }

  // Hands the completed read's notifications to the callback; false when
  // the read failed or was cancelled.
  bool Deliver(ULONG result, ULONG_PTR bytes) {
    // An overflow completes with ERROR_NOTIFY_ENUM_DIR or with no data.
    if (result == ERROR_NOTIFY_ENUM_DIR || (result == ERROR_SUCCESS && bytes == 0)) {
      mCallback(FolderChangeEvent::ChangesLost, nullptr);
      return true;
    }
    if (result != ERROR_SUCCESS) {
      return false;
    }
    for (auto offset = 0u;;) {
      const auto& info = *reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(mBuffer + offset);
      mName.assign(info.FileName, info.FileNameLength / sizeof(wchar_t));
      mCallback(static_cast<FolderChangeEvent>(info.Action), mName.c_str());
      if (info.NextEntryOffset == 0) {
        return true;
      }
      offset += info.NextEntryOffset;
    }
  }

  folder_change_callback mCallback;
  const bool mIsRecursive;
  const FolderChangeEvents mFilter;
  unique_hfile mFolder;
  unique_threadpool_io mIo;
  // Held while a read is started and while stopping, so that no read
  // starts once the destructor has begun.
  std::mutex mLock;
  bool mStopping {false};
  OVERLAPPED mOverlapped {};
  alignas(DWORD) unsigned char mBuffer[4096];
  std::wstring mName;
};

void folder_change_reader_state_deleter::operator()(folder_change_reader_state* state) const noexcept {
  delete state;
}

HRESULT create_folder_change_reader(
  PCWSTR folderToWatch,
  bool isRecursive,
  FolderChangeEvents filter,
  folder_change_callback&& callback,
  unique_folder_change_reader_state& state) noexcept try {
  unique_folder_change_reader_state created {
    new folder_change_reader_state {isRecursive, filter, std::move(callback)}};
  if (const auto hr = created->Open(folderToWatch); FAILED(hr)) {
    return hr;
  }
  state = std::move(created);
  return S_OK;
} catch (const std::bad_alloc&) {
  return E_OUTOFMEMORY;
}

}// namespace wil::details
