/*
 * Turns the raw Windows command line into a CommandLineArguments record. CommandLineToArgvW splits
 * it, each argument is converted strictly to UTF-8, and the UTF-8 vector goes to magic_args. Every
 * failure becomes a process exit code rather than a record.
 */
#include "CommandLineArguments.h"

#include <windows.h>
#include <shellapi.h>

#include <fmt/core.h>
#include <magic_args/magic_args.hpp>
#include <wil/resource.h>

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "TextConversion.h"

namespace {

// Unlike ToUtf8, refuses unpaired surrogates instead of replacing them.
std::optional<std::string> StrictUtf8(std::wstring_view text) {
  // WideCharToMultiByte returns 0 both for empty input and for failure, so an empty argument is
  // answered here before a 0 size below is taken to mean invalid UTF-16.
  if (text.empty()) {
    return std::string {};
  }
  const auto length = static_cast<int>(text.size());
  // With a null buffer this call only measures the output in bytes; the second call fills the
  // string that size allocates.
  const int size = WideCharToMultiByte(
    CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), length, nullptr, 0, nullptr, nullptr);
  if (size == 0) {
    return std::nullopt;
  }
  std::string result(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(
    CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), length, result.data(), size, nullptr, nullptr);
  return result;
}

// The arguments in UTF-8, or the index of the first one that is not valid
// UTF-16.
std::expected<std::vector<std::string>, size_t> ToUtf8Arguments(
  std::span<const wchar_t* const> wideArgs) {
  std::vector<std::string> args;
  args.reserve(wideArgs.size());
  for (const std::wstring_view arg: wideArgs) {
    auto converted = StrictUtf8(arg);
    if (!converted) {
      // One string has been pushed per earlier argument, so args.size() is the failing argument's
      // index; for example, a bad third argument gives 2.
      return std::unexpected {args.size()};
    }
    args.push_back(std::move(*converted));
  }
  return args;
}

}// namespace

std::expected<CommandLineArguments, int> ParseCommandLine(
  std::wstring_view commandLine,
  std::FILE* output,
  std::FILE* error) {
  const std::wstring line {commandLine};
  int count = 0;
  // CommandLineToArgvW returns one LocalAlloc block, which unique_hlocal_ptr frees with LocalFree
  // on return, so wideArgs must not outlive this call.
  const wil::unique_hlocal_ptr<wchar_t*> storage {CommandLineToArgvW(line.c_str(), &count)};
  THROW_LAST_ERROR_IF_NULL(storage);
  const std::span<const wchar_t* const> wideArgs {storage.get(), static_cast<size_t>(count)};

  const auto args = ToUtf8Arguments(wideArgs);
  if (!args) {
    // Shown as best it can be, with the unpaired surrogates replaced.
    const auto program = std::filesystem::path {wideArgs[0]}.stem().wstring();
    fmt::print(
      error, "{}: Invalid UTF-16 in argument: {}\n\n", ToUtf8(program), ToUtf8(wideArgs[args.error()]));
    return std::unexpected {1};
  }

  auto parsed = magic_args::parse<CommandLineArguments>(*args, {}, output, error);
  if (!parsed) {
    // HelpRequested gives exit code 0; every other incomplete parse gives 1.
    return std::unexpected {
      parsed.error() == magic_args::incomplete_parse_reason_t::HelpRequested ? 0 : 1};
  }
  return std::move(*parsed);
}
