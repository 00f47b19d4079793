/*
 * Tests how glz::read_json reads a TopLevel configuration from text in memory, through tables of
 * texts that are accepted and texts that are rejected. Each accepted case starts from a
 * value-initialized record and applies its own change to build the expected one, then compares
 * both the written texts and the records. The accepted cases also record the parser's rules for
 * repeated keys, partial arrays, optional members given null or an empty object, and numeric range
 * and rounding; the rejected cases cover strict syntax, unknown keys, type mismatches,
 * out-of-range numbers and malformed strings. A few separate tests check the sign of negative
 * zero, rounding of long digit strings and the defaults that the expected records rely on.
 */
#include <gmock/gmock.h>

#include <cmath>
#include <functional>
#include <optional>
#include <string>

#include "UserConfiguration.h"
#include "UserConfigurationTestSupport.h"

namespace {

using UserConfiguration::Dimension;
using UserConfiguration::FadeOut;
using UserConfiguration::Overlay;
using UserConfiguration::TopLevel;

// The result of reading is kept only when read_json reports no error; any error gives nullopt, so
// a partly read record is never returned.
std::optional<TopLevel> Parse(const std::string& text) {
  TopLevel config {};
  if (glz::read_json(config, text) != glz::error_code::none) {
    return std::nullopt;
  }
  return config;
}

// One accepted text: name labels the SCOPED_TRACE, and expect changes a value-initialized record
// into the expected one.
struct AcceptedCase {
  const char* name;
  std::string text;
  // Turns the defaults into the expected record.
  std::function<void(TopLevel&)> expect;
};

void NoChange(TopLevel&) {
}

// Reading writes over the value-initialized defaults, so any member the text leaves out keeps its
// default; the expected records rely on the defaults checked in
// ValueConstructedRecordHoldsDefaults.
const AcceptedCase AcceptedCases[] = {
  {"EmptyObject", "{}", NoChange},
  {"AllWhitespaceKinds", " \t\r\n{ \t\r\n} \t\r\n", NoChange},
  {"TextAfterRootIgnored", "{} {\"bogus\": nonsense", NoChange},
  {"GarbageAfterRootIgnored", "{\"forceDemoMode\": true}\x01\xff", [](auto& c) { c.forceDemoMode = true; }},
  {"CrLfLineEnds",
   "{\r\n   \"openxr\": {\r\n      \"enabled\": false\r\n   }\r\n}",
   [](auto& c) { c.openxr.enabled = false; }},
  {"SpacesAroundEveryToken",
   "{ \"overlays\" : [ { \"pose\" : { \"position\" : [ 1 , 2 ] } } ] , \"mouseInvertY\" : true }",
   [](auto& c) {
     c.overlays.resize(1);
     // [1, 2] sets only the first two elements, and the third keeps its default of −0.2.
     c.overlays[0].pose.position = {1, 2, -0.2f};
     c.mouseInvertY = true;
   }},
  {"MembersInAnyOrder",
   R"({"chromiumDeveloperTools": true, "openvr": {"enabled": false}, "resolutionScale": 1.5})",
   [](auto& c) {
     c.chromiumDeveloperTools = true;
     c.openvr.enabled = false;
     c.resolutionScale = 1.5f;
   }},
  {"OverlayEntryOfDefaults", R"({"overlays": [{}]})", [](auto& c) { c.overlays.resize(1); }},
  {"EmptyOverlays", R"({"overlays": []})", NoChange},
  {"PositionOneElement",
   R"({"overlays": [{"pose": {"position": [1]}}]})",
   [](auto& c) {
     c.overlays.resize(1);
     // [1] sets the first element only; the second stays 0 and the third −0.2.
     c.overlays[0].pose.position = {1, 0, -0.2f};
   }},
  {"PositionEmpty", R"({"overlays": [{"pose": {"position": []}}]})", [](auto& c) { c.overlays.resize(1); }},
  {"OrientationThree",
   R"({"overlays": [{"pose": {"orientation": [0.5, -1, 3]}}]})",
   [](auto& c) {
     c.overlays.resize(1);
     c.overlays[0].pose.orientation = {0.5f, -1, 3};
   }},
  {"DimensionWidth",
   R"({"overlays": [{"physicalSize": {"dimension": "Width", "length": 2}}]})",
   [](auto& c) {
     c.overlays.resize(1);
     c.overlays[0].physicalSize = {Dimension::Width, 2};
   }},
  {"FadeOutEmptyObjectGivesDefaults",
   R"({"overlays": [{"fadeOut": {}}]})",
   [](auto& c) {
     c.overlays.resize(1);
     // An empty object makes fadeOut present with the default distances 0.1 and 0.3 and minimum
     // alpha 0, while null below leaves it absent.
     c.overlays[0].fadeOut = FadeOut {0.1f, 0.3f, 0.0f};
   }},
  {"FadeOutPartial",
   R"({"overlays": [{"fadeOut": {"minimumAlpha": 0.25}}]})",
   [](auto& c) {
     c.overlays.resize(1);
     c.overlays[0].fadeOut = FadeOut {0.1f, 0.3f, 0.25f};
   }},
  {"FadeOutNull", R"({"overlays": [{"fadeOut": null}]})", [](auto& c) { c.overlays.resize(1); }},
  {"InstanceGuidEmptyIsPresent",
   R"({"overlays": [{"instanceGuid": ""}]})",
   [](auto& c) {
     c.overlays.resize(1);
     // An empty string is a present instanceGuid, unlike null, which leaves it absent.
     c.overlays[0].instanceGuid = "";
   }},
  {"InstanceGuidNullIsAbsent", R"({"overlays": [{"instanceGuid": null}]})", [](auto& c) { c.overlays.resize(1); }},
  {"FrameRateExponent", R"({"chromiumFrameRateLimit": 6e1})", [](auto& c) { c.chromiumFrameRateLimit = 60; }},
  {"FrameRateExponentPlus", R"({"chromiumFrameRateLimit": 6E+1})", [](auto& c) { c.chromiumFrameRateLimit = 60; }},
  {"FrameRateLargestExponent", R"({"chromiumFrameRateLimit": 4e9})", [](auto& c) { c.chromiumFrameRateLimit = 4'000'000'000u; }},
  {"FrameRateZero", R"({"chromiumFrameRateLimit": 0})", [](auto& c) { c.chromiumFrameRateLimit = 0; }},
  {"FrameRateZeroExponent", R"({"chromiumFrameRateLimit": 7e0})", [](auto& c) { c.chromiumFrameRateLimit = 7; }},
  {"FrameRateMaximum", R"({"chromiumFrameRateLimit": 4294967295})", [](auto& c) { c.chromiumFrameRateLimit = 4294967295u; }},
  {"AlphaAboveOneHeld", R"({"overlays": [{"alpha": 2}]})",
   [](auto& c) {
     c.overlays.resize(1);
     // Values outside a meaningful range are kept as read: no range check applies to alpha or
     // length.
     c.overlays[0].alpha = 2;
   }},
  {"NegativeLengthHeld", R"({"overlays": [{"physicalSize": {"length": -0.5}}]})",
   [](auto& c) {
     c.overlays.resize(1);
     c.overlays[0].physicalSize.length = -0.5f;
   }},
  {"SubnormalFloat", R"({"resolutionScale": 1e-40})", [](auto& c) { c.resolutionScale = 1e-40f; }},
  {"LargestFloat", R"({"resolutionScale": 3.4028235e38})", [](auto& c) { c.resolutionScale = 3.4028235e38f; }},
  {"ZeroWithHugeExponent", R"({"resolutionScale": 0e999999})", [](auto& c) { c.resolutionScale = 0; }},
  {"FloatExponentForms", R"({"mouseWheelAlphaDelta": 25E-2, "mouseMovePositionSensitivity": 1e+0})",
   [](auto& c) {
     c.mouseWheelAlphaDelta = 0.25f;
     c.mouseMovePositionSensitivity = 1;
   }},
  {"FloatRoundsToNearest", R"({"resolutionScale": 16777217})", [](auto& c) { c.resolutionScale = 16777216.0f; }},
  {"KeyGivenTwiceTakesSecond",
   R"({"forceDemoMode": true, "forceDemoMode": false, "resolutionScale": 2, "resolutionScale": 3})",
   [](auto& c) { c.resolutionScale = 3; }},
  {"RecordGivenTwiceReadOverFirst",
   R"({"openxr": {"enabled": false}, "openxr": {"useWorldLockedPositions": false}})",
   [](auto& c) { c.openxr = {false, false}; }},
  {"FadeOutGivenTwiceUpdatesFirst",
   R"({"overlays": [{"fadeOut": {"startDistance": 1, "endDistance": 2}, "fadeOut": {"endDistance": 3}}]})",
   [](auto& c) {
     c.overlays.resize(1);
     // startDistance 1 stays from the first object, endDistance changes from 2 to 3, and
     // minimumAlpha keeps its default 0.
     c.overlays[0].fadeOut = FadeOut {1, 3, 0};
   }},
  {"OverlaysGivenTwiceReadByPosition",
   R"({"overlays": [{"id": "a", "alpha": 0.5}, {"id": "b"}, {"id": "c"}],)"
   R"( "overlays": [{"uri": "u"}, {"id": "B"}]})",
   [](auto& c) {
     // The second array is read element by element over the first and sets the length to 2:
     // element 0 keeps "a" and 0.5 and gains "u", element 1 gets "B", and "c" is dropped.
     c.overlays.resize(2);
     c.overlays[0].id = "a";
     c.overlays[0].alpha = 0.5f;
     c.overlays[0].uri = "u";
     c.overlays[1].id = "B";
   }},
  {"OverlaysSecondArrayLonger",
   R"({"overlays": [{"id": "a", "alpha": 0.5}], "overlays": [{"id": "A"}, {"uri": "x"}]})",
   [](auto& c) {
     c.overlays.resize(2);
     // Element 0 is read over the old one and keeps its alpha; the new element 1 starts from the
     // defaults.
     c.overlays[0].id = "A";
     c.overlays[0].alpha = 0.5f;
     c.overlays[1].uri = "x";
   }},
  {"OverlaysSecondArrayEmpty", R"({"overlays": [{"id": "a"}], "overlays": []})", NoChange},
  {"StringEscapes",
   R"({"overlays": [{"id": "\"\\\/\b\f\n\r\t", "uri": "\u00e9\u00E9\ud83d\ude00\u0000"}]})",
   [](auto& c) {
     c.overlays.resize(1);
     c.overlays[0].id = "\"\\/\b\f\n\r\t";
     // Two bytes for each of the first two escapes, four for the surrogate pair together and one
     // zero byte make 9; the length is given so that the zero byte is not taken as the end of the
     // string.
     c.overlays[0].uri = std::string {"\xC3\xA9\xC3\xA9\xF0\x9F\x98\x80\0", 9};
   }},
  {"RawBytesStoredUnchanged",
   "{\"overlays\": [{\"id\": \"\x7f\xff\xc3\xa9/\"}]}",
   [](auto& c) {
     c.overlays.resize(1);
     // Bytes that are not JSON escapes are stored as they stand, with no check of their encoding.
     c.overlays[0].id = "\x7f\xff\xc3\xa9/";
   }},
};

