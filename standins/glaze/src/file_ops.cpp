/*
 * Opens files by converting their UTF-8 paths to UTF-16 for the wide C runtime. Reads take a whole
 * file at a size obtained up front, and writes check both the write and the close. Failures are
 * reported through error_code.
 */
#include "glaze/file/file_ops.hpp"

#include <io.h>
#include <windows.h>

#include <cstdio>

namespace glz {

namespace {

// The narrow C runtime calls name the same file only where UTF-8 is the
// active code page; the wide calls do so on every code page.
FILE* OpenFile(std::string_view path, const wchar_t* mode) {
  // An empty path opens nothing and is reported as file_open_failure.
  if (path.empty()) {
    return nullptr;
  }
  const auto length = static_cast<int>(path.size());
  // With a null output buffer this call only measures the wide length, zero on failure; the
  // explicit length means no terminator is counted.
  const int size = MultiByteToWideChar(CP_UTF8, 0, path.data(), length, nullptr, 0);
  if (size == 0) {
    return nullptr;
  }
  std::wstring widePath(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, path.data(), length, widePath.data(), size);
  return _wfopen(widePath.c_str(), mode);
}

}// namespace

error_code file_to_buffer(std::string& buffer, std::string_view path) {
  FILE* file = OpenFile(path, L"rb");
  if (!file) {
    return error_code::file_open_failure;
  }
  auto result = error_code::none;
  // A negative length means the size could not be obtained.
  if (const auto size = _filelengthi64(_fileno(file)); size < 0) {
    result = error_code::file_open_failure;
  } else {
    buffer.resize(static_cast<size_t>(size));
    // A short read, for example from a file that shrank after sizing, gives unexpected_end.
    if (std::fread(buffer.data(), 1, buffer.size(), file) != buffer.size()) {
      result = error_code::unexpected_end;
    }
  }
  // A close error is reported only when nothing failed earlier, so the first fault wins.
  if (std::fclose(file) != 0 && result == error_code::none) {
    result = error_code::file_close_failure;
  }
  return result;
}

error_code buffer_to_file(std::string_view buffer, std::string_view path) {
  FILE* file = OpenFile(path, L"wt");
  if (!file) {
    return error_code::file_open_failure;
  }
  const bool written = std::fwrite(buffer.data(), 1, buffer.size(), file) == buffer.size();
  const bool closed = std::fclose(file) == 0;
  return written && closed ? error_code::none : error_code::file_close_failure;
}

}// namespace glz
