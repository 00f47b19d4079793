#include "UserConfiguration.h"

#include "JsonFile.h"
#include "TextConversion.h"
#include "dprint.h"

std::optional<UserConfiguration::TopLevel> LoadUserConfiguration(
  const std::filesystem::path& path) {
  UserConfiguration::TopLevel config {};
  std::string buffer;
  if (!ReadJsonFile(config, ToUtf8(path.native()), buffer)) {
    DPrintWarning("Invalid JSON file");
    return std::nullopt;
  }
  return config;
}