// One test program start per case would cost far more than the cases, so
// each table runs in one test.
TEST(UserConfigurationReadTest, AcceptedTexts) {
  for (const auto& c: AcceptedCases) {
    SCOPED_TRACE(c.name);
    TopLevel expected {};
    // The expected record starts from the same defaults that Parse starts from.
    c.expect(expected);
    const auto config = Parse(c.text);
    ASSERT_TRUE(config) << c.text;
    // The written text shows the differences readably and tells -0 from 0.
    EXPECT_EQ(WriteText(*config), WriteText(expected));
    EXPECT_EQ(*config, expected);
  }
}

struct RejectedCase {
  const char* name;
  std::string text;
};

// Each of these texts must fail to parse; no partial record is accepted.
const RejectedCase RejectedCases[] = {
  {"Empty", ""},
  {"Blanks", " \t\r\n "},
  {"ByteOrderMark", "\xEF\xBB\xBF{}"},
  {"RootArray", "[]"},
  {"RootNull", "null"},
  {"Unterminated", "{"},
  {"UnterminatedAfterMember", R"({"forceDemoMode": true)"},
  {"BlockComment", "{/* c */}"},
  {"LineComment", "{// c\n}"},
  {"TrailingComma", R"({"forceDemoMode": true,})"},
  {"LeadingComma", R"({, "forceDemoMode": true})"},
  {"MissingColon", R"({"forceDemoMode" true})"},
  {"MissingComma", R"({"forceDemoMode": true "mouseInvertY": true})"},
  {"OtherWhitespace", "{\v}"},
  {"KeyOtherCapitals", R"({"OpenXR": {}})"},
  {"UnknownKey", R"({"bogus": 1})"},
  {"UnknownKeyInOverlay", R"({"overlays": [{"name": "x"}]})"},
  {"UnknownKeyInPose", R"({"overlays": [{"pose": {"rotation": []}}]})"},
  {"EscapedKey", R"({"open\u0078r": {}})"},
  {"UnquotedKey", R"({forceDemoMode: true})"},
  {"SingleQuotes", R"({'forceDemoMode': true})"},
  {"BoolOne", R"({"openxr": {"enabled": 1}})"},
  {"BoolZero", R"({"forceDemoMode": 0})"},
  {"BoolQuoted", R"({"openxr": {"enabled": "true"}})"},
  {"BoolCapital", R"({"forceDemoMode": True})"},
  {"BoolTruncated", R"({"forceDemoMode": tru})"},
  {"BoolNull", R"({"forceDemoMode": null})"},
  {"RecordNull", R"({"openxr": null})"},
  {"OverlaysNull", R"({"overlays": null})"},
  {"OverlayNull", R"({"overlays": [null]})"},
  {"OverlaysObject", R"({"overlays": {}})"},
  {"OverlaysTrailingComma", R"({"overlays": [{},]})"},
  {"StringNull", R"({"overlays": [{"id": null}]})"},
  {"StringNumber", R"({"overlays": [{"id": 5}]})"},
  {"FloatOutOfRange", R"({"overlays": [{"alpha": 1e39}]})"},
  {"FloatNegativeOutOfRange", R"({"overlays": [{"alpha": -1e39}]})"},
  {"FloatRoundsToZero", R"({"overlays": [{"alpha": 1e-50}]})"},
  {"FloatBelowHalfSmallestSubnormal", R"({"resolutionScale": 7e-46})"},
  {"FloatJustAboveLargest", R"({"resolutionScale": 3.40282357e38})"},
  {"FloatLeadingPlus", R"({"resolutionScale": +1})"},
  {"FloatLeadingPoint", R"({"resolutionScale": .5})"},
  {"FloatTrailingPoint", R"({"resolutionScale": 1.})"},
  {"FloatLeadingZero", R"({"resolutionScale": 01})"},
  {"FloatLoneMinus", R"({"resolutionScale": -})"},
  {"FloatEmptyExponent", R"({"resolutionScale": 1e})"},
  {"FloatSignOnlyExponent", R"({"resolutionScale": 1e+})"},
  {"FloatQuoted", R"({"resolutionScale": "1"})"},
  {"FloatNaN", R"({"resolutionScale": NaN})"},
  {"FloatInfinity", R"({"resolutionScale": Infinity})"},
  {"FloatNull", R"({"resolutionScale": null})"},
  {"FloatHex", R"({"resolutionScale": 0x1})"},
  {"FrameRateFraction", R"({"chromiumFrameRateLimit": 60.0})"},
  {"FrameRateNegative", R"({"chromiumFrameRateLimit": -1})"},
  {"FrameRateTooLarge", R"({"chromiumFrameRateLimit": 4294967296})"},
  {"FrameRateFarTooLarge", R"({"chromiumFrameRateLimit": 99999999999999999999999})"},
  {"FrameRateExponentTooLarge", R"({"chromiumFrameRateLimit": 1e10})"},
  {"FrameRateExponentOverflows", R"({"chromiumFrameRateLimit": 5e9})"},
  {"FrameRateNegativeExponent", R"({"chromiumFrameRateLimit": 6e-1})"},
  {"FrameRateEmptyExponent", R"({"chromiumFrameRateLimit": 6e})"},
  {"FrameRateLeadingZero", R"({"chromiumFrameRateLimit": 060})"},
  {"FrameRateQuoted", R"({"chromiumFrameRateLimit": "60"})"},
  {"PositionFourElements", R"({"overlays": [{"pose": {"position": [1, 2, 3, 4]}}]})"},
  {"PositionTrailingComma", R"({"overlays": [{"pose": {"position": [1,]}}]})"},
  {"PositionNull", R"({"overlays": [{"pose": {"position": null}}]})"},
  {"PositionNullElement", R"({"overlays": [{"pose": {"position": [null]}}]})"},
  {"DimensionLowerCase", R"({"overlays": [{"physicalSize": {"dimension": "width"}}]})"},
  {"DimensionNumber", R"({"overlays": [{"physicalSize": {"dimension": 0}}]})"},
  {"DimensionUnknown", R"({"overlays": [{"physicalSize": {"dimension": "Depth"}}]})"},
  {"FadeOutArray", R"({"overlays": [{"fadeOut": []}]})"},
  {"InstanceGuidNumber", R"({"overlays": [{"instanceGuid": 1}]})"},
  {"StringRawControl", "{\"overlays\": [{\"id\": \"a\tb\"}]}"},
  {"StringRawLineFeed", "{\"overlays\": [{\"id\": \"a\nb\"}]}"},
  {"StringUnknownEscape", R"({"overlays": [{"id": "\x41"}]})"},
  {"StringEscapeApostrophe", R"({"overlays": [{"id": "\'"}]})"},
  {"StringShortUnicodeEscape", R"({"overlays": [{"id": "\u12"}]})"},
  {"StringBadHexDigit", R"({"overlays": [{"id": "\u12g4"}]})"},
  {"StringLoneHighSurrogate", R"({"overlays": [{"id": "\ud83d"}]})"},
  {"StringHighSurrogateThenText", R"({"overlays": [{"id": "\ud83dx"}]})"},
  {"StringHighSurrogateThenBmp", R"({"overlays": [{"id": "\ud83d\u0041"}]})"},
  {"StringTwoHighSurrogates", R"({"overlays": [{"id": "\ud83d\ud83d"}]})"},
  {"StringLoneLowSurrogate", R"({"overlays": [{"id": "\ude00"}]})"},
  {"StringMisorderedSurrogates", R"({"overlays": [{"id": "\ude00\ud83d"}]})"},
  {"StringMissingClosingQuote", R"({"overlays": [{"id": "abc}]})"},
  {"StringBackslashAtEnd", "{\"overlays\": [{\"id\": \"abc\\"},
  {"KeyMissingClosingQuote", "{\"openxr"},
};

