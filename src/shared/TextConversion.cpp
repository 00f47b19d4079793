/*
 * Converts between UTF-16 and UTF-8 through the Windows code-page API in two calls: the first
 * measures the output and the second fills a string of exactly that size.
 */
#include "TextConversion.h"

#include <windows.h>

#include <stdexcept>

std::string ToUtf8(std::wstring_view text) {
  if (text.empty()) {
    return {};
  }
  const auto length = static_cast<int>(text.size());
  const int size = WideCharToMultiByte(
    CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
  // The API returns 0 only on failure here: empty input returned early above, so 0 cannot mean an
  // empty result.
  if (size == 0) {
    throw std::runtime_error("Failed to convert to UTF-8.");
  }
  std::string result(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(
    CP_UTF8, 0, text.data(), length, result.data(), size, nullptr, nullptr);
  return result;
}

std::wstring ToUtf16(std::string_view text) {
  if (text.empty()) {
    return {};
  }
  const auto length = static_cast<int>(text.size());
  const int size
    = MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
  if (size == 0) {
    throw std::runtime_error("Failed to to UTF-16.");
  }
  std::wstring result(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), length, result.data(), size);
  return result;
}
