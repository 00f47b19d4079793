/*
 * Maps the generic cef_string_t type and cef_string_* names onto their UTF-16 forms with typedefs
 * and macros, so code written against the generic names calls the UTF-16 functions; C++ code also
 * gets CefString as the UTF-16 wrapper.
 */
#pragma once

// CEF's strings are UTF-16 on every platform.

#include "include/internal/cef_string_types.h"

#define CEF_STRING_TYPE_UTF16 1

typedef char16_t cef_char_t;
typedef cef_string_utf16_t cef_string_t;
typedef cef_string_userfree_utf16_t cef_string_userfree_t;

#define cef_string_set cef_string_utf16_set
#define cef_string_clear cef_string_utf16_clear
#define cef_string_cmp cef_string_utf16_cmp
#define cef_string_userfree_alloc cef_string_userfree_utf16_alloc
#define cef_string_userfree_free cef_string_userfree_utf16_free

#ifdef __cplusplus
#include "include/internal/cef_string_wrappers.h"
typedef CefStringUTF16 CefString;
#endif
