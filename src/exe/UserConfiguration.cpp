#include "UserConfiguration.h"

#include "TextConversion.h"
#include "dprint.h"

std::optional<UserConfiguration::TopLevel> LoadUserConfiguration(
  const std::filesystem::path& path) {
  UserConfiguration::TopLevel config {};
  std::string buffer;
  if (glz::read_file_json(config, ToUtf8(path.native()), buffer) != glz::error_code::none) {
    DPrintWarning("Invalid JSON file");
    return std::nullopt;
  }
  return config;
}
