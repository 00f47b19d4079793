/*
 * Converts paths through Wine's exported kernel32 functions. Outside Wine the lookup gives null
 * and the conversions return nullopt. Each buffer Wine returns is copied and then freed with
 * HeapFree on the process heap.
 */
#include "UnixPaths.h"

#include <windows.h>

namespace cef_standin {

namespace {

template <class Function>
Function* WineFunction(const char* name) {
  return reinterpret_cast<Function*>(
    reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), name)));
}

}// namespace

std::optional<std::string> ToUnixPath(const std::filesystem::path& path) {
  using Function = char*(__cdecl)(const wchar_t*);
  // The lookup happens on the first call only, and its result, null or not, is reused.
  static auto* const toUnix = WineFunction<Function>("wine_get_unix_file_name");
  if (!toUnix) {
    return std::nullopt;
  }
  char* unixPath = toUnix(path.c_str());
  if (!unixPath) {
    return std::nullopt;
  }
  std::string result(unixPath);
  HeapFree(GetProcessHeap(), 0, unixPath);
  return result;
}

std::optional<std::filesystem::path> FromUnixPath(const std::string& path) {
  using Function = wchar_t*(__cdecl)(const char*);
  static auto* const toDos = WineFunction<Function>("wine_get_dos_file_name");
  if (!toDos) {
    return std::nullopt;
  }
  wchar_t* dosPath = toDos(path.c_str());
  if (!dosPath) {
    return std::nullopt;
  }
  std::filesystem::path result(dosPath);
  HeapFree(GetProcessHeap(), 0, dosPath);
  return result;
}

bool UnixFileExists(const std::string& path) {
  const auto dosPath = FromUnixPath(path);
  if (!dosPath) {
    return false;
  }
  const DWORD attributes = GetFileAttributesW(dosPath->c_str());
  // Directories count as missing: only non-directory entries return true.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

}// namespace cef_standin
