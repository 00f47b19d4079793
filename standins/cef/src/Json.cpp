/*
 * Parses JSON text into JsonValue trees with a recursive-descent Parser, writes trees back as
 * compact JSON, and implements the JsonValue accessors. Parser keeps a view of the text and a byte
 * offset. ParseValue branches on the first non-space character to the object, array, string,
 * number or literal readers, and each of them advances the offset. Fail throws std::runtime_error
 * carrying that offset. On a value of the wrong type, the accessors return a fallback or a shared
 * static empty value instead of throwing, so lookups can be chained.
 */
#include "Json.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace cef_standin {

namespace {

// Shared empty results that operator[], AsString and AsArray return by reference when a member is
// missing or the value has another type; references to them stay valid for the whole program.
const JsonValue kNull;
const std::string kEmptyString;
const JsonValue::Array kEmptyArray;

class Parser {
 public:
  explicit Parser(std::string_view text) : mText(text) {
  }

  // Reads one value and then allows only whitespace, so "1 2" fails with "trailing characters" at
  // offset 2.
  JsonValue ParseDocument() {
    JsonValue value = ParseValue(0);
    SkipSpace();
    if (mPos != mText.size()) {
      Fail("trailing characters");
    }
    return value;
  }

 private:
  // The message carries mPos so callers see where parsing stopped; ParseNumber first moves mPos
  // back to the start of the number.
  [[noreturn]] void Fail(const char* what) {
    throw std::runtime_error(
      std::string("JSON: ") + what + " at offset " + std::to_string(mPos));
  }

  // Only these four JSON whitespace characters are skipped; any other control character stops the
  // skip and then fails as an unexpected token or number.
  void SkipSpace() {
    while (mPos < mText.size() &&
           (mText[mPos] == ' ' || mText[mPos] == '\t' || mText[mPos] == '\n' ||
            mText[mPos] == '\r')) {
      ++mPos;
    }
  }

  // substr clamps at the end of the text, so a token that runs past the end compares unequal and
  // nothing is consumed.
  bool Consume(std::string_view token) {
    if (mText.substr(mPos, token.size()) == token) {
      mPos += token.size();
      return true;
    }
    return false;
  }

  // Depth counts the nesting of objects and arrays; beyond 200 levels the parse fails, which
  // bounds the recursion on the stack.
  JsonValue ParseValue(int depth) {
    if (depth > 200) {
      Fail("nesting too deep");
    }
    SkipSpace();
    if (mPos >= mText.size()) {
      Fail("unexpected end");
    }
    // Any character not listed here, such as 'x', goes to ParseNumber, which fails with "invalid
    // number".
    switch (mText[mPos]) {
      case '{':
        return ParseObject(depth);
      case '[':
        return ParseArray(depth);
      case '"':
        return JsonValue(ParseString());
      case 't':
        if (Consume("true")) {
          return JsonValue(true);
        }
        break;
      case 'f':
        if (Consume("false")) {
          return JsonValue(false);
        }
        break;
      case 'n':
        if (Consume("null")) {
          return JsonValue();
        }
        break;
      default:
        return JsonValue(ParseNumber());
    }
    // Reached when 't', 'f' or 'n' does not start the full literal, as in "tru".
    Fail("unexpected token");
  }

  // Entered with mPos on '{'. Duplicate member names are all kept in order, and Find later returns
  // the first of them.
  JsonValue ParseObject(int depth) {
    ++mPos;
    JsonValue::Object members;
    SkipSpace();
    if (Consume("}")) {
      return JsonValue(std::move(members));
    }
    for (;;) {
      SkipSpace();
      // Member names must be strings, so "{a:1}" fails here; a trailing comma, as in {"a":1,},
      // also fails here on the next pass.
      if (mPos >= mText.size() || mText[mPos] != '"') {
        Fail("expected a member name");
      }
      std::string key = ParseString();
      SkipSpace();
      if (!Consume(":")) {
        Fail("expected ':'");
      }
      members.emplace_back(std::move(key), ParseValue(depth + 1));
      SkipSpace();
      if (Consume("}")) {
        return JsonValue(std::move(members));
      }
      if (!Consume(",")) {
        Fail("expected ',' or '}'");
      }
    }
  }

