#pragma once

#include <cstdint>
#include <string>

namespace glz {

enum class error_code : uint32_t {
  none,
  // The text to read is empty.
  no_read_input,
  // The text breaks a reading rule.
  syntax_error,
  file_open_failure,
  // The file's size could not be obtained, fewer bytes were read, or it
  // could not be closed.
  file_read_failure,
  // The text could not be written completely, or the file not be closed.
  file_write_failure,
};

// The code's name, e.g. "file_open_failure".
std::string format_error(error_code ec);

}// namespace glz
