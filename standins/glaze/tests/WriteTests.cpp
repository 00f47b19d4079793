/*
 * Checks JSON writing and reading through glaze against two aggregates whose default member values
 * fix every expected string. The glz::meta specialisations give the serialiser a key for each
 * member. The tests then compare minified and prettified text, writing into a caller's buffer,
 * non-finite floats, and how a read result converts to bool. The empty optional member never shows
 * in the output, so no expected string has an "absent" key.
 */
#include <gmock/gmock.h>

#include <array>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <glaze/glaze.hpp>

namespace {

struct Inner {
  bool flag {true};
  std::vector<uint32_t> empty;
};

// The defaults fix every written value: the optional stays empty and list holds one default Inner,
// so each expected string follows from value-initialisation alone.
struct Record {
  std::string name {"x"};
  std::array<float, 2> values {1.0f, 0.5f};
  Inner inner;
  std::optional<Inner> absent;
  std::vector<Inner> list {Inner {}};
};

}// namespace

template <>
struct glz::meta<Inner> {
  using T = Inner;
  // The key strings given here, not the member names, become the JSON keys, and they are written
  // in the order listed.
  static constexpr auto value = glz::object("flag", &T::flag, "empty", &T::empty);
};

template <>
struct glz::meta<Record> {
  using T = Record;
  static constexpr auto value = glz::object(
    "name", &T::name, "values", &T::values, "inner", &T::inner, "absent", &T::absent, "list", &T::list);
};

namespace {

TEST(JsonWriteTest, MinifiedByDefault) {
  // write_json returns an expected-like result, so has_value is checked before the text is
  // compared; 1.0f is written as 1 and the empty optional is left out.
  const auto text = glz::write_json(Record {});
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(
    *text,
    R"({"name":"x","values":[1,0.5],"inner":{"flag":true,"empty":[]},"list":[{"flag":true,"empty":[]}]})");
}

TEST(JsonWriteTest, PrettifyIndentsByTheGivenWidth) {
  const std::string expected
    = "{\n"
      "  \"name\": \"x\",\n"
      "  \"values\": [\n"
      "    1,\n"
      "    0.5\n"
      "  ],\n"
      "  \"inner\": {\n"
      "    \"flag\": true,\n"
      "    \"empty\": []\n"
      "  },\n"
      "  \"list\": [\n"
      "    {\n"
      "      \"flag\": true,\n"
      "      \"empty\": []\n"
      "    }\n"
      "  ]\n"
      "}";
  // indentation_width counts spaces per level: with 2, the "flag" of the Inner inside list sits
  // three levels deep, at six spaces.
  constexpr glz::opts twoSpaces {.prettify = true, .indentation_width = 2};
  EXPECT_EQ(glz::write<twoSpaces>(Record {}), expected);
  // Three spaces unless told otherwise.
  EXPECT_THAT(
    glz::write<glz::opts {.prettify = true}>(Record {}).value(),
    testing::StartsWith("{\n   \"name\": \"x\",\n   \"values\": [\n      1,\n"));
}

TEST(JsonWriteTest, WriteIntoBufferReplacesItAndReportsSuccess) {
  std::string buffer = "stale";
  // This overload returns an error code instead of text; the "stale" content must be replaced, not
  // appended to.
  const auto ec = glz::write_json(Inner {}, buffer);
  EXPECT_FALSE(ec);
  EXPECT_EQ(ec, glz::error_code::none);
  EXPECT_EQ(buffer, R"({"flag":true,"empty":[]})");
}

TEST(JsonWriteTest, WriteWithOptionsIntoBufferReplacesIt) {
  std::string buffer = "stale";
  EXPECT_EQ(glz::write<glz::opts {.prettify = true}>(Inner {}, buffer), glz::error_code::none);
  EXPECT_EQ(buffer, "{\n   \"flag\": true,\n   \"empty\": []\n}");
}

// Options go to write and write_file_json; write_json takes none, so a call
// that gives it options does not compile.
template <auto Opts, class T>
concept WriteJsonTakesOptions = requires(const T& value) { glz::write_json<Opts>(value); };
template <auto Opts, class T>
concept WriteTakesOptions = requires(const T& value) { glz::write<Opts>(value); };
// Checked at compile time: the concept is false because the call to write_json with options is
// ill-formed.
static_assert(!WriteJsonTakesOptions<glz::opts {.prettify = true}, Record>);
static_assert(WriteTakesOptions<glz::opts {.prettify = true}, Record>);

TEST(JsonWriteTest, NonFiniteFloatsAreWrittenAsNull) {
  for (const float value:
       {std::numeric_limits<float>::infinity(),
        -std::numeric_limits<float>::infinity(),
        std::numeric_limits<float>::quiet_NaN()}) {
    // Infinity, negative infinity and NaN each become the JSON literal null; the streamed value
    // names the case that failed.
    EXPECT_EQ(glz::write_json(value), "null") << value;
  }
}

TEST(JsonReadTest, OutcomeConvertsToTrueOnFailure) {
  Inner inner {};
  // 1 is not a JSON boolean, so the read fails, and the returned code converts to true on failure.
  const auto failed = glz::read_json(inner, std::string {R"({"flag":1})"});
  EXPECT_TRUE(failed);
  EXPECT_NE(failed, glz::error_code::none);
  // Empty input has its own code, and format_error spells the enumerator's name.
  const auto empty = glz::read_json(inner, std::string {});
  EXPECT_EQ(empty, glz::error_code::no_read_input);
  EXPECT_EQ(glz::format_error(empty), "no_read_input");
  // A successful read returns a code that converts to false and overwrites flag in place.
  EXPECT_FALSE(glz::read_json(inner, std::string {R"({"flag":false})"}));
  EXPECT_FALSE(inner.flag);
}

}// namespace
