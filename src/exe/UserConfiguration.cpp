/*
 * Reads the file through glaze. Saving writes the prettified text, with a CR before each LF, to
 * the SavingPath sibling, then moves that file over the target.
 */
#include "UserConfiguration.h"

#include <windows.h>

#include <wil/resource.h>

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

std::filesystem::path SavingPath(const std::filesystem::path& path) {
  auto saving = path;
  saving += L".saving";
  return saving;
}

glz::error_code SaveUserConfiguration(
  const UserConfiguration::TopLevel& config,
  const std::filesystem::path& path) {
  std::string json;
  if (const auto error = glz::write<UserConfiguration::WriteOptions>(config, json)) {
    return error.ec;
  }
  std::string text;
  // Reserving an eighth more room avoids regrowth for up to one line end per eight bytes, so 800
  // bytes of JSON reserve 900.
  text.reserve(json.size() + json.size() / 8);
  for (const char c: json) {
    if (c == '\n') {
      text += '\r';
    }
    text += c;
  }

  const auto saving = SavingPath(path);
  wil::unique_hfile file {CreateFileW(
    saving.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr)};
  if (!file) {
    return glz::error_code::file_open_failure;
  }
  // Deletes the partial or unmoved file on every early return; released only once the move has
  // succeeded.
  auto removeSaving = wil::scope_exit([&saving] { DeleteFileW(saving.c_str()); });
  DWORD written {};
  const bool complete
    = WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr)
    && written == text.size() && FlushFileBuffers(file.get());
  // Closed before the move: the file was opened with no sharing, so the rename would otherwise
  // find it in use.
  file.reset();
  if (!complete) {
    return glz::error_code::file_close_failure;
  }
  if (!MoveFileExW(
        saving.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return glz::error_code::file_open_failure;
  }
  removeSaving.release();
  return glz::error_code::none;
}
