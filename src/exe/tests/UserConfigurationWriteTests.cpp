/*
 * Checks the exact text the host writes for a user configuration, and that the text reads back to
 * the same record. Each test builds a TopLevel (directly, or by reading JSON into it) and
 * serializes it with UserConfiguration::WriteOptions through WriteText or glz::write. Most tests
 * then compare the whole text or search it for exact substrings, including the three-space
 * indentation and the line breaks. The float and full-record tests instead read the written text
 * back with glz::read_json and compare values or raw bits.
 */
#include <gmock/gmock.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "UserConfiguration.h"
#include "UserConfigurationTestSupport.h"

namespace {

using UserConfiguration::Dimension;
using UserConfiguration::FadeOut;
using UserConfiguration::Overlay;
using UserConfiguration::TopLevel;

// The whole default document: members come in declaration order, each nesting level adds three
// spaces, and the empty overlay list stays on one line as [].
TEST(UserConfigurationWriteTest, DefaultsAreTwentyLinesExactly) {
  const std::string expected
    = "{\n"
      "   \"openxr\": {\n"
      "      \"enabled\": true,\n"
      "      \"useWorldLockedPositions\": true\n"
      "   },\n"
      "   \"openvr\": {\n"
      "      \"enabled\": true\n"
      "   },\n"
      "   \"overlays\": [],\n"
      "   \"allowTabForEditMode\": true,\n"
      "   \"forceDemoMode\": false,\n"
      "   \"showWelcomeOverlay\": true,\n"
      "   \"resolutionScale\": 1,\n"
      "   \"mouseInvertY\": false,\n"
      "   \"mouseMovePositionSensitivity\": 0.001,\n"
      "   \"mouseMoveRotationSensitivity\": 0.01,\n"
      "   \"mouseWheelAlphaDelta\": 0.05,\n"
      "   \"chromiumFrameRateLimit\": 60,\n"
      "   \"chromiumDeveloperTools\": false\n"
      "}";
  EXPECT_EQ(WriteText(TopLevel {}), expected);
}

// The expected substring runs through to the member after the list, which also shows that an
// overlay whose optional members are unset writes neither instanceGuid nor fadeOut.
TEST(UserConfigurationWriteTest, DefaultOverlayHasSevenMembersInOrder) {
  TopLevel config {};
  config.overlays.resize(1);
  const auto text = WriteText(config);
  const std::string expected
    = "   \"overlays\": [\n"
      "      {\n"
      "         \"enabled\": true,\n"
      "         \"id\": \"\",\n"
      "         \"uri\": \"\",\n"
      "         \"pose\": {\n"
      "            \"position\": [\n"
      "               0,\n"
      "               0,\n"
      "               -0.2\n"
      "            ],\n"
      "            \"orientation\": [\n"
      "               0,\n"
      "               0,\n"
      "               0\n"
      "            ]\n"
      "         },\n"
      "         \"physicalSize\": {\n"
      "            \"dimension\": \"Height\",\n"
      "            \"length\": 0.1\n"
      "         },\n"
      "         \"alpha\": 1,\n"
      "         \"curvatureRY\": 0\n"
      "      }\n"
      "   ],\n"
      "   \"allowTabForEditMode\": true,\n";
  EXPECT_THAT(text, testing::HasSubstr(expected));
}

// An optional is written whenever it holds a value, even an empty string or a default FadeOut, and
// each optional appears in its declared place among the other members.
TEST(UserConfigurationWriteTest, PresentOptionalsAndSeveralOverlays) {
  TopLevel config {};
  config.overlays.resize(2);
  config.overlays[0].instanceGuid = "";
  config.overlays[0].fadeOut = FadeOut {};
  config.overlays[1].id = "b";
  config.overlays[1].physicalSize.dimension = Dimension::Width;
  const auto text = WriteText(config);
  EXPECT_THAT(
    text,
    testing::HasSubstr("         \"id\": \"\",\n"
                       "         \"instanceGuid\": \"\",\n"
                       "         \"uri\": \"\",\n"));
  // A present fadeOut comes after curvatureRY, so curvatureRY gets a trailing comma, and the
  // default FadeOut writes as 0.1, 0.3 and 0.
  EXPECT_THAT(
    text,
    testing::HasSubstr("         \"curvatureRY\": 0,\n"
                       "         \"fadeOut\": {\n"
                       "            \"startDistance\": 0.1,\n"
                       "            \"endDistance\": 0.3,\n"
                       "            \"minimumAlpha\": 0\n"
                       "         }\n"
                       "      },\n"
                       "      {\n"
                       "         \"enabled\": true,\n"
                       "         \"id\": \"b\",\n"
                       "         \"uri\": \"\",\n"));
  EXPECT_THAT(text, testing::HasSubstr("\"dimension\": \"Width\",\n"));
  // The second overlay has no fadeOut, so curvatureRY is its last member and is written without a
  // comma before the array closes.
  EXPECT_THAT(text, testing::HasSubstr("         \"curvatureRY\": 0\n      }\n   ],\n"));
}

// The text has no trailing line break and no carriage returns.
TEST(UserConfigurationWriteTest, EndsWithBraceWithoutLineBreak) {
  const auto text = WriteText(TopLevel {});
  EXPECT_EQ(text.front(), '{');
  EXPECT_EQ(text.back(), '}');
  EXPECT_EQ(text.find('\r'), std::string::npos);
}

// Writing into a non-empty buffer replaces its content instead of appending to it.
TEST(UserConfigurationWriteTest, WriteIntoBufferReplacesItsContent) {
  std::string buffer = "stale";
  ASSERT_EQ(
    glz::write<UserConfiguration::WriteOptions>(TopLevel {}, buffer), glz::error_code::none);
  EXPECT_EQ(buffer, WriteText(TopLevel {}));
}

TEST(UserConfigurationWriteTest, EscapedTextReadsBackUnescapedAndWritesBackAsBytes) {
  TopLevel config {};
  ASSERT_EQ(
    glz::read_json(config, R"({"overlays": [{"id": "\u00e9", "uri": "a\tb\u0001"}]})"),
    glz::error_code::none);
  const auto text = WriteText(config);
  EXPECT_THAT(text, testing::HasSubstr("\"id\": \"\xC3\xA9\""));
  EXPECT_THAT(text, testing::HasSubstr(R"("uri": "a\tb\u0001")"));
}

struct FloatSpelling {
  float value;
  const char* text;
};

// Plain decimal is used from 0.000001 up to 999999940. At 1e-7 and below, and at 1e9 and above,
// the exponent form with an upper-case E and at least one fraction digit is used, as in "1.0E9".
// Digits are the shortest that read back to the same float: 1.0f/3.0f needs eight, "0.33333334".
const FloatSpelling FloatSpellings[] = {
  {0.0f, "0"},
  {-0.0f, "-0"},
  {1.0f, "1"},
  {-1.0f, "-1"},
  {0.1f, "0.1"},
  {-0.2f, "-0.2"},
  {0.001f, "0.001"},
  {1234.5f, "1234.5"},
  {0.000001f, "0.000001"},
  {0.0000015f, "0.0000015"},
  {1e-7f, "1.0E-7"},
  {2.5e-7f, "2.5E-7"},
  {100.0f, "100"},
  {123456790.0f, "123456790"},
  {999999940.0f, "999999940"},
  {1e9f, "1.0E9"},
  {1.5e10f, "1.5E10"},
  {-3e12f, "-3.0E12"},
  {std::numeric_limits<float>::max(), "3.4028235E38"},
  {std::numeric_limits<float>::min(), "1.1754944E-38"},
  {std::numeric_limits<float>::denorm_min(), "1.0E-45"},
  {16777216.0f, "16777216"},
  {0.3f, "0.3"},
  {1.0f / 3.0f, "0.33333334"},
};

// The search includes the leading newline, indentation and trailing comma, so a longer spelling
// cannot match by accident.
TEST(UserConfigurationWriteTest, FloatSpellings) {
  for (const auto& spelling: FloatSpellings) {
    TopLevel config {};
    config.resolutionScale = spelling.value;
    EXPECT_THAT(
      WriteText(config),
      testing::HasSubstr("\n   \"resolutionScale\": " + std::string {spelling.text} + ",\n"))
      << spelling.value;
  }
}

TEST(UserConfigurationWriteTest, StringEscapes) {
  const struct {
    std::string value;
    const char* text;
  } cases[] = {
    {"plain", R"("plain")"},
    {"\"\\", R"("\"\\")"},
    {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
    {"\x01", R"("\u0001")"},
    {"\x1f", R"("\u001f")"},
    {std::string {"\0", 1}, R"("\u0000")"},
    {"a/b", R"("a/b")"},
    {"\xC3\xA9\xF0\x9F\x98\x80", "\"\xC3\xA9\xF0\x9F\x98\x80\""},
    {"\x7f\xff", "\"\x7f\xff\""},
  };
  for (const auto& c: cases) {
    TopLevel config {};
    config.overlays.resize(1);
    config.overlays[0].id = c.value;
    EXPECT_THAT(WriteText(config), testing::HasSubstr("\"id\": " + std::string {c.text} + ",\n"))
      << c.text;
  }
}

// Every class of float bit pattern reads back with the same bits: zeros,
// subnormals, normals of every exponent, the extremes, both signs.
TEST(UserConfigurationWriteTest, FloatsRoundTripBitForBit) {
  // The loop adds one pattern every 65,521 steps, 65,552 patterns in all, and appends them to
  // these fixed ones.
  std::vector<uint32_t> patterns = {
    0x00000000, 0x80000000, 0x00000001, 0x80000001, 0x007FFFFF, 0x00800000,
    0x00800001, 0x7F7FFFFF, 0xFF7FFFFF, 0x3F800000, 0x3F7FFFFF, 0x3F800001,
    0x4B800000, 0x4B800001, 0x3DCCCCCD, 0xBE4CCCCD, 0x4E6E6B28, 0x33D6BF95,
  };
  // A stride that is prime to 2^32 reaches every exponent and many
  // mantissas of both signs.
  for (uint64_t bits = 0; bits < (uint64_t {1} << 32); bits += 65'521) {
    patterns.push_back(static_cast<uint32_t>(bits));
  }
  // The buffer is reused across iterations; a write replaces its content, as the buffer test above
  // checks.
  std::string text;
  for (const uint32_t bits: patterns) {
    const float value = std::bit_cast<float>(bits);
    // JSON has no spelling for NaN or infinity, so those patterns are skipped.
    if (!std::isfinite(value)) {
      continue;
    }
    TopLevel config {};
    config.resolutionScale = value;
    ASSERT_EQ(
      glz::write<UserConfiguration::WriteOptions>(config, text), glz::error_code::none);
    TopLevel readBack {};
    ASSERT_EQ(glz::read_json(readBack, text), glz::error_code::none) << text;
    // The bits are compared, not the values, so -0 against 0 or a one-ulp drift fails.
    ASSERT_EQ(std::bit_cast<uint32_t>(readBack.resolutionScale), bits) << text;
  }
}

// Sets every member away from its default, with optionals present on some overlays only. The
// record must read back equal to the original, and writing it again must give the same text.
TEST(UserConfigurationWriteTest, FullRecordRoundTrips) {
  TopLevel config {};
  config.openxr = {false, false};
  config.openvr.enabled = false;
  config.allowTabForEditMode = false;
  config.forceDemoMode = true;
  config.showWelcomeOverlay = false;
  config.resolutionScale = 1.25f;
  config.mouseInvertY = true;
  config.mouseMovePositionSensitivity = 2e-4f;
  config.mouseMoveRotationSensitivity = 0.02f;
  config.mouseWheelAlphaDelta = 0.1f;
  config.chromiumFrameRateLimit = 4294967295u;
  config.chromiumDeveloperTools = true;
  for (int i = 0; i < 3; ++i) {
    Overlay overlay {};
    overlay.enabled = i != 1;
    overlay.id = "overlay-" + std::to_string(i);
    if (i == 0) {
      overlay.instanceGuid = "{8C1A54F5-26C6-4D2B-9F3E-1D7A0C6B2E11}";
    }
    overlay.uri = "https://example.invalid/page?a=1&b=\"2\"#x";
    overlay.pose = {{0.1f * i, -1.5f, -0.75f}, {0.3f, -2.9f, 1e-8f}};
    overlay.physicalSize = {i == 2 ? Dimension::Width : Dimension::Height, 0.42f};
    overlay.alpha = 0.85f;
    overlay.curvatureRY = -0.0f;
    if (i == 2) {
      overlay.fadeOut = FadeOut {0.05f, 1e10f, 0.2f};
    }
    config.overlays.push_back(overlay);
  }
  const auto text = WriteText(config);
  TopLevel readBack {};
  ASSERT_EQ(glz::read_json(readBack, text), glz::error_code::none);
  EXPECT_EQ(readBack, config);
  EXPECT_EQ(WriteText(readBack), text);
}

// The input gives members out of declared order and omits most of them. The output still follows
// declaration order, and the omitted members, including everything in the empty "openxr" object,
// keep their defaults.
TEST(UserConfigurationWriteTest, LayoutFollowsDeclarationNotInputOrder) {
  TopLevel config {};
  ASSERT_EQ(
    glz::read_json(
      config,
      R"({"chromiumDeveloperTools":true,"overlays":[{"curvatureRY":0.5,"id":"x"}],"openxr":{}})"),
    glz::error_code::none);
  const auto text = WriteText(config);
  EXPECT_LT(text.find("\"openxr\""), text.find("\"overlays\""));
  EXPECT_LT(text.find("\"id\""), text.find("\"curvatureRY\""));
  EXPECT_LT(text.find("\"overlays\""), text.find("\"chromiumDeveloperTools\""));
}

}// namespace
