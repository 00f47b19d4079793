/*
 * Wraps CEF's UTF-16 C string structure in a C++ class: a traits struct routes each low-level step
 * to its C function, and CefStringBase keeps a pointer to one structure plus a flag saying whether
 * it owns it. Text from std::string, std::wstring or char16_t goes in through FromString,
 * FromWString or FromString16, which allocate the structure on first use and turn empty input into
 * clear(). An owning object deletes its structure when destroyed, while an attached one only drops
 * the pointer. Attach, Detach and AttachToUserFree hand over a structure by copying its fields,
 * not its text.
 */
#pragma once

// CefStringBase: a C++ owner or view of a CEF C string structure, with the
// shape of CEF's wrapper. Only the UTF-16 form (CefString) is provided.

#include <cstring>
#include <cwchar>
#include <string>

#include "include/internal/cef_string_types.h"

// CefStringBase calls these static functions for every C-level step, so the template never names a
// C function itself; each conversion returns true only when the C function returned nonzero.
struct CefStringTraitsUTF16 {
  typedef char16_t char_type;
  typedef cef_string_utf16_t struct_type;
  typedef cef_string_userfree_utf16_t userfree_struct_type;

  static void clear(struct_type* s) {
    cef_string_utf16_clear(s);
  }
  static int set(const char_type* src, size_t src_size, struct_type* output, int copy) {
    return cef_string_utf16_set(src, src_size, output, copy);
  }
  static int compare(const struct_type* s1, const struct_type* s2) {
    return cef_string_utf16_cmp(s1, s2);
  }
  static userfree_struct_type userfree_alloc() {
    return cef_string_userfree_utf16_alloc();
  }
  static void userfree_free(userfree_struct_type ufs) {
    cef_string_userfree_utf16_free(ufs);
  }

  static bool from_ascii(const char* str, size_t len, struct_type* s) {
    return cef_string_ascii_to_utf16(str, len, s) != 0;
  }
  // Converts into a zeroed temporary UTF-8 structure, copies its bytes out, then clears the
  // temporary so its buffer is released; a conversion that yields nothing gives an empty
  // std::string.
  static std::string to_string(const struct_type* s) {
    cef_string_utf8_t cstr {};
    cef_string_utf16_to_utf8(s->str, s->length, &cstr);
    std::string str;
    if (cstr.length > 0) {
      str = std::string(cstr.str, cstr.length);
    }
    cef_string_utf8_clear(&cstr);
    return str;
  }
  static bool from_string(const std::string& str, struct_type* s) {
    return cef_string_utf8_to_utf16(str.c_str(), str.length(), s) != 0;
  }
  static bool from_string(const char* data, size_t length, struct_type* s) {
    return cef_string_utf8_to_utf16(data, length, s) != 0;
  }
  static std::wstring to_wstring(const struct_type* s) {
    cef_string_wide_t cstr {};
    cef_string_utf16_to_wide(s->str, s->length, &cstr);
    std::wstring str;
    if (cstr.length > 0) {
      str = std::wstring(cstr.str, cstr.length);
    }
    cef_string_wide_clear(&cstr);
    return str;
  }
  static bool from_wstring(const std::wstring& str, struct_type* s) {
    return cef_string_wide_to_utf16(str.c_str(), str.length(), s) != 0;
  }
  static bool from_wstring(const wchar_t* data, size_t length, struct_type* s) {
    return cef_string_wide_to_utf16(data, length, s) != 0;
  }
  static std::u16string to_string16(const struct_type* s) {
    // A null str falls back to an empty literal, so a structure with no buffer never makes
    // std::u16string read a null pointer.
    return std::u16string(s->str ? s->str : u"", s->length);
  }
  static bool from_string16(const std::u16string& str, struct_type* s) {
    // Always copies (copy = true), so the structure owns its text after the std::u16string is
    // gone.
    return cef_string_utf16_set(str.c_str(), str.length(), s, true) != 0;
  }
  static bool from_string16(const char16_t* data, size_t length, struct_type* s) {
    return cef_string_utf16_set(data, length, s, true) != 0;
  }
};

// Either owns its C structure or is attached to one that someone else owns
// (such as a string field of a settings structure).
template <class traits>
class CefStringBase {
 public:
  typedef typename traits::char_type char_type;
  typedef typename traits::struct_type struct_type;
  typedef typename traits::userfree_struct_type userfree_struct_type;

