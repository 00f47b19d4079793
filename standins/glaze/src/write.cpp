/*
 * Implements the scalar writers of JsonWriter. Unsigned integers go through to_chars. Floats are
 * built by reshaping the shortest scientific output of to_chars into plain or E notation. Strings
 * get JSON escapes.
 */
#include "glaze/json/write.hpp"

#include <charconv>
#include <cmath>

namespace glz::detail {

void JsonWriter::WriteValue(uint32_t value) {
  // Ten chars hold the largest uint32_t, 4294967295.
  char digits[10];
  const auto end = std::to_chars(digits, digits + sizeof(digits), value).ptr;
  mOut.append(digits, end);
}

void JsonWriter::AppendFloat(std::string& out, float value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  // signbit also catches -0.0, which is therefore written as -0.
  if (std::signbit(value)) {
    out += '-';
    value = -value;
  }
  if (value == 0) {
    out += '0';
    return;
  }

  // Shortest round-trip digits d1.d2...dn and their decimal exponent.
  char scientific[32];
  const auto end
    = std::to_chars(scientific, scientific + sizeof(scientific), value, std::chars_format::scientific)
        .ptr;
  char digits[12];
  size_t count = 0;
  const char* p = scientific;
  // Collects the mantissa digits without the point; for example, 1.25e+03 gives 125 and exponent
  // 3.
  for (; *p != 'e'; ++p) {
    if (*p != '.') {
      digits[count++] = *p;
    }
  }
  int exponent = 0;
  // from_chars rejects a leading plus, so it is skipped; a minus is kept.
  std::from_chars(p + (p[1] == '+' ? 2 : 1), end, exponent);

  // The value is 0.d1...dn times ten to the power of point.
  const int point = exponent + 1;
  const std::string_view all {digits, count};
  // For example, digits 125 with point 4 are padded to 1250, while point 2 would give 12.5.
  if (point >= 1 && point <= 9) {
    const auto whole = static_cast<size_t>(point);
    if (count > whole) {
      out += all.substr(0, whole);
      out += '.';
      out += all.substr(whole);
    } else {
      out += all;
      out.append(whole - count, '0');
    }
  } else if (point >= -5 && point <= 0) {
    // For example, 0.00125 has digits 125 and exponent -3, so point is -2 and the output is
    // 0.00125.
    out += "0.";
    out.append(static_cast<size_t>(-point), '0');
    out += all;
  } else {
    // Outside those ranges there is one digit before the point and at least one after; for
    // example, digit 3 with exponent 12 gives 3.0E12.
    out += digits[0];
    out += '.';
    out += count > 1 ? all.substr(1) : "0";
    out += 'E';
    char exponentText[8];
    const auto exponentEnd
      = std::to_chars(exponentText, exponentText + sizeof(exponentText), exponent).ptr;
    out.append(exponentText, exponentEnd);
  }
}

void JsonWriter::AppendString(std::string& out, std::string_view value) {
  static constexpr char hex[] = "0123456789abcdef";
  out += '"';
  for (const char c: value) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          out += "\\u00";
          out += hex[(c >> 4) & 0xF];
          out += hex[c & 0xF];
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

}// namespace glz::detail
