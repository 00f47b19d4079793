/*
 * Wraps CEF's C structures in C++ types. A traits class gives each structure type its init, clear
 * and set functions, and CefStructBase calls them from its constructors, destructor and
 * assignments. The geometry wrappers derive straight from their C structures, value-initialise
 * them, and add setters, emptiness tests and equality.
 */
#pragma once

// C++ forms of CEF's C structures: geometry classes, and CefStructBase,
// which zero-initialises a structure (setting its size field where it has
// one), frees its strings on destruction and copies them deeply.

#include <cstring>

#include "include/internal/cef_string.h"
#include "include/internal/cef_types.h"

// Each constructor zeroes the C structure and runs traits::init before copying anything, so set
// always writes into a blank target. Copy construction and both assignments go through Set with
// copy true.
template <class traits>
class CefStructBase : public traits::struct_type {
 public:
  typedef typename traits::struct_type struct_type;

  CefStructBase() {
    Init();
  }
  // Lets traits::clear release whatever set stored in the structure; for plain traits this does
  // nothing.
  virtual ~CefStructBase() {
    traits::clear(this);
  }
  CefStructBase(const CefStructBase& r) {
    Init();
    *this = r;
  }
  CefStructBase(const struct_type& r) {
    Init();
    *this = r;
  }

  // Copies `source` into this structure: deeply when `copy` is true,
  // otherwise the strings refer to those of `source`.
  void Set(const struct_type& source, bool copy) {
    traits::set(&source, this, copy);
  }
  CefStructBase& operator=(const CefStructBase& s) {
    // Casts down to the C structure so that both assignment forms share the one deep-copy path.
    return operator=(static_cast<const struct_type&>(s));
  }
  CefStructBase& operator=(const struct_type& s) {
    Set(s, true);
    return *this;
  }

 protected:
  // The memset covers only the C base, not the vtable pointer that the virtual destructor adds.
  // Init runs after it, so a size field that init writes is not wiped.
  void Init() {
    memset(static_cast<struct_type*>(this), 0, sizeof(struct_type));
    traits::init(this);
  }
};

// Traits of plain structures: no size field, no strings.
template <class T>
struct CefPlainStructTraits {
  typedef T struct_type;
  static void init(struct_type*) {
  }
  static void clear(struct_type*) {
  }
  // Copies every field by value; the copy flag changes nothing for a structure without strings.
  static void set(const struct_type* src, struct_type* target, bool) {
    *target = *src;
  }
};

class CefPoint : public cef_point_t {
 public:
  CefPoint() : cef_point_t {} {
  }
  CefPoint(const cef_point_t& r) : cef_point_t(r) {
  }
  CefPoint(int x, int y) : cef_point_t {x, y} {
  }
  // A point is empty only when both coordinates are zero or negative: (0, 5) is not empty, but (0,
  // -3) is.
  bool IsEmpty() const {
    return x <= 0 && y <= 0;
  }
  void Set(int x_val, int y_val) {
    x = x_val;
    y = y_val;
  }
};
inline bool operator==(const CefPoint& a, const CefPoint& b) {
  return a.x == b.x && a.y == b.y;
}

class CefRect : public cef_rect_t {
 public:
  CefRect() : cef_rect_t {} {
  }
  CefRect(const cef_rect_t& r) : cef_rect_t(r) {
  }
  CefRect(int x, int y, int width, int height)
    : cef_rect_t {x, y, width, height} {
  }
  // Empty when either side is zero or negative, so a 10x0 rectangle is empty.
  bool IsEmpty() const {
    return width <= 0 || height <= 0;
  }
  void Set(int x_val, int y_val, int width_val, int height_val) {
    x = x_val;
    y = y_val;
    width = width_val;
    height = height_val;
  }
  // The bounds are half-open. For (0, 0, 10, 10), x from 0 to 9 is inside and x = 10 is not.
  bool Contains(int point_x, int point_y) const {
    return point_x >= x && point_x < x + width && point_y >= y &&
      point_y < y + height;
  }
  bool Contains(const CefPoint& point) const {
    return Contains(point.x, point.y);
  }
};
inline bool operator==(const CefRect& a, const CefRect& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

class CefSize : public cef_size_t {
 public:
  CefSize() : cef_size_t {} {
  }
  CefSize(const cef_size_t& r) : cef_size_t(r) {
  }
  CefSize(int width, int height) : cef_size_t {width, height} {
  }
  bool IsEmpty() const {
    return width <= 0 || height <= 0;
  }
  void Set(int width_val, int height_val) {
    width = width_val;
    height = height_val;
  }
};
inline bool operator==(const CefSize& a, const CefSize& b) {
  return a.width == b.width && a.height == b.height;
}

class CefRange : public cef_range_t {
 public:
  CefRange() : cef_range_t {} {
  }
  CefRange(const cef_range_t& r) : cef_range_t(r) {
  }
  CefRange(uint32_t from, uint32_t to) : cef_range_t {from, to} {
  }
  void Set(uint32_t from_val, uint32_t to_val) {
    from = from_val;
    to = to_val;
  }
};
inline bool operator==(const CefRange& a, const CefRange& b) {
  return a.from == b.from && a.to == b.to;
}

// Screen info, popup features and touch handle state hold no strings, so plain traits copy them
// field by field.
struct CefScreenInfoTraits : CefPlainStructTraits<cef_screen_info_t> {};
using CefScreenInfo = CefStructBase<CefScreenInfoTraits>;

struct CefPopupFeaturesTraits : CefPlainStructTraits<cef_popup_features_t> {};
using CefPopupFeatures = CefStructBase<CefPopupFeaturesTraits>;

struct CefTouchHandleStateTraits
  : CefPlainStructTraits<cef_touch_handle_state_t> {};
using CefTouchHandleState = CefStructBase<CefTouchHandleStateTraits>;

// Wraps the paint information without CefStructBase. The default constructor value-initialises it,
// so every field, flags included, starts at zero.
class CefAcceleratedPaintInfo : public cef_accelerated_paint_info_t {
 public:
  CefAcceleratedPaintInfo() : cef_accelerated_paint_info_t {} {
  }
  CefAcceleratedPaintInfo(const cef_accelerated_paint_info_t& r)
    : cef_accelerated_paint_info_t(r) {
  }
};

// The settings structure records its own size, which init writes after Init's memset has zeroed
// it.
struct CefSettingsTraits {
  typedef cef_settings_t struct_type;
  static void init(struct_type* s) {
    s->size = sizeof(struct_type);
  }
  static void clear(struct_type* s);
  static void set(const struct_type* src, struct_type* target, bool copy);
};
using CefSettings = CefStructBase<CefSettingsTraits>;

// Like the settings, browser settings get their size field filled in after zeroing.
struct CefBrowserSettingsTraits {
  typedef cef_browser_settings_t struct_type;
  static void init(struct_type* s) {
    s->size = sizeof(struct_type);
  }
  static void clear(struct_type* s);
  static void set(const struct_type* src, struct_type* target, bool copy);
};
using CefBrowserSettings = CefStructBase<CefBrowserSettingsTraits>;

// URL parts have no size field, so init leaves the zeroed structure as it is.
struct CefURLPartsTraits {
  typedef cef_urlparts_t struct_type;
  static void init(struct_type*) {
  }
  static void clear(struct_type* s);
  static void set(const struct_type* src, struct_type* target, bool copy);
};
using CefURLParts = CefStructBase<CefURLPartsTraits>;
