/*
 * Implements the non-template half of the option parser: it turns a member name into an option
 * name, prints the usage, and walks the argument list against a table of OptionInfo entries.
 * ParseInto first scans for a help option up to a lone "--" and prints the usage on the output
 * stream. Only when it finds none does it hand the arguments to a Parser. The Parser stops at the
 * first bad argument and prints a message and the usage on the error stream. Values reach the
 * record only through each entry's mAssign callback, so this code never sees the record's type.
 */
#include <magic_args/magic_args.hpp>

#include <fmt/core.h>

#include <algorithm>
#include <cctype>
#include <optional>

namespace magic_args::detail {

namespace {

using Reason = incomplete_parse_reason_t;

constexpr std::string_view HelpOption = "--help";
constexpr std::string_view ShortHelpOption = "-?";
constexpr std::string_view EndOfOptions = "--";

// The first argument is the program's path and only its stem is kept, so "/usr/bin/other.tool.exe"
// gives "other.tool"; if the path conversion throws, the whole argument is used as given.
std::string ProgramName(const std::vector<std::string_view>& args) {
  if (args.empty()) {
    return {};
  }
  // Building the path from a char8_t view makes the bytes count as UTF-8.
  const std::u8string_view path {reinterpret_cast<const char8_t*>(args[0].data()), args[0].size()};
  try {
    const auto stem = std::filesystem::path {path}.stem().u8string();
    return {reinterpret_cast<const char*>(stem.data()), stem.size()};
  } catch (const std::exception&) {
    return std::string {args[0]};
  }
}

void PrintUsage(std::FILE* stream, std::string_view program, const std::vector<OptionInfo>& options) {
  fmt::print(stream, "Usage: {} [OPTIONS...]\n\nOptions:\n\n", program);
  for (const auto& option: options) {
    fmt::print(stream, "      {}{}\n", option.mName, option.mIsFlag ? "" : "=VALUE");
  }
  // {:<24} pads "--help" to 24 columns so the description lines up under a fixed column.
  fmt::print(stream, "\n  {}, {:<24}show this message\n", ShortHelpOption, HelpOption);
}

class Parser {
 public:
  Parser(
    void* record,
    const std::vector<OptionInfo>& options,
    const std::vector<std::string_view>& args,
    std::FILE* error)
    : mRecord(record), mOptions(options), mArgs(args), mError(error), mProgram(ProgramName(args)) {
  }

  std::expected<void, Reason> Run() {
    // Index 0 is the program path and is skipped.
    for (std::size_t i = 1; i < mArgs.size(); ++i) {
      const auto arg = mArgs[i];
      if (arg == EndOfOptions) {
        // Everything after it is positional, and the record takes none.
        if (i + 1 < mArgs.size()) {
          return Fail(Reason::InvalidPositionalArgument, "Invalid positional argument: {}", mArgs[i + 1]);
        }
        break;
      }
      // A lone "-" counts as a positional argument, not as an option.
      if (!arg.starts_with('-') || arg == "-") {
        return Fail(Reason::InvalidPositionalArgument, "Invalid positional argument: {}", arg);
      }
      if (!arg.starts_with("--")) {
        return Fail(Reason::InvalidArgument, "Unrecognized option: {}", arg);
      }
      // ParseOption may advance i past a value it took from the next argument.
      if (auto done = ParseOption(i); !done) {
        return done;
      }
    }
    return {};
  }

  const std::string& Program() const {
    return mProgram;
  }