  // Starts with no structure: c_str() is nullptr and length() is 0, and nothing is allocated until
  // text is set.
  CefStringBase() = default;
  // Copies the text into a new owned structure even when `str` is only attached, so the two
  // objects never share a buffer.
  CefStringBase(const CefStringBase& str) {
    FromString(str.c_str(), str.length(), true);
  }
  CefStringBase(const std::string& src) {
    FromString(src);
  }
  // A length of 0 means "measure with strlen"; a null pointer leaves the object with no structure
  // at all.
  CefStringBase(const char* src, size_t length = 0) {
    if (src) {
      FromString(src, length);
    }
  }
  CefStringBase(const std::wstring& src) {
    FromWString(src);
  }
  CefStringBase(const wchar_t* src, size_t length = 0) {
    if (src) {
      FromWString(src, length);
    }
  }
  CefStringBase(const std::u16string& src) {
    FromString16(src);
  }
  CefStringBase(const char16_t* src, size_t length = 0) {
    if (src) {
      FromString16(src, length);
    }
  }
  // With copy = false the new object refers to `src` without owning it.
  CefStringBase(const char_type* src, size_t src_len, bool copy) {
    // Null or zero-length input leaves the object with no structure, so `copy` has no effect then.
    if (src && src_len > 0) {
      FromString(src, src_len, copy);
    }
  }
  // Attaches to `src` without owning it: changes go into `src`.
  CefStringBase(const struct_type* src)
    : mString(const_cast<struct_type*>(src)), mOwner(false) {
  }
  // Frees the structure only when owned; an attached structure keeps its text for its owner.
  virtual ~CefStringBase() {
    ClearAndFree();
  }

  const char_type* c_str() const {
    return (mString ? mString->str : nullptr);
  }
  size_t length() const {
    return (mString ? mString->length : 0);
  }
  size_t size() const {
    return length();
  }
  bool empty() const {
    return (mString == nullptr || mString->length == 0);
  }
  // Empty sorts before any non-empty text, and two empty strings are equal whether or not a
  // structure exists; only two non-empty strings reach the C comparison. Example: "" against "a"
  // gives -1 without calling it.
  int compare(const CefStringBase& str) const {
    if (empty() && str.empty()) {
      return 0;
    }
    if (empty()) {
      return -1;
    }
    if (str.empty()) {
      return 1;
    }
    return traits::compare(mString, str.GetStruct());
  }
  // Empties the text but keeps the structure and the ownership flag; on an attached object this
  // empties the owner's field.
  void clear() {
    if (mString) {
      traits::clear(mString);
    }
  }
  // Exchanges pointers and ownership flags only, so no text is copied and an attached side stays
  // attached after the swap.
  void swap(CefStringBase& str) {
    struct_type* tmp_string = mString;
    bool tmp_owner = mOwner;
    mString = str.mString;
    mOwner = str.mOwner;
    str.mString = tmp_string;
    str.mOwner = tmp_owner;
  }

  bool IsOwner() const {
    return mOwner;
  }
  const struct_type* GetStruct() const {
    return mString;
  }
  // Allocates an owned, zeroed structure on first use, so callers that need an output parameter
  // always get a non-null target.
  struct_type* GetWritableStruct() {
    AllocIfNeeded();
    return mString;
  }
  // Owned structures are cleared and deleted, while attached ones are only forgotten; either way
  // the object ends empty and non-owning, ready for reuse.
  void ClearAndFree() {
    if (!mString) {
      return;
    }
    if (mOwner) {
      clear();
      delete mString;
    }
    mString = nullptr;
    mOwner = false;
  }
  // Releases what was held first, so a previous owned structure is not leaked; with owner = true,
  // `str` will later be cleared and freed with delete.
  void Attach(struct_type* str, bool owner) {
    ClearAndFree();
    mString = str;
    mOwner = owner;
  }
  // Takes over the contents of a user-free structure and frees it.
  void AttachToUserFree(userfree_struct_type str) {
    ClearAndFree();
    if (!str) {
      return;
    }
    // After ClearAndFree the pointer is null, so this always allocates a fresh owned structure.
    // The fields, dtor included, move over by memcpy, and the source is zeroed before it is freed.
    AllocIfNeeded();
    mOwner = true;
    memcpy(mString, str, sizeof(struct_type));
    memset(str, 0, sizeof(struct_type));
    traits::userfree_free(str);
  }
  void Detach(struct_type* str) {
    if (!mString) {
      memset(str, 0, sizeof(struct_type));
      return;
    }
    memcpy(str, mString, sizeof(struct_type));
    delete mString;
    mString = nullptr;
    mOwner = false;
  }
  // Empty text returns nullptr rather than an allocated empty structure. An owned structure moves
  // into the new one, while an attached one has its text copied and its owner left untouched.
  userfree_struct_type DetachToUserFree() {
    if (empty()) {
      return nullptr;
    }
    userfree_struct_type str = traits::userfree_alloc();
    if (mOwner) {
      memcpy(str, mString, sizeof(struct_type));
      delete mString;
      mString = nullptr;
      mOwner = false;
    } else {
      traits::set(mString->str, mString->length, str, true);
    }
    return str;
  }

