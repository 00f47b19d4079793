#include "JsonFile.h"

#include <io.h>

#include <cstdio>

#include "TextConversion.h"

namespace {

// The host's manifest makes UTF-8 the active code page, where the narrow C
// runtime calls would name the same file; the wide calls do so on every
// code page.
FILE* OpenFile(const std::string& utf8Path, const wchar_t* mode) {
  return _wfopen(ToUtf16(utf8Path).c_str(), mode);
}

}// namespace

std::string_view JsonFileErrorName(JsonFileError error) {
  switch (error) {
    case JsonFileError::None:
      return "none";
    case JsonFileError::FileOpenFailure:
      return "file_open_failure";
    case JsonFileError::FileWriteFailure:
      return "file_write_failure";
  }
  return "unknown";
}

bool ReadFileBytes(const std::string& utf8Path, std::string& buffer) {
  FILE* file = OpenFile(utf8Path, L"rb");
  if (!file) {
    return false;
  }
  const auto size = _filelengthi64(_fileno(file));
  bool read = size >= 0;
  if (read) {
    buffer.resize(static_cast<size_t>(size));
    read = std::fread(buffer.data(), 1, buffer.size(), file) == buffer.size();
  }
  const bool closed = std::fclose(file) == 0;
  return read && closed;
}

JsonFileError WriteTextFile(const std::string& utf8Path, std::string_view text) {
  FILE* file = OpenFile(utf8Path, L"wt");
  if (!file) {
    return JsonFileError::FileOpenFailure;
  }
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  const bool closed = std::fclose(file) == 0;
  return written && closed ? JsonFileError::None : JsonFileError::FileWriteFailure;
}
