#pragma once

#include <cstdint>
#include <string>

namespace glz {

// A subset of Glaze's codes, with Glaze's names.
enum class error_code : uint32_t {
  none,
  // The text to read is empty.
  no_read_input,
  // The file ended before the size it had when the read began.
  unexpected_end,
  // The text breaks a reading rule.
  syntax_error,
  // The file cannot be opened, or its size not be obtained.
  file_open_failure,
  // The text could not be written completely, or the file not be closed.
  file_close_failure,
};

// The outcome of a read or write: true when it failed.
struct error_ctx {
  error_code ec {};

  explicit operator bool() const noexcept {
    return ec != error_code::none;
  }
  bool operator==(error_code other) const noexcept {
    return ec == other;
  }
};

// The code's name, e.g. "file_open_failure".
std::string format_error(const error_ctx& pe);

}// namespace glz