  // Null or zero-length input clears the text rather than freeing the structure, so an attached
  // object empties its owner's field; returns false only when the C setter rejects the input.
  bool FromString(const char_type* src, size_t src_len, bool copy) {
    if (src == nullptr || src_len == 0) {
      clear();
      return true;
    }
    AllocIfNeeded();
    return traits::set(src, src_len, mString, copy) != 0;
  }
  bool FromASCII(const char* str) {
    size_t len = str ? strlen(str) : 0;
    if (len == 0) {
      clear();
      return true;
    }
    AllocIfNeeded();
    return traits::from_ascii(str, len, mString);
  }

  std::string ToString() const {
    if (empty()) {
      return std::string();
    }
    return traits::to_string(mString);
  }
  bool FromString(const std::string& str) {
    if (str.empty()) {
      clear();
      return true;
    }
    AllocIfNeeded();
    return traits::from_string(str, mString);
  }
  // A length of 0 means the text is zero-terminated and measured with strlen: FromString("abc")
  // converts 3 bytes, while FromString("abc", 2) converts "ab".
  bool FromString(const char* str, size_t length = 0) {
    if (str && length == 0) {
      length = strlen(str);
    }
    if (!str || length == 0) {
      clear();
      return true;
    }
    AllocIfNeeded();
    return traits::from_string(str, length, mString);
  }

  std::wstring ToWString() const {
    if (empty()) {
      return std::wstring();
    }
    return traits::to_wstring(mString);
  }
  bool FromWString(const std::wstring& str) {
    if (str.empty()) {
      clear();
      return true;
    }
    AllocIfNeeded();
    return traits::from_wstring(str, mString);
  }
  bool FromWString(const wchar_t* str, size_t length = 0) {
    if (str && length == 0) {
      length = wcslen(str);
    }
    if (!str || length == 0) {
      clear();
      return true;
    }
    AllocIfNeeded();
    return traits::from_wstring(str, length, mString);
  }

  std::u16string ToString16() const {
    if (empty()) {
      return std::u16string();
    }
    return traits::to_string16(mString);
  }
  bool FromString16(const std::u16string& str) {
    if (str.empty()) {
      clear();
      return true;
    }
    AllocIfNeeded();
    return traits::from_string16(str, mString);
  }
  // Follows the same rules, measuring zero-terminated char16_t text with std::char_traits.
  bool FromString16(const char16_t* str, size_t length = 0) {
    if (str && length == 0) {
      length = std::char_traits<char16_t>::length(str);
    }
    if (!str || length == 0) {
      clear();
      return true;
    }
    AllocIfNeeded();
    return traits::from_string16(str, length, mString);
  }

  // Each comparison operator goes through compare, so a missing structure and empty text compare
  // equal.
  bool operator<(const CefStringBase& str) const {
    return (compare(str) < 0);
  }
  bool operator<=(const CefStringBase& str) const {
    return (compare(str) <= 0);
  }
  bool operator>(const CefStringBase& str) const {
    return (compare(str) > 0);
  }
  bool operator>=(const CefStringBase& str) const {
    return (compare(str) >= 0);
  }
  bool operator==(const CefStringBase& str) const {
    return (compare(str) == 0);
  }
  bool operator!=(const CefStringBase& str) const {
    return (compare(str) != 0);
  }
  // The self check keeps FromString from reading a buffer that it frees while setting. Assignment
  // writes into the existing structure, so an attached object changes its owner's field and stays
  // non-owning.
  CefStringBase& operator=(const CefStringBase& str) {
    if (this != &str) {
      FromString(str.c_str(), str.length(), true);
    }
    return *this;
  }
  operator std::string() const {
    return ToString();
  }
  CefStringBase& operator=(const std::string& str) {
    FromString(str);
    return *this;
  }
  CefStringBase& operator=(const char* str) {
    FromString(str);
    return *this;
  }
  operator std::wstring() const {
    return ToWString();
  }
  CefStringBase& operator=(const std::wstring& str) {
    FromWString(str);
    return *this;
  }
  CefStringBase& operator=(const wchar_t* str) {
    FromWString(str);
    return *this;
  }
  operator std::u16string() const {
    return ToString16();
  }
  CefStringBase& operator=(const std::u16string& str) {
    FromString16(str);
    return *this;
  }
  CefStringBase& operator=(const char16_t* str) {
    FromString16(str);
    return *this;
  }

 private:
  // Each path that allocates runs through here: a new structure is zeroed (null str, null dtor)
  // and marked owned.
  void AllocIfNeeded() {
    if (mString == nullptr) {
      mString = new struct_type;
      memset(mString, 0, sizeof(struct_type));
      mOwner = true;
    }
  }

  // Stays null until text is first set or a structure is attached.
  struct_type* mString = nullptr;
  // True when this object must clear and delete mString itself.
  bool mOwner = false;
};

typedef CefStringBase<CefStringTraitsUTF16> CefStringUTF16;
