#pragma once

// Writes values whose records and enumerations glz::meta describes as
// indented JSON: members in declared order, one member or array element per
// line, 3 spaces per level, line feeds between lines and none after the
// root's closing brace. Absent optionals are left out with their keys.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "glaze/core/context.hpp"
#include "glaze/core/meta.hpp"
#include "glaze/file/file_ops.hpp"

namespace glz {

namespace detail {

class JsonWriter {
 public:
  explicit JsonWriter(std::string& out) : mOut(out) {
  }

  template <class T>
  void Write(const T& value) {
    WriteValue(value);
  }

 private:
  // The shortest digits that read back as the same float, in plain
  // notation for decimal exponents -5 to 9 and in E notation otherwise
  // (1.0E9, 2.5E-7). Infinities are written as the largest finite float of
  // their sign and NaN as 0, so that the text always reads back.
  static void AppendFloat(std::string& out, float value);
  // In double quotes, with the quote, the backslash and control characters
  // escaped; every other byte unchanged.
  static void AppendString(std::string& out, std::string_view value);

  void WriteValue(bool value) {
    mOut += value ? "true" : "false";
  }
  void WriteValue(float value) {
    AppendFloat(mOut, value);
  }
  void WriteValue(uint32_t value);
  void WriteValue(const std::string& value) {
    AppendString(mOut, value);
  }

  template <EnumType T>
  void WriteValue(T value) {
    for (const auto& enumerator: meta<T>::value.enumerators) {
      if (enumerator.value == value) {
        AppendString(mOut, enumerator.name);
        return;
      }
    }
  }

  template <class T, size_t N>
  void WriteValue(const std::array<T, N>& value) {
    WriteElements(value.begin(), value.end());
  }

  template <class T>
  void WriteValue(const std::vector<T>& value) {
    WriteElements(value.begin(), value.end());
  }

  template <RecordType T>
  void WriteValue(const T& record) {
    mOut += '{';
    ++mDepth;
    bool first = true;
    std::apply(
      [&](const auto&... member) {
        (WriteMember(member.key, record.*member.pointer, first), ...);
      },
      meta<T>::value.members);
    --mDepth;
    if (!first) {
      NewLine();
    }
    mOut += '}';
  }

  template <class T>
  void WriteMember(std::string_view key, const T& value, bool& first) {
    if (!first) {
      mOut += ',';
    }
    first = false;
    NewLine();
    mOut += '"';
    mOut += key;
    mOut += "\": ";
    WriteValue(value);
  }

  template <class T>
  void WriteMember(std::string_view key, const std::optional<T>& value, bool& first) {
    if (value) {
      WriteMember(key, *value, first);
    }
  }

  template <class Iterator>
  void WriteElements(Iterator begin, Iterator end) {
    if (begin == end) {
      mOut += "[]";
      return;
    }
    mOut += '[';
    ++mDepth;
    for (auto it = begin; it != end; ++it) {
      if (it != begin) {
        mOut += ',';
      }
      NewLine();
      WriteValue(*it);
    }
    --mDepth;
    NewLine();
    mOut += ']';
  }

  void NewLine() {
    mOut += '\n';
    mOut.append(mDepth * 3, ' ');
  }

  std::string& mOut;
  size_t mDepth {0};
};

}// namespace detail

// Replaces the content of buffer, keeping its capacity.
template <class T>
void write_json(const T& value, std::string& buffer) {
  buffer.clear();
  detail::JsonWriter {buffer}.Write(value);
}

template <class T>
[[nodiscard]] std::string write_json(const T& value) {
  std::string buffer;
  write_json(value, buffer);
  return buffer;
}

// Writes the text into buffer, then buffer to the file in text mode.
template <class T>
[[nodiscard]] error_code write_file_json(const T& value, std::string_view path, std::string& buffer) {
  write_json(value, buffer);
  return buffer_to_file(buffer, path);
}

}// namespace glz
