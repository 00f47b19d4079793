#pragma once

// Writes values whose records and enumerations glz::meta describes as JSON:
// members in declared order, absent optionals left out with their keys.
// Minified by default; with opts::prettify, one member or array element per
// line, indentation_width spaces per level, line feeds between lines and none
// after the root's closing bracket.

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
#include "glaze/core/opts.hpp"
#include "glaze/file/file_ops.hpp"
#include "glaze/util/expected.hpp"

namespace glz {

namespace detail {

class JsonWriter {
 public:
  JsonWriter(std::string& out, const opts& options)
    : mOut(out), mPrettify(options.prettify), mIndentationWidth(options.indentation_width) {
  }

  template <class T>
  void Write(const T& value) {
    WriteValue(value);
  }

 private:
  // The shortest digits that read back as the same float, in plain
  // notation for decimal exponents -5 to 9 and in E notation otherwise
  // (1.0E9, 2.5E-7). Infinities and NaN are written as null.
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
    mOut += mPrettify ? "\": " : "\":";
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
    if (mPrettify) {
      mOut += '\n';
      mOut.append(mDepth * mIndentationWidth, ' ');
    }
  }

  std::string& mOut;
  const bool mPrettify;
  const size_t mIndentationWidth;
  size_t mDepth {0};
};

// Replaces the content of buffer, keeping its capacity. Writing into a
// string cannot fail.
template <class T>
void WriteJson(const T& value, std::string& buffer, const opts& options) {
  buffer.clear();
  JsonWriter {buffer, options}.Write(value);
}

}// namespace detail

// With options: glz::write<glz::opts {.prettify = true}>(value).
template <auto Opts, class T>
[[nodiscard]] error_ctx write(const T& value, std::string& buffer) {
  detail::WriteJson(value, buffer, Opts);
  return {};
}

template <auto Opts, class T>
[[nodiscard]] expected<std::string, error_ctx> write(const T& value) {
  std::string buffer;
  detail::WriteJson(value, buffer, Opts);
  return buffer;
}

// Minified JSON; these take no options.
template <class T>
[[nodiscard]] error_ctx write_json(const T& value, std::string& buffer) {
  return write<opts {}>(value, buffer);
}

template <class T>
[[nodiscard]] expected<std::string, error_ctx> write_json(const T& value) {
  return write<opts {}>(value);
}

// Writes the text into buffer, then buffer to the file in text mode.
template <auto Opts = opts {}, class T>
[[nodiscard]] error_ctx write_file_json(const T& value, std::string_view path, std::string& buffer) {
  detail::WriteJson(value, buffer, Opts);
  return {buffer_to_file(buffer, path)};
}

}// namespace glz
