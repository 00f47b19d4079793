#pragma once

// Folder change notifications with the names and call shapes of the Windows
// Implementation Libraries:
//
//   auto reader = wil::make_folder_change_reader(
//     L"C:\\folder", false, wil::FolderChangeEvents::LastWriteTime,
//     [](wil::FolderChangeEvent event, PCWSTR fileName) { ... });
//
// The callback runs on a thread-pool thread, one notification at a time:
// the next read of the folder starts only after it returns. fileName is
// relative to the folder, and null for FolderChangeEvent::ChangesLost (the
// system dropped notifications it had no room for). Destroying or resetting
// the reader waits for a running callback, and no callback runs after it;
// so it must not be destroyed from within its own callback.

#include <windows.h>

#include <functional>
#include <memory>
#include <type_traits>

#include "result.h"

namespace wil {

enum class FolderChangeEvent : DWORD {
  ChangesLost = 0,
  Added = FILE_ACTION_ADDED,
  Removed = FILE_ACTION_REMOVED,
  Modified = FILE_ACTION_MODIFIED,
  RenameOldName = FILE_ACTION_RENAMED_OLD_NAME,
  RenameNewName = FILE_ACTION_RENAMED_NEW_NAME,
};

enum class FolderChangeEvents : DWORD {
  None = 0,
  FileName = FILE_NOTIFY_CHANGE_FILE_NAME,
  DirectoryName = FILE_NOTIFY_CHANGE_DIR_NAME,
  Attributes = FILE_NOTIFY_CHANGE_ATTRIBUTES,
  FileSize = FILE_NOTIFY_CHANGE_SIZE,
  LastWriteTime = FILE_NOTIFY_CHANGE_LAST_WRITE,
  Security = FILE_NOTIFY_CHANGE_SECURITY,
  All = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME | FILE_NOTIFY_CHANGE_ATTRIBUTES
    | FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_SECURITY,
};
DEFINE_ENUM_FLAG_OPERATORS(FolderChangeEvents)

namespace details {

using folder_change_callback = std::function<void(FolderChangeEvent, PCWSTR)>;

class folder_change_reader_state;

struct folder_change_reader_state_deleter {
  void operator()(folder_change_reader_state* state) const noexcept;
};

using unique_folder_change_reader_state
  = std::unique_ptr<folder_change_reader_state, folder_change_reader_state_deleter>;

// Opens the folder and starts reading its changes; on failure `state` stays
// empty.
HRESULT create_folder_change_reader(
  PCWSTR folderToWatch,
  bool isRecursive,
  FolderChangeEvents filter,
  folder_change_callback&& callback,
  unique_folder_change_reader_state& state) noexcept;

}// namespace details

// Owns one folder change reader; empty until create() succeeds.
template <class err_policy>
class folder_change_reader_t {
 public:
  folder_change_reader_t() noexcept = default;

  typename err_policy::result create(
    PCWSTR folderToWatch,
    bool isRecursive,
    FolderChangeEvents filter,
    details::folder_change_callback&& callback) noexcept(std::is_same_v<typename err_policy::result, HRESULT>) {
    mState.reset();
    return err_policy::HResult(details::create_folder_change_reader(
      folderToWatch, isRecursive, filter, std::move(callback), mState));
  }

  // Stops reading; waits for a running callback.
  void reset() noexcept {
    mState.reset();
  }

  explicit operator bool() const noexcept {
    return mState != nullptr;
  }

 private:
  details::unique_folder_change_reader_state mState;
};

using unique_folder_change_reader = folder_change_reader_t<err_exception_policy>;
using unique_folder_change_reader_nothrow = folder_change_reader_t<err_returncode_policy>;

// Throws a wil::ResultException when the folder cannot be watched.
inline unique_folder_change_reader make_folder_change_reader(
  PCWSTR folderToWatch,
  bool isRecursive,
  FolderChangeEvents filter,
  details::folder_change_callback&& callback) {
  unique_folder_change_reader reader;
  reader.create(folderToWatch, isRecursive, filter, std::move(callback));
  return reader;
}

// Empty when the folder cannot be watched.
inline unique_folder_change_reader_nothrow make_folder_change_reader_nothrow(
  PCWSTR folderToWatch,
  bool isRecursive,
  FolderChangeEvents filter,
  details::folder_change_callback&& callback) noexcept {
  unique_folder_change_reader_nothrow reader;
  reader.create(folderToWatch, isRecursive, filter, std::move(callback));
  return reader;
}

}// namespace wil
