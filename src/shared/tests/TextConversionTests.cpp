/*
 * Checks that ToUtf8 and ToUtf16 turn each listed pair into each other both ways: empty text,
 * multi-byte characters, embedded zeros and a character outside the basic plane. An invalid UTF-8
 * byte must become U+FFFD.
 */
#include <gmock/gmock.h>

#include <ostream>
#include <string>

#include "TextConversion.h"

using namespace std::string_literals;

namespace {

struct ConversionCase {
  const char* mDescription;
  std::wstring mUtf16;
  std::string mUtf8;
};

// Test names carry the case, not the bytes of its strings.
void PrintTo(const ConversionCase& c, std::ostream* out) {
  *out << c.mDescription;
}

class RoundTripTest : public testing::TestWithParam<ConversionCase> {};

TEST_P(RoundTripTest, ConvertsBothWays) {
  EXPECT_EQ(ToUtf8(GetParam().mUtf16), GetParam().mUtf8);
  EXPECT_EQ(ToUtf16(GetParam().mUtf8), GetParam().mUtf16);
}

// Cases with zeros use the s suffix, so the string's length counts the zeros rather than stopping
// at the first one. Each description also becomes the test's name, so it must be unique and a
// valid name.
INSTANTIATE_TEST_SUITE_P(
  Texts,
  RoundTripTest,
  testing::Values(
    ConversionCase {"Empty", L"", ""},
    // Five characters, two of them two bytes long in UTF-8.
    ConversionCase {"TwoByteCharacters", L"Gr\u00FC\u00DFe", "Gr\xC3\xBC\xC3\x9F" "e"},
    ConversionCase {"EmbeddedZeros", L"a\0b\0"s, "a\0b\0"s},
    ConversionCase {"OnlyZero", L"\0"s, "\0"s},
    ConversionCase {
      "SurrogatePair", L"\U0001F600 \u26A0\uFE0F", "\xF0\x9F\x98\x80 \xE2\x9A\xA0\xEF\xB8\x8F"}),
  [](const auto& info) { return std::string {info.param.mDescription}; });

// 0xFF can start no UTF-8 sequence: only that byte is replaced, and the a and b around it are
// kept.
TEST(TextConversionTest, InvalidUtf8BecomesReplacementCharacters) {
  EXPECT_EQ(ToUtf16("a\xFF" "b"), L"a\uFFFD" L"b");
}

}// namespace