  // Entered with mPos on '['. "[1,]" fails because ParseValue meets ']' after the comma and hands
  // it to ParseNumber.
  JsonValue ParseArray(int depth) {
    ++mPos;
    JsonValue::Array items;
    SkipSpace();
    if (Consume("]")) {
      return JsonValue(std::move(items));
    }
    for (;;) {
      items.push_back(ParseValue(depth + 1));
      SkipSpace();
      if (Consume("]")) {
        return JsonValue(std::move(items));
      }
      if (!Consume(",")) {
        Fail("expected ',' or ']'");
      }
    }
  }

  // Collects the longest run of number characters and lets std::from_chars judge it; the whole run
  // must convert. "1-2" fails because from_chars stops at '-', and "+1" fails because from_chars
  // takes no leading '+'.
  double ParseNumber() {
    const size_t start = mPos;
    while (mPos < mText.size() &&
           std::string_view("+-0123456789.eE").find(mText[mPos]) !=
             std::string_view::npos) {
      ++mPos;
    }
    double value = 0;
    const auto result =
      std::from_chars(mText.data() + start, mText.data() + mPos, value);
    if (start == mPos || result.ec != std::errc() ||
        result.ptr != mText.data() + mPos) {
      mPos = start;
      Fail("invalid number");
    }
    return value;
  }

  uint32_t ParseHex4() {
    if (mPos + 4 > mText.size()) {
      Fail("short \\u escape");
    }
    uint32_t value = 0;
    const auto result =
      std::from_chars(mText.data() + mPos, mText.data() + mPos + 4, value, 16);
    if (result.ptr != mText.data() + mPos + 4) {
      Fail("invalid \\u escape");
    }
    mPos += 4;
    return value;
  }

  // Encodes by code point range: 1 byte below 0x80, 2 below 0x800, 3 below 0x10000, otherwise 4.
  // For example, 0xE9 becomes 0xC3 0xA9.
  static void AppendUtf8(std::string& out, uint32_t code) {
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out += static_cast<char>(0xE0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (code >> 18));
      out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }

  // Entered with mPos on the opening quote. Raw control characters and non-ASCII bytes are copied
  // through unchanged.
  std::string ParseString() {
    ++mPos;
    std::string out;
    for (;;) {
      // Copy runs without escapes at once: frames arrive as long strings.
      const size_t stop = mText.find_first_of("\"\\", mPos);
      if (stop == std::string_view::npos) {
        Fail("unterminated string");
      }
      out.append(mText.data() + mPos, stop - mPos);
      mPos = stop + 1;
      if (mText[stop] == '"') {
        return out;
      }
      // A backslash that is the last character of the text.
      if (mPos >= mText.size()) {
        Fail("unterminated escape");
      }
      const char escape = mText[mPos++];
      switch (escape) {
        case '"':
        case '\\':
        case '/':
          out += escape;
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          uint32_t code = ParseHex4();
          if (code >= 0xD800 && code < 0xDC00 && Consume("\\u")) {
            const uint32_t low = ParseHex4();
            if (low >= 0xDC00 && low < 0xE000) {
              code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
            } else {
              // The high surrogate has no matching low one, so it becomes U+FFFD, and the second
              // escape is then handled on its own below.
              AppendUtf8(out, 0xFFFD);
              code = low;
            }
          }
          // Any surrogate still unpaired at this point becomes U+FFFD: a lone low one, a high one
          // at the end, or the second escape of a mismatched pair.
          if (code >= 0xD800 && code < 0xE000) {
            code = 0xFFFD;
          }
          AppendUtf8(out, code);
          break;
        }
        default:
          Fail("invalid escape");
      }
    }
  }

  std::string_view mText;
  size_t mPos {0};
};

void SerializeString(const std::string& value, std::string& out) {
  out += '"';
  for (const char c : value) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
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
          char escape[8];
          std::snprintf(escape, sizeof(escape), "\\u%04x", c);
          out += escape;
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

}// namespace

