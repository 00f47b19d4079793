#include <gmock/gmock.h>

#include <limits>
#include <string>

#include <glaze/glaze.hpp>

namespace {

struct FloatSpelling {
  float value;
  const char* text;
};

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

TEST(JsonWriteTest, FloatSpellings) {
  for (const auto& spelling: FloatSpellings) {
    EXPECT_EQ(glz::write_json(spelling.value), spelling.text) << spelling.value;
  }
}

TEST(JsonWriteTest, NonFiniteFloatsAreWrittenReadably) {
  const struct {
    float value;
    const char* text;
  } cases[] = {
    {std::numeric_limits<float>::infinity(), "3.4028235E38"},
    {-std::numeric_limits<float>::infinity(), "-3.4028235E38"},
    {std::numeric_limits<float>::quiet_NaN(), "0"},
  };
  for (const auto& c: cases) {
    const auto text = glz::write_json(c.value);
    EXPECT_EQ(text, c.text);
    float readBack = 1;
    EXPECT_EQ(glz::read_json(readBack, text), glz::error_code::none) << text;
  }
}

TEST(JsonWriteTest, StringEscapes) {
  const struct {
    std::string value;
    const char* text;
  } cases[] = {
    {"plain", R"("plain")"},
    {"", R"("")"},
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
    EXPECT_EQ(glz::write_json(c.value), c.text);
  }
}

}// namespace
