#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace cef_standin {

// Wine's mapping between Windows paths and the Unix paths of the machine
// it runs on (kernel32's wine_get_unix_file_name and
// wine_get_dos_file_name); empty outside Wine.
std::optional<std::string> ToUnixPath(const std::filesystem::path& path);
std::optional<std::filesystem::path> FromUnixPath(const std::string& path);

// True when a file exists at the Unix path.
bool UnixFileExists(const std::string& path);

}// namespace cef_standin
