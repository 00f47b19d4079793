/*
 * Resolves the per-user data folders on first use and creates them on disk. Each getter caches its
 * path in a function-local static guarded by its own INIT_ONCE. The subfolders reach the root
 * through GetDataFolder, so the root is created first. An init that throws is marked failed, so a
 * later call runs it again.
 */
#include "DataFolders.h"

#include <windows.h>

#include <shlobj.h>
#include <wil/result.h>

#include <memory>
#include <system_error>

namespace {

// Runs init once per process; when it throws, the next caller runs it
// again. Concurrent first callers wait for the one that runs it.
template <class Init>
void InitializeOnce(INIT_ONCE& once, Init&& init) {
  BOOL pending {};
  // A false pending means another call already completed init, so the cached path is ready.
  THROW_IF_WIN32_BOOL_FALSE(
    InitOnceBeginInitialize(&once, 0, &pending, nullptr));
  if (!pending) {
    return;
  }
  try {
    init();
  } catch (...) {
    // INIT_ONCE_INIT_FAILED resets the once object, so the next caller becomes the one that runs
    // init.
    InitOnceComplete(&once, INIT_ONCE_INIT_FAILED, nullptr);
    throw;
  }
  InitOnceComplete(&once, 0, nullptr);
}

void CreateFolder(const std::filesystem::path& path) {
  std::error_code error;
  // The folder already existing is not an error, and any missing parent folders are created as
  // well.
  std::filesystem::create_directories(path, error);
  if (error) {
    throw std::filesystem::filesystem_error("create_directories", path, error);
  }
}

std::filesystem::path LocalAppDataFolder() {
  PWSTR buffer {};
  const HRESULT result
    = SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &buffer);
  // The buffer is owned before the result is checked, so it is freed with CoTaskMemFree on the
  // failure path too.
  const std::unique_ptr<wchar_t, decltype(&CoTaskMemFree)> owner {
    buffer, &CoTaskMemFree};
  if (FAILED(result) || !buffer) {
    throw std::filesystem::filesystem_error(
      "SHGetKnownFolderPath",
      std::error_code {static_cast<int>(result), std::system_category()});
  }
  return buffer;
}

std::filesystem::path Subfolder(
  const std::filesystem::path& parent,
  const wchar_t* name) {
  auto path = parent / name;
  CreateFolder(path);
  return path;
}

}// namespace

std::filesystem::path GetDataFolder() {
  static INIT_ONCE once = INIT_ONCE_STATIC_INIT;
  static std::filesystem::path path;
  InitializeOnce(once, [] {
    path = Subfolder(LocalAppDataFolder() / L"vudavurezoz", L"Corvane VR");
  });
  return path;
}

std::filesystem::path GetChromiumFolder() {
  static INIT_ONCE once = INIT_ONCE_STATIC_INIT;
  static std::filesystem::path path;
  // The nested GetDataFolder call uses a separate once object, so it does not deadlock with this
  // one.
  InitializeOnce(once, [] { path = Subfolder(GetDataFolder(), L"chromium"); });
  return path;
}

std::filesystem::path GetLogsFolder() {
  static INIT_ONCE once = INIT_ONCE_STATIC_INIT;
  static std::filesystem::path path;
  InitializeOnce(once, [] { path = Subfolder(GetDataFolder(), L"logs"); });
  return path;
}

std::filesystem::path GetScreenshotsFolder() {
  static INIT_ONCE once = INIT_ONCE_STATIC_INIT;
  static std::filesystem::path path;
  InitializeOnce(
    once, [] { path = Subfolder(GetDataFolder(), L"screenshots"); });
  return path;
}
