#pragma once

// Command-line parsing by reflection over a record, with the names and call
// shapes of the magic_args library:
//
//   struct Arguments {
//     std::filesystem::path mConfig;   // --config=VALUE or --config VALUE
//     std::uint64_t mParentPid {};     // --parent-pid=VALUE
//     bool mStop {false};              // --stop
//   };
//   auto args = magic_args::parse<Arguments>(argv, {}, stdout, stderr);
//   if (!args) {
//     return args.error() == magic_args::incomplete_parse_reason_t::HelpRequested ? 0 : 1;
//   }
//
// Option names come from member names: an "m" or "m_" prefix is dropped and
// camelCase or snake_case words are joined by "-". bool members are flags;
// integers, std::string and std::filesystem::path take a value, after "=" or
// in the next argument. "--help" and "-?" anywhere before a lone "--" show
// the usage on the output stream. Unknown options and positional arguments
// are rejected with an error line and the usage on the error stream.
// Arguments are UTF-8; the first one is the program's path.

#include <charconv>
#include <concepts>
#include <cstddef>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <ranges>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "detail/reflection.hpp"

namespace magic_args {

// What the program tells about itself in its usage text. This stand-in
// prints no description, version or examples, so it carries none.
struct program_info {};

enum class incomplete_parse_reason_t {
  HelpRequested,
  InvalidArgument,
  InvalidPositionalArgument,
  MissingArgumentValue,
  InvalidArgumentValue,
};

template <class T>
using expected = std::expected<T, incomplete_parse_reason_t>;

namespace detail {

// One option of the record, with a way to store its value; the parse
// itself does not depend on the record's type.
struct OptionInfo {
  std::string mName;
  bool mIsFlag {};
  // Stores `value` in the member (a flag is set and gets no value); false
  // when the text is not a valid value.
  bool (*mAssign)(void* record, std::string_view value) {};
};

std::string OptionName(std::string_view memberName);

std::expected<void, incomplete_parse_reason_t> ParseInto(
  void* record,
  const std::vector<OptionInfo>& options,
  const std::vector<std::string_view>& args,
  std::FILE* output,
  std::FILE* error);

bool AssignValue(std::string& member, std::string_view value);
bool AssignValue(std::filesystem::path& member, std::string_view value);

template <std::integral Integer>
  requires(!std::same_as<Integer, bool>)
bool AssignValue(Integer& member, std::string_view value) {
  Integer parsed {};
  const auto end = value.data() + value.size();
  const auto [stop, result] = std::from_chars(value.data(), end, parsed, 10);
  if (result != std::errc {} || stop != end) {
    return false;
  }
  member = parsed;
  return true;
}

template <class T, std::size_t Index>
OptionInfo MakeOptionInfo() {
  using Member = std::remove_cvref_t<decltype(std::get<Index>(Tie(std::declval<T&>())))>;
  return {
    OptionName(MemberName<T, Index>()),
    std::is_same_v<Member, bool>,
    [](void* record, std::string_view value) {
      auto& member = std::get<Index>(Tie(*static_cast<T*>(record)));
      if constexpr (std::is_same_v<Member, bool>) {
        member = true;
        return true;
      } else {
        return AssignValue(member, value);
      }
    },
  };
}

template <class T, std::size_t... Index>
std::vector<OptionInfo> MakeOptionInfos(std::index_sequence<Index...>) {
  return {MakeOptionInfo<T, Index>()...};
}

}// namespace detail

template <class T, std::ranges::input_range Args>
  requires std::convertible_to<std::ranges::range_reference_t<Args>, std::string_view>
expected<T> parse(
  Args&& argv,
  [[maybe_unused]] const program_info& info = {},
  std::FILE* outputStream = stdout,
  std::FILE* errorStream = stderr) {
  static_assert(std::is_aggregate_v<T>, "the arguments record must be an aggregate");
  const auto options = detail::MakeOptionInfos<T>(std::make_index_sequence<detail::MemberCount<T>> {});
  std::vector<std::string_view> args;
  for (auto&& arg: argv) {
    args.emplace_back(arg);
  }
  T record {};
  if (auto parsed = detail::ParseInto(&record, options, args, outputStream, errorStream); !parsed) {
    return std::unexpected {parsed.error()};
  }
  return record;
}

}// namespace magic_args
