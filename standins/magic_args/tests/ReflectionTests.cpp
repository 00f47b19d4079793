/*
 * Checks the reflection helpers one at a time. MemberCount comes from brace-initialisation
 * probing, and MemberName is checked at compile time with static_assert. Tie must give references
 * into the record itself, and OptionName must turn each naming style into an option name.
 */
#include <gmock/gmock.h>

#include <magic_args/magic_args.hpp>

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>

namespace {

struct OneFlag {
  bool mEnabled {false};
};

// Eight members, the most that Tie accepts, covering each naming style OptionName handles.
struct Mixed {
  std::filesystem::path mConfig;
  std::uint64_t mParentPid {};
  bool mStop {false};
  std::string m_snake_case;
  int plainName {};
  bool mURL {false};
  unsigned mX {};
  bool mLast {false};
};

namespace nested {
struct Inner {
  std::string mValue;
  bool mFlag {false};
};
}// namespace nested

using magic_args::detail::MemberCount;
using magic_args::detail::MemberName;
using magic_args::detail::OptionName;

// MemberCount is a compile-time constant; EXPECT_EQ only reports it at run time.
TEST(ReflectionTest, CountsMembers) {
  EXPECT_EQ(MemberCount<OneFlag>, 1);
  EXPECT_EQ(MemberCount<Mixed>, 8);
  EXPECT_EQ(MemberCount<nested::Inner>, 2);
}

TEST(ReflectionTest, NamesMembersInDeclarationOrder) {
  static_assert(MemberName<OneFlag, 0>() == "mEnabled");
  static_assert(MemberName<Mixed, 0>() == "mConfig");
  static_assert(MemberName<Mixed, 1>() == "mParentPid");
  static_assert(MemberName<Mixed, 2>() == "mStop");
  static_assert(MemberName<Mixed, 3>() == "m_snake_case");
  static_assert(MemberName<Mixed, 4>() == "plainName");
  static_assert(MemberName<Mixed, 5>() == "mURL");
  static_assert(MemberName<Mixed, 6>() == "mX");
  static_assert(MemberName<Mixed, 7>() == "mLast");
  // A record in a nested namespace must still yield the bare member name, because the cut starts
  // after the last "::".
  static_assert(MemberName<nested::Inner, 0>() == "mValue");
  static_assert(MemberName<nested::Inner, 1>() == "mFlag");
}

TEST(ReflectionTest, TiesTheRecordsOwnMembers) {
  Mixed record;
  auto members = magic_args::detail::Tie(record);
  // Writes through the tuple of references must land in record itself, not in a copy.
  std::get<1>(members) = 42;
  std::get<7>(members) = true;
  EXPECT_EQ(record.mParentPid, 42);
  EXPECT_TRUE(record.mLast);
}

struct OptionNameCase {
  std::string_view mMember;
  std::string_view mOption;
};

void PrintTo(const OptionNameCase& c, std::ostream* out) {
  *out << c.mMember;
}

class OptionNameTest : public testing::TestWithParam<OptionNameCase> {};

TEST_P(OptionNameTest, DerivesFromTheMemberName) {
  EXPECT_EQ(OptionName(GetParam().mMember), GetParam().mOption);
}

// "mode" keeps its "m" because the next letter is lowercase, "mX" drops it, and a lone "m" is
// kept; each test is named after its member.
INSTANTIATE_TEST_SUITE_P(
  Names,
  OptionNameTest,
  testing::Values(
    OptionNameCase {"mConfig", "--config"},
    OptionNameCase {"mParentPid", "--parent-pid"},
    OptionNameCase {"mScreenshot", "--screenshot"},
    OptionNameCase {"m_snake_case", "--snake-case"},
    OptionNameCase {"plainName", "--plain-name"},
    OptionNameCase {"mode", "--mode"},
    OptionNameCase {"mX", "--x"},
    OptionNameCase {"m", "--m"}),
  [](const auto& info) { return std::string {info.param.mMember}; });

}// namespace
