#include "glaze/json/read.hpp"

#include <charconv>
#include <limits>

namespace glz::detail {

namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Encodes a code point as one to four UTF-8 bytes chosen by range; for example, U+00E9 gives 0xC3
// (0xC0|3) and then 0xA9 (0x80|0x29).
void AppendUtf8(std::string& out, uint32_t codePoint) {
  if (codePoint < 0x80) {
    out += static_cast<char>(codePoint);
  } else if (codePoint < 0x800) {
    out += static_cast<char>(0xC0 | (codePoint >> 6));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else if (codePoint < 0x10000) {
    out += static_cast<char>(0xE0 | (codePoint >> 12));
    out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else {
    // Only surrogate pairs reach this branch, and they yield at most 0x10FFFF, which fits in four
    // bytes.
    out += static_cast<char>(0xF0 | (codePoint >> 18));
    out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  }
}

}// namespace

// Needs the exact lowercase literal; a prefix such as "tru" fails.
bool JsonReader::ReadValue(bool& value) {
  if (ConsumeLiteral("true")) {
    value = true;
    return true;
  }
  if (ConsumeLiteral("false")) {
    value = false;
    return true;
  }
  return false;
}

bool JsonReader::ReadValue(float& value) {
  // The JSON number grammar first: from_chars alone would also take forms
  // such as a leading zero, a trailing point or "inf".
  const char* p = mNext;
  if (p != mEnd && *p == '-') {
    ++p;
  }
  if (p == mEnd || !IsDigit(*p)) {
    return false;
  }
  // A leading zero stands alone, so any digit after it is left unread for the caller's next token
  // check.
  if (*p == '0') {
    ++p;
  } else {
    while (p != mEnd && IsDigit(*p)) {
      ++p;
    }
  }
  if (p != mEnd && *p == '.') {
    ++p;
    if (p == mEnd || !IsDigit(*p)) {
      return false;
    }
    while (p != mEnd && IsDigit(*p)) {
      ++p;
    }
  }
  if (p != mEnd && (*p == 'e' || *p == 'E')) {
    ++p;
    if (p != mEnd && (*p == '+' || *p == '-')) {
      ++p;
    }
    if (p == mEnd || !IsDigit(*p)) {
      return false;
    }
    while (p != mEnd && IsDigit(*p)) {
      ++p;
    }
  }
  // Rounds to nearest; a result that would be infinite, or zero from
  // non-zero digits, is out of range.
  const auto [end, error] = std::from_chars(mNext, p, value);
  if (error != std::errc {} || end != p) {
    return false;
  }
  // mNext moves only here, so a failed number leaves the position on its first byte.
  mNext = p;
  return true;
}

// Accepts a non-negative integer with an optional positive exponent, computed exactly in 64 bits.
// A sign or a negative exponent fails, and no fraction is read. For example, "3e2" gives 300.
bool JsonReader::ReadValue(uint32_t& value) {
  constexpr uint64_t limit = std::numeric_limits<uint32_t>::max();
  const char* p = mNext;
  if (p == mEnd || !IsDigit(*p)) {
    return false;
  }
  uint64_t result = 0;
  if (*p == '0') {
    ++p;
  } else {
    while (p != mEnd && IsDigit(*p)) {
      result = result * 10 + static_cast<uint64_t>(*p - '0');
      // This is checked after every digit, so result stays at most the limit times ten plus nine,
      // and 64 bits cannot overflow.
      if (result > limit) {
        return false;
      }
      ++p;
    }
  }
  if (p != mEnd && (*p == 'e' || *p == 'E')) {
    ++p;
    if (p != mEnd && *p == '+') {
      ++p;
    }
    if (p == mEnd || !IsDigit(*p)) {
      return false;
    }
    unsigned exponent = 0;
    while (p != mEnd && IsDigit(*p)) {
      exponent = exponent * 10 + static_cast<unsigned>(*p - '0');
      // Capping the exponent at 9 keeps the scaling loop short, so even 0e10 is rejected here.
      if (exponent > 9) {
        return false;
      }
      ++p;
    }
    // Scales by one power of ten at a time, checking each step: 4e9 gives 4000000000, but 5e9
    // exceeds 4294967295 and fails.
    for (; exponent > 0; --exponent) {
      result *= 10;
      if (result > limit) {
        return false;
      }
    }
  }
  value = static_cast<uint32_t>(result);
  mNext = p;
  return true;
}

// Copies runs of ordinary bytes in bulk, then handles a single quote, escape or control byte.
// value is cleared first, so a failed read leaves it partly filled.
bool JsonReader::ReadValue(std::string& value) {
  if (!Consume('"')) {
    return false;
  }
  value.clear();
  while (true) {
    const char* run = mNext;
    while (mNext != mEnd && *mNext != '"' && *mNext != '\\'
           && static_cast<unsigned char>(*mNext) >= 0x20) {
      ++mNext;
    }
    value.append(run, mNext);
    if (mNext == mEnd) {
      return false;
    }
    const char c = *mNext++;
    if (c == '"') {
      return true;
    }
    // A raw control byte ends the run and fails here, because the grammar only allows such bytes
    // in escaped form.
    if (c != '\\' || mNext == mEnd) {
      return false;
    }
    switch (*mNext++) {
      case '"':
        value += '"';
        break;
      case '\\':
        value += '\\';
        break;
      case '/':
        value += '/';
        break;
      case 'b':
        value += '\b';
        break;
      case 'f':
        value += '\f';
        break;
      case 'n':
        value += '\n';
        break;
      case 'r':
        value += '\r';
        break;
      case 't':
        value += '\t';
        break;
      case 'u': {
        uint32_t codePoint = 0;
        if (!ReadCodePoint(codePoint)) {
          return false;
        }
        AppendUtf8(value, codePoint);
        break;
      }
      default:
        return false;
    }
  }
}

// The result views the text itself, so the key or name is valid only while the text lives. Any
// backslash fails, so an escaped key never matches a member.
bool JsonReader::ReadRawString(std::string_view& value) {
  if (!Consume('"')) {
    return false;
  }
  const char* start = mNext;
  while (mNext != mEnd && *mNext != '"') {
    if (*mNext == '\\') {
      return false;
    }
    ++mNext;
  }
  if (mNext == mEnd) {
    return false;
  }
  value = {start, static_cast<size_t>(mNext - start)};
  ++mNext;
  return true;
}

// After "\u": one code unit, or a high surrogate with the low surrogate
// escape that must follow it.
bool JsonReader::ReadCodePoint(uint32_t& codePoint) {
  uint32_t high = 0;
  if (!ReadHex4(high)) {
    return false;
  }
  // A lone low surrogate cannot start a pair.
  if (high >= 0xDC00 && high <= 0xDFFF) {
    return false;
  }
  if (high < 0xD800 || high > 0xDBFF) {
    codePoint = high;
    return true;
  }
  if (mEnd - mNext < 2 || mNext[0] != '\\' || mNext[1] != 'u') {
    return false;
  }
  mNext += 2;
  uint32_t low = 0;
  if (!ReadHex4(low) || low < 0xDC00 || low > 0xDFFF) {
    return false;
  }
  // For example, D83D then DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
  codePoint = 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
  return true;
}

bool JsonReader::ReadHex4(uint32_t& value) {
  // The length is checked first, so all four reads stay in range. mNext has still moved past the
  // digits before a bad one.
  if (mEnd - mNext < 4) {
    return false;
  }
  value = 0;
  for (int i = 0; i < 4; ++i) {
    const char c = *mNext++;
    uint32_t digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<uint32_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<uint32_t>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<uint32_t>(c - 'A' + 10);
    } else {
      return false;
    }
    value = (value << 4) | digit;
  }
  return true;
}

// The remaining length is checked before the view is made, so the comparison never reads past
// mEnd; mNext moves only on a full match.
bool JsonReader::ConsumeLiteral(std::string_view literal) {
  if (static_cast<size_t>(mEnd - mNext) < literal.size()
      || std::string_view {mNext, literal.size()} != literal) {
    return false;
  }
  mNext += literal.size();
  return true;
}

}// namespace glz::detail
