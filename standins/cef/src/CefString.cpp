// CEF's C string functions. On Windows wchar_t is UTF-16, so wide and
// UTF-16 strings share their code units.

#include <windows.h>

#include <cstring>
#include <cwchar>
#include <new>

#include "include/internal/cef_string_types.h"

namespace {

// The dtor stored with copies made by new[] below, so the matching delete[] frees them.
template <class Char>
void FreeString(Char* str) {
  delete[] str;
}

// Sets `output` from src (src_len code units), copying into a buffer that
// `output` then owns, or referring to src.
template <class Struct, class Char>
int SetString(const Char* src, size_t src_len, Struct* output, int copy) {
  // With copy set, src_len code units plus a terminator are copied into a buffer that output then
  // owns; without it, output points at src with no dtor, so src must outlive it. A null or empty
  // src leaves output empty and returns 1; a failed allocation returns 0 and leaves output
  // unchanged.
  Char* str = nullptr;
  void (*dtor)(Char*) = nullptr;
  if (src && src_len > 0) {
    if (copy) {
      str = new (std::nothrow) Char[src_len + 1];
      if (!str) {
        return 0;
      }
      std::memcpy(str, src, src_len * sizeof(Char));
      str[src_len] = 0;
      dtor = &FreeString<Char>;
    } else {
      str = const_cast<Char*>(src);
    }
  } else {
    src_len = 0;
  }
  // Freed only now: `src` may be the old contents.
  if (output->dtor && output->str) {
    output->dtor(output->str);
  }
  output->str = str;
  output->length = src_len;
  output->dtor = dtor;
  return 1;
}

template <class Struct>
void ClearString(Struct* str) {
  // A null pointer is ignored; otherwise the old contents are freed only when they have a dtor,
  // and the struct is then reset to empty.
  if (!str) {
    return;
  }
  if (str->dtor && str->str) {
    str->dtor(str->str);
  }
  str->str = nullptr;
  str->length = 0;
  str->dtor = nullptr;
}

}// namespace

extern "C" {

int cef_string_wide_set(
  const wchar_t* src, size_t src_len, cef_string_wide_t* output, int copy) {
  return SetString(src, src_len, output, copy);
}

int cef_string_utf8_set(
  const char* src, size_t src_len, cef_string_utf8_t* output, int copy) {
  return SetString(src, src_len, output, copy);
}

int cef_string_utf16_set(
  const char16_t* src, size_t src_len, cef_string_utf16_t* output, int copy) {
  return SetString(src, src_len, output, copy);
}

void cef_string_wide_clear(cef_string_wide_t* str) {
  ClearString(str);
}

void cef_string_utf8_clear(cef_string_utf8_t* str) {
  ClearString(str);
}

void cef_string_utf16_clear(cef_string_utf16_t* str) {
  ClearString(str);
}

int cef_string_utf16_cmp(
  const cef_string_utf16_t* str1, const cef_string_utf16_t* str2) {
  // Compares one code unit at a time; when one string is a prefix of the other, the shorter sorts
  // first, so "ab" against "abc" gives -1.
  const size_t length = str1->length < str2->length ? str1->length : str2->length;
  for (size_t i = 0; i < length; ++i) {
    if (str1->str[i] != str2->str[i]) {
      return str1->str[i] < str2->str[i] ? -1 : 1;
    }
  }
  if (str1->length == str2->length) {
    return 0;
  }
  return str1->length < str2->length ? -1 : 1;
}

int cef_string_wide_to_utf16(
  const wchar_t* src, size_t src_len, cef_string_utf16_t* output) {
  // Both directions always copy, since the code units are the same and only the pointer type
  // changes.
  return cef_string_utf16_set(
    reinterpret_cast<const char16_t*>(src), src_len, output, true);
}

int cef_string_utf16_to_wide(
  const char16_t* src, size_t src_len, cef_string_wide_t* output) {
  return cef_string_wide_set(
    reinterpret_cast<const wchar_t*>(src), src_len, output, true);
}

int cef_string_utf8_to_utf16(
  const char* src, size_t src_len, cef_string_utf16_t* output) {
  cef_string_utf16_clear(output);
  if (!src || src_len == 0) {
    return 1;
  }
  // The first call only counts UTF-16 units; the buffer gets one more for the terminator, and the
  // second call fills it. Output is cleared first, so its old contents are freed even when src is
  // empty.
  const int length = MultiByteToWideChar(
    CP_UTF8, 0, src, static_cast<int>(src_len), nullptr, 0);
  auto* buffer = new char16_t[length + 1];
  MultiByteToWideChar(
    CP_UTF8,
    0,
    src,
    static_cast<int>(src_len),
    reinterpret_cast<wchar_t*>(buffer),
    length);
  buffer[length] = 0;
  output->str = buffer;
  output->length = static_cast<size_t>(length);
  output->dtor = &FreeString<char16_t>;
  // Invalid input converts with replacement characters; say so.
  return MultiByteToWideChar(
           CP_UTF8,
           MB_ERR_INVALID_CHARS,
           src,
           static_cast<int>(src_len),
           nullptr,
           0) > 0;
}

int cef_string_utf16_to_utf8(
  const char16_t* src, size_t src_len, cef_string_utf8_t* output) {
  cef_string_utf8_clear(output);
  if (!src || src_len == 0) {
    return 1;
  }
  const auto* wide = reinterpret_cast<const wchar_t*>(src);
  // The same two passes run in the other direction: size, then fill, then a check with
  // WC_ERR_INVALID_CHARS whose result becomes the return value, which is 0 for unpaired surrogates
  // while output keeps the converted text.
  const int length = WideCharToMultiByte(
    CP_UTF8, 0, wide, static_cast<int>(src_len), nullptr, 0, nullptr, nullptr);
  auto* buffer = new char[length + 1];
  WideCharToMultiByte(
    CP_UTF8,
    0,
    wide,
    static_cast<int>(src_len),
    buffer,
    length,
    nullptr,
    nullptr);
  buffer[length] = 0;
  output->str = buffer;
  output->length = static_cast<size_t>(length);
  output->dtor = &FreeString<char>;
  return WideCharToMultiByte(
           CP_UTF8,
           WC_ERR_INVALID_CHARS,
           wide,
           static_cast<int>(src_len),
           nullptr,
           0,
           nullptr,
           nullptr) > 0;
}

int cef_string_ascii_to_utf16(
  const char* src, size_t src_len, cef_string_utf16_t* output) {
  cef_string_utf16_clear(output);
  if (!src || src_len == 0) {
    return 1;
  }
  // Each byte becomes the code unit of the same value, so byte 0x41 gives 'A' and 0xE9 gives
  // U+00E9; nothing is checked, and 1 is always returned.
  auto* buffer = new char16_t[src_len + 1];
  for (size_t i = 0; i < src_len; ++i) {
    buffer[i] = static_cast<unsigned char>(src[i]);
  }
  buffer[src_len] = 0;
  output->str = buffer;
  output->length = src_len;
  output->dtor = &FreeString<char16_t>;
  return 1;
}

cef_string_userfree_utf16_t cef_string_userfree_utf16_alloc(void) {
  // The struct starts empty; free clears its contents before deleting it, so callers pair alloc
  // with free.
  return new cef_string_utf16_t {};
}

void cef_string_userfree_utf16_free(cef_string_userfree_utf16_t str) {
  cef_string_utf16_clear(str);
  delete str;
}

}// extern "C"
