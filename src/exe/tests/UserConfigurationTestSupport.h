#pragma once

#include <string>

#include "UserConfiguration.h"

// The text the host writes for config, as it stands in the file.
inline std::string WriteText(const UserConfiguration::TopLevel& config) {
  return glz::write<UserConfiguration::WriteOptions>(config).value();
}
