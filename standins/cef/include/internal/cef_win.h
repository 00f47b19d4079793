/*
 * Gives the Windows C handle types their C++ names and wraps the main arguments and the window
 * information. CefWindowInfo takes its zeroing, deep copying and cleanup from CefStructBase
 * through its traits. It adds helpers that fill in the child, popup or windowless fields.
 */
#pragma once

// Windows forms of CEF's main arguments and window information.

#include "include/internal/cef_types_win.h"
#include "include/internal/cef_types_wrappers.h"

typedef cef_window_handle_t CefWindowHandle;
typedef cef_cursor_handle_t CefCursorHandle;
typedef cef_event_handle_t CefEventHandle;

class CefMainArgs : public cef_main_args_t {
 public:
  CefMainArgs() : cef_main_args_t {} {
  }
  CefMainArgs(const cef_main_args_t& r) : cef_main_args_t(r) {
  }
  // Explicit, so an HINSTANCE never converts silently into main arguments.
  explicit CefMainArgs(HINSTANCE hInstance) : cef_main_args_t {hInstance} {
  }
};

struct CefWindowInfoTraits {
  typedef cef_window_info_t struct_type;
  static void init(struct_type*) {
  }
  static void clear(struct_type* s);
  static void set(const struct_type* src, struct_type* target, bool copy);
};

// The defaulted move assignment also deep-copies, because the base declares only copy operations.
class CefWindowInfo : public CefStructBase<CefWindowInfoTraits> {
 public:
  using parent = CefStructBase<CefWindowInfoTraits>;

  CefWindowInfo() = default;
  explicit CefWindowInfo(const cef_window_info_t& r) : parent(r) {
  }
  explicit CefWindowInfo(const CefWindowInfo& r) : parent(r) {
  }
  CefWindowInfo& operator=(const CefWindowInfo&) = default;
  CefWindowInfo& operator=(CefWindowInfo&&) = default;

  // Sets only the style, parent and bounds; the windowless flags stay zero from construction.
  void SetAsChild(CefWindowHandle parent_handle, const CefRect& windowBounds) {
    style = WS_CHILD | WS_CLIPCHILDREN | WS_CLIPSIBLINGS | WS_TABSTOP |
      WS_VISIBLE;
    parent_window = parent_handle;
    bounds = windowBounds;
  }
  // CW_USEDEFAULT bounds leave the position and size to Windows. The last argument true makes
  // window_name a copy of the name.
  void SetAsPopup(CefWindowHandle parent_handle, const CefString& windowName) {
    style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_CLIPSIBLINGS |
      WS_VISIBLE;
    parent_window = parent_handle;
    bounds = {CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT};
    cef_string_set(
      windowName.c_str(), windowName.length(), &window_name, true);
  }
  // Leaves shared_texture_enabled as it was; only the windowless flag, parent and Alloy style
  // change.
  void SetAsWindowless(CefWindowHandle parent_handle) {
    windowless_rendering_enabled = TRUE;
    parent_window = parent_handle;
    runtime_style = CEF_RUNTIME_STYLE_ALLOY;
  }
};
