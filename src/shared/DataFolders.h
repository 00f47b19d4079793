#pragma once

// The per-user folders of both deliverables, below the local application
// data folder: "vudavurezoz\Corvane VR" and its "chromium", "logs" and
// "screenshots". Each getter resolves and creates its folder on its first
// successful call in the process and returns a copy of the path after that.
// A folder that cannot be created throws std::filesystem::filesystem_error,
// and the next call tries again.

#include <filesystem>

std::filesystem::path GetDataFolder();
std::filesystem::path GetChromiumFolder();
std::filesystem::path GetLogsFolder();
std::filesystem::path GetScreenshotsFolder();
