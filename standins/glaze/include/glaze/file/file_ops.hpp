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
// access denied), file_read_failure when its size cannot be obtained, fewer
// bytes than that size are read, or closing fails.
[[nodiscard]] error_code file_to_buffer(std::string& buffer, std::string_view path);

// Writes buffer in text mode, so every line feed reaches the file as CR LF;
// creates the file or truncates it.
[[nodiscard]] error_code buffer_to_file(std::string_view buffer, std::string_view path);

}// namespace glz
