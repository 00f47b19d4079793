#pragma once

#include <cstdint>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <string_view>

// What the host's command line asks for. magic_args names each option after
// its member: mConfig is --config, mParentPid is --parent-pid.
struct CommandLineArguments {
  // The user configuration file; the one-shot actions do without it.
  std::filesystem::path mConfig;
  // The program that started the host, which quits when it ends; 0 = none.
  uint64_t mParentPid {};
  bool mStop {false};
  bool mRecenter {false};
  bool mScreenshot {false};
};

// Splits the raw command line as Windows does, converts each argument to
// UTF-8 and parses it. Usage goes to `output` after --help or -?, and a
// rejection's error line (and usually the usage) to `error`. Without a
// record the error is the process exit code: 0 after help, 1 otherwise,
// including an argument that is not valid UTF-16.
std::expected<CommandLineArguments, int> ParseCommandLine(
  std::wstring_view commandLine,
  std::FILE* output,
  std::FILE* error);