JsonValue JsonValue::Parse(std::string_view text) {
  return Parser(text).ParseDocument();
}

std::string JsonValue::Serialize() const {
  std::string out;
  SerializeTo(out);
  return out;
}

// Writes no whitespace, and objects keep their member order, so parsing and then serializing
// preserves the order of members.
void JsonValue::SerializeTo(std::string& out) const {
  if (IsNull()) {
    out += "null";
  } else if (IsBool()) {
    out += std::get<bool>(mValue) ? "true" : "false";
  } else if (IsNumber()) {
    const double value = std::get<double>(mValue);
    // JSON has no NaN or infinity, so such numbers are written as null.
    if (!std::isfinite(value)) {
      out += "null";
      return;
    }
    char buffer[32];
    // to_chars without a format gives the shortest text that reads back to the same double; 3.0 is
    // written as "3" and 0.1 as "0.1".
    const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
    out.append(buffer, result.ptr);
  } else if (IsString()) {
    SerializeString(std::get<std::string>(mValue), out);
  } else if (IsArray()) {
    out += '[';
    bool first = true;
    for (const auto& item : std::get<Array>(mValue)) {
      if (!first) {
        out += ',';
      }
      first = false;
      item.SerializeTo(out);
    }
    out += ']';
  } else {
    out += '{';
    bool first = true;
    for (const auto& [key, value] : std::get<Object>(mValue)) {
      if (!first) {
        out += ',';
      }
      first = false;
      SerializeString(key, out);
      out += ':';
      value.SerializeTo(out);
    }
    out += '}';
  }
}

bool JsonValue::AsBool(bool fallback) const {
  return IsBool() ? std::get<bool>(mValue) : fallback;
}

double JsonValue::AsDouble(double fallback) const {
  return IsNumber() ? std::get<double>(mValue) : fallback;
}

// The cast truncates toward zero: 2.9 gives 2 and -2.9 gives -2.
int64_t JsonValue::AsInt(int64_t fallback) const {
  return IsNumber() ? static_cast<int64_t>(std::get<double>(mValue)) : fallback;
}

const std::string& JsonValue::AsString() const {
  return IsString() ? std::get<std::string>(mValue) : kEmptyString;
}

// Moves the string out and leaves the value holding a moved-from string, which avoids copying long
// strings.
std::string JsonValue::TakeString() {
  return IsString() ? std::move(std::get<std::string>(mValue)) : std::string();
}

const JsonValue::Array& JsonValue::AsArray() const {
  return IsArray() ? std::get<Array>(mValue) : kEmptyArray;
}

// Replaces a value of any other type with an empty array, so Push on a string or object discards
// its contents.
JsonValue::Array& JsonValue::MutableArray() {
  if (!IsArray()) {
    mValue = Array();
  }
  return std::get<Array>(mValue);
}

const JsonValue& JsonValue::operator[](std::string_view key) const {
  const JsonValue* value = Find(key);
  return value ? *value : kNull;
}

// The const_cast lets both overloads share one lookup; the lookup modifies nothing.
const JsonValue* JsonValue::Find(std::string_view key) const {
  return const_cast<JsonValue*>(this)->Find(key);
}

// Searches linearly in member order; when names repeat, the first member with the name wins.
JsonValue* JsonValue::Find(std::string_view key) {
  if (!IsObject()) {
    return nullptr;
  }
  for (auto& [name, value] : std::get<Object>(mValue)) {
    if (name == key) {
      return &value;
    }
  }
  return nullptr;
}

// An existing member keeps its position and takes the new value. Otherwise a value that is not an
// object, whatever its type, is replaced by an empty object and the member is appended.
JsonValue& JsonValue::Set(std::string_view key, JsonValue value) {
  if (JsonValue* existing = Find(key)) {
    *existing = std::move(value);
    return *this;
  }
  if (!IsObject()) {
    mValue = Object();
  }
  std::get<Object>(mValue).emplace_back(std::string(key), std::move(value));
  return *this;
}

JsonValue& JsonValue::Push(JsonValue value) {
  MutableArray().push_back(std::move(value));
  return *this;
}

}// namespace cef_standin
