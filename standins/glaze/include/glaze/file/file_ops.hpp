#pragma once

// Files by their UTF-8 paths. Files are opened without exclusive sharing; a
// reader that overlaps a writer can see a partial text, which then fails to
// read like any other invalid text.

#include <string>
#include <string_view>

#include "glaze/core/context.hpp"

namespace glz {

// Replaces buffer with the file's exact bytes (binary mode):
// file_open_failure when the file cannot be opened (missing, a directory,
// access denied) or its size cannot be obtained, unexpected_end when fewer
// bytes than that size are read, file_close_failure when closing fails.
[[nodiscard]] error_code file_to_buffer(std::string& buffer, std::string_view path);

// Writes buffer in text mode, so every line feed reaches the file as CR LF;
// creates the file or truncates it. file_open_failure when it cannot be
// opened; file_close_failure when the text could not be written completely
// or the file not be closed (the C runtime buffers the text, so a full disk
// often shows only when the file is closed).
[[nodiscard]] error_code buffer_to_file(std::string_view buffer, std::string_view path);

}// namespace glz