TEST(UserConfigurationReadTest, RejectedTexts) {
  for (const auto& c: RejectedCases) {
    // The name and text are printed on failure because the loop runs without SCOPED_TRACE.
    EXPECT_FALSE(Parse(c.text)) << c.name << ": " << c.text;
  }
}

// 0 and −0 compare equal, so only signbit shows that the sign was kept.
TEST(UserConfigurationReadTest, NegativeZeroKeepsItsSign) {
  const auto config = Parse(R"({"overlays": [{"alpha": -0, "curvatureRY": -0.0e5}]})");
  ASSERT_TRUE(config);
  EXPECT_TRUE(std::signbit(config->overlays[0].alpha));
  EXPECT_EQ(config->overlays[0].alpha, 0.0f);
  EXPECT_TRUE(std::signbit(config->overlays[0].curvatureRY));
}

TEST(UserConfigurationReadTest, LongDigitStringsRoundCorrectly) {
  // 0 followed by 44 zeros after the point and then 14 is 1.4e-45, which rounds to the smallest
  // subnormal float.
  const std::string tiny = "0." + std::string(44, '0') + "14";
  // Three hundred nines after the point are closer to 1 than to any smaller float, so the value
  // rounds up to 1.0f.
  const std::string nearOne = "0." + std::string(300, '9');
  auto config = Parse("{\"resolutionScale\": " + tiny + ", \"mouseWheelAlphaDelta\": " + nearOne + "}");
  ASSERT_TRUE(config);
  EXPECT_EQ(config->resolutionScale, std::numeric_limits<float>::denorm_min());
  EXPECT_EQ(config->mouseWheelAlphaDelta, 1.0f);
}

// These defaults are what the accepted cases leave untouched: for example, the −0.2 in every
// expected position comes from here.
TEST(UserConfigurationReadTest, ValueConstructedRecordHoldsDefaults) {
  const TopLevel config {};
  EXPECT_TRUE(config.openxr.enabled);
  EXPECT_TRUE(config.openxr.useWorldLockedPositions);
  EXPECT_TRUE(config.openvr.enabled);
  EXPECT_TRUE(config.overlays.empty());
  EXPECT_EQ(config.chromiumFrameRateLimit, 60u);
  const Overlay overlay {};
  EXPECT_TRUE(overlay.enabled);
  EXPECT_EQ(overlay.pose.position, (std::array {0.0f, 0.0f, -0.2f}));
  EXPECT_EQ(overlay.physicalSize.dimension, Dimension::Height);
  EXPECT_EQ(overlay.physicalSize.length, 0.1f);
  // Both optional members are absent by default, so only texts that give them make them present.
  EXPECT_FALSE(overlay.instanceGuid);
  EXPECT_FALSE(overlay.fadeOut);
}

}// namespace