 private:
  // Parses the option at `index`, moving `index` past a value taken from
  // the next argument.
  std::expected<void, Reason> ParseOption(std::size_t& index) {
    const auto arg = mArgs[index];
    // Only the first "=" splits, so "--name=a=b" gives the value "a=b"; an empty text after "=" is
    // still a value.
    const auto equals = arg.find('=');
    const auto name = arg.substr(0, equals);
    // Names are matched exactly and by case, so "--Config=x" is unrecognised.
    const auto option = std::ranges::find(mOptions, name, &OptionInfo::mName);
    if (option == mOptions.end()) {
      return Fail(Reason::InvalidArgument, "Unrecognized option: {}", arg);
    }
    std::optional<std::string_view> value;
    if (equals != arg.npos) {
      value = arg.substr(equals + 1);
    }
    if (option->mIsFlag) {
      if (value) {
        return Fail(Reason::InvalidArgumentValue, "Option {} takes no value, got: {}", name, *value);
      }
      option->mAssign(mRecord, {});
      return {};
    }
    if (!value) {
      if (index + 1 >= mArgs.size()) {
        return Fail(Reason::MissingArgumentValue, "Option {} requires a value", name);
      }
      // The next argument is taken whatever it looks like, even "--recenter".
      value = mArgs[++index];
    }
    if (!option->mAssign(mRecord, *value)) {
      return Fail(Reason::InvalidArgumentValue, "Invalid value for option {}: {}", name, *value);
    }
    return {};
  }

  template <class... Args>
  std::unexpected<Reason> Fail(Reason reason, fmt::format_string<Args...> format, Args&&... args) {
    // Every failure prints "program: message", a blank line and then the usage, all on the error
    // stream.
    fmt::print(mError, "{}: {}\n\n", mProgram, fmt::format(format, std::forward<Args>(args)...));
    PrintUsage(mError, mProgram, mOptions);
    return std::unexpected {reason};
  }

  void* mRecord;
  const std::vector<OptionInfo>& mOptions;
  const std::vector<std::string_view>& mArgs;
  std::FILE* mError;
  std::string mProgram;
};

}// namespace

std::string OptionName(std::string_view memberName) {
  // Drops "m_", or an "m" followed by an uppercase letter: "mode" keeps its "m" because "o" is
  // lowercase, and a lone "m" stays.
  if (memberName.starts_with("m_")) {
    memberName.remove_prefix(2);
  } else if (memberName.size() > 1 && memberName[0] == 'm' && std::isupper(static_cast<unsigned char>(memberName[1]))) {
    memberName.remove_prefix(1);
  }
  std::string name {"--"};
  for (const char c: memberName) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '_') {
      name += '-';
    } else if (std::isupper(byte)) {
      // A hyphen goes before an uppercase letter only once the name holds more than "--" and does
      // not already end in "-": "ParentPid" gives "--p", then "--parent" and finally
      // "--parent-pid".
      if (name.size() > 2 && name.back() != '-') {
        name += '-';
      }
      name += static_cast<char>(std::tolower(byte));
    } else {
      name += c;
    }
  }
  return name;
}

std::expected<void, incomplete_parse_reason_t> ParseInto(
  void* record,
  const std::vector<OptionInfo>& options,
  const std::vector<std::string_view>& args,
  std::FILE* output,
  std::FILE* error) {
  Parser parser {record, options, args, error};
  // The help scan runs before any parsing, so help wins over errors earlier on the line; it stops
  // at "--", so a later "--help" is positional.
  for (std::size_t i = 1; i < args.size() && args[i] != EndOfOptions; ++i) {
    if (args[i] == HelpOption || args[i] == ShortHelpOption) {
      PrintUsage(output, parser.Program(), options);
      return std::unexpected {Reason::HelpRequested};
    }
  }
  return parser.Run();
}

bool AssignValue(std::string& member, std::string_view value) {
  // Any text, the empty one included, is a valid string value.
  member = value;
  return true;
}

bool AssignValue(std::filesystem::path& member, std::string_view value) {
  // The UTF-8 conversion may throw on malformed input; that case is reported as an invalid value.
  try {
    member = std::filesystem::path {
      std::u8string_view {reinterpret_cast<const char8_t*>(value.data()), value.size()}};
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

}// namespace magic_args::detail
