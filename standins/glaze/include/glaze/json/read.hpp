#pragma once

// Reads JSON text into values whose records and enumerations glz::meta
// describes. The accepted text is strict: only the keys a record declares,
// no comments, no trailing commas, no byte-order mark. Values are read over
// what the record already holds, so a missing member keeps its value and a
// member given twice is read twice. The first broken rule stops the read.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "glaze/core/context.hpp"
#include "glaze/core/meta.hpp"
#include "glaze/file/file_ops.hpp"

namespace glz {

namespace detail {

class JsonReader {
 public:
  explicit JsonReader(std::string_view text)
    : mNext(text.data()), mEnd(text.data() + text.size()) {
  }

  // Reads the root value; whatever follows it is ignored. False when the
  // text breaks a rule; the value is then partly read.
  template <class T>
  bool Read(T& value) {
    SkipWhitespace();
    return ReadValue(value);
  }

 private:
  // Each ReadValue starts on the value's first byte and stops right after
  // the value.
  bool ReadValue(bool& value);
  bool ReadValue(float& value);
  bool ReadValue(uint32_t& value);
  bool ReadValue(std::string& value);

  template <EnumType T>
  bool ReadValue(T& value) {
    std::string_view name;
    if (!ReadRawString(name)) {
      return false;
    }
    for (const auto& enumerator: meta<T>::value.enumerators) {
      if (enumerator.name == name) {
        value = enumerator.value;
        return true;
      }
    }
    return false;
  }

  // Null makes the value absent; anything else is read into the present
  // value, which starts from its defaults when it was absent.
  template <class T>
  bool ReadValue(std::optional<T>& value) {
    if (ConsumeLiteral("null")) {
      value.reset();
      return true;
    }
    if (!value) {
      value.emplace();
    }
    return ReadValue(*value);
  }

  // Fills the elements from the first; the others keep their values.
  template <class T, size_t N>
  bool ReadValue(std::array<T, N>& value) {
    if (!Consume('[')) {
      return false;
    }
    SkipWhitespace();
    if (Consume(']')) {
      return true;
    }
    for (size_t i = 0; i < N; ++i) {
      if (!ReadValue(value[i])) {
        return false;
      }
      SkipWhitespace();
      if (Consume(']')) {
        return true;
      }
      if (!Consume(',')) {
        return false;
      }
      SkipWhitespace();
    }
    return false;
  }

  // Reads over the existing elements by position, so that a list given
  // twice updates the first one's entries; new entries start from their
  // defaults, and entries past the end of the text's list are dropped.
  template <class T>
  bool ReadValue(std::vector<T>& value) {
    if (!Consume('[')) {
      return false;
    }
    SkipWhitespace();
    size_t count = 0;
    if (!Consume(']')) {
      while (true) {
        if (count == value.size()) {
          value.emplace_back();
        }
        if (!ReadValue(value[count])) {
          return false;
        }
        ++count;
        SkipWhitespace();
        if (Consume(']')) {
          break;
        }
        if (!Consume(',')) {
          return false;
        }
        SkipWhitespace();
      }
    }
    value.erase(value.begin() + static_cast<ptrdiff_t>(count), value.end());
    return true;
  }

  template <RecordType T>
  bool ReadValue(T& record) {
    if (!Consume('{')) {
      return false;
    }
    SkipWhitespace();
    if (Consume('}')) {
      return true;
    }
    while (true) {
      std::string_view key;
      if (!ReadRawString(key)) {
        return false;
      }
      SkipWhitespace();
      if (!Consume(':')) {
        return false;
      }
      SkipWhitespace();
      if (!ReadMember(record, key)) {
        return false;
      }
      SkipWhitespace();
      if (Consume('}')) {
        return true;
      }
      if (!Consume(',')) {
        return false;
      }
      SkipWhitespace();
    }
  }

  // False for a key that names no member of the record.
  template <RecordType T>
  bool ReadMember(T& record, std::string_view key) {
    return std::apply(
      [&](const auto&... member) {
        bool read = false;
        const bool found
          = ((member.key == key && (read = ReadValue(record.*member.pointer), true))
             || ...);
        return found && read;
      },
      meta<T>::value.members);
  }

  // A string without escapes, as keys and enumerator names are written.
  bool ReadRawString(std::string_view& value);
  bool ReadCodePoint(uint32_t& codePoint);
  bool ReadHex4(uint32_t& value);
  bool ConsumeLiteral(std::string_view literal);

  bool Consume(char c) {
    if (mNext != mEnd && *mNext == c) {
      ++mNext;
      return true;
    }
    return false;
  }

  void SkipWhitespace() {
    while (mNext != mEnd
           && (*mNext == ' ' || *mNext == '\t' || *mNext == '\n' || *mNext == '\r')) {
      ++mNext;
    }
  }

  const char* mNext;
  const char* mEnd;
};

}// namespace detail

// Reads the text over what value already holds: no_read_input for an empty
// text, syntax_error for one that breaks a rule (value is then partly read).
template <class T>
[[nodiscard]] error_ctx read_json(T& value, std::string_view buffer) {
  if (buffer.empty()) {
    return {error_code::no_read_input};
  }
  return {detail::JsonReader {buffer}.Read(value) ? error_code::none : error_code::syntax_error};
}

// Reads the whole file into buffer, then value from it; an empty file gives
// no_read_input.
template <class T>
[[nodiscard]] error_ctx read_file_json(T& value, std::string_view path, std::string& buffer) {
  if (const auto ec = file_to_buffer(buffer, path); ec != error_code::none) {
    return {ec};
  }
  return read_json(value, buffer);
}

}// namespace glz
