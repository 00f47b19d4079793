// Freeing and copying the strings of CEF's settings structures.

#include <span>
#include <type_traits>

#include "include/internal/cef_types_wrappers.h"
#include "include/internal/cef_win.h"

namespace {

// A pointer to one cef_string_t member of Struct, so a single list of such pointers can visit
// every string field.
template <class Struct>
using StringField = cef_string_t Struct::*;

// type_identity_t keeps the span out of deduction: Struct comes from s alone, and a plain array
// such as kSettingsStrings then converts to the span.
template <class Struct>
void ClearStrings(Struct* s, std::type_identity_t<std::span<const StringField<Struct>>> fields) {
  for (auto field : fields) {
    cef_string_clear(&(s->*field));
  }
}

// Copies every field, then gives `target` its own copies of the strings
// (or references to those of `src` when `copy` is false).
template <class Struct>
void SetStruct(
  const Struct* src,
  Struct* target,
  bool copy,
  std::type_identity_t<std::span<const StringField<Struct>>> fields) {
  // Copying a struct onto itself must stop here, because clearing target first would free the very
  // strings about to be copied.
  if (src == target) {
    return;
  }
  // Target's old strings are cleared before the shallow copy overwrites their pointers, which
  // would otherwise be lost.
  ClearStrings(target, fields);
  *target = *src;
  for (auto field : fields) {
    // After the shallow copy, target's field still holds src's pointer and release function.
    // Zeroing it keeps cef_string_set from acting on src's string.
    target->*field = {};
    cef_string_set((src->*field).str, (src->*field).length, &(target->*field), copy);
  }
}

// Each list must name every cef_string_t member of its struct; a member left out is only
// shallow-copied by set and never cleared by clear.
constexpr StringField<cef_settings_t> kSettingsStrings[] {
  &cef_settings_t::browser_subprocess_path,
  &cef_settings_t::framework_dir_path,
  &cef_settings_t::main_bundle_path,
  &cef_settings_t::cache_path,
  &cef_settings_t::root_cache_path,
  &cef_settings_t::user_agent,
  &cef_settings_t::user_agent_product,
  &cef_settings_t::locale,
  &cef_settings_t::log_file,
  &cef_settings_t::javascript_flags,
  &cef_settings_t::resources_dir_path,
  &cef_settings_t::locales_dir_path,
  &cef_settings_t::accept_language_list,
  &cef_settings_t::cookieable_schemes_list,
  &cef_settings_t::chrome_policy_id,
};

constexpr StringField<cef_browser_settings_t> kBrowserSettingsStrings[] {
    &cef_browser_settings_t::standard_font_family,
    &cef_browser_settings_t::fixed_font_family,
    &cef_browser_settings_t::serif_font_family,
    &cef_browser_settings_t::sans_serif_font_family,
    &cef_browser_settings_t::cursive_font_family,
    &cef_browser_settings_t::fantasy_font_family,
    &cef_browser_settings_t::default_encoding,
  };

constexpr StringField<cef_urlparts_t> kURLPartsStrings[] {
  &cef_urlparts_t::spec,
  &cef_urlparts_t::scheme,
  &cef_urlparts_t::username,
  &cef_urlparts_t::password,
  &cef_urlparts_t::host,
  &cef_urlparts_t::port,
  &cef_urlparts_t::origin,
  &cef_urlparts_t::path,
  &cef_urlparts_t::query,
  &cef_urlparts_t::fragment,
};

constexpr StringField<cef_window_info_t> kWindowInfoStrings[] {
    &cef_window_info_t::window_name,
  };

}// namespace

// Each traits pair applies the two helpers to its own field list.
void CefSettingsTraits::clear(struct_type* s) {
  ClearStrings(s, kSettingsStrings);
}

void CefSettingsTraits::set(
  const struct_type* src, struct_type* target, bool copy) {
  SetStruct(src, target, copy, kSettingsStrings);
}

void CefBrowserSettingsTraits::clear(struct_type* s) {
  ClearStrings(s, kBrowserSettingsStrings);
}

void CefBrowserSettingsTraits::set(
  const struct_type* src, struct_type* target, bool copy) {
  SetStruct(src, target, copy, kBrowserSettingsStrings);
}

void CefURLPartsTraits::clear(struct_type* s) {
  ClearStrings(s, kURLPartsStrings);
}

void CefURLPartsTraits::set(
  const struct_type* src, struct_type* target, bool copy) {
  SetStruct(src, target, copy, kURLPartsStrings);
}

void CefWindowInfoTraits::clear(struct_type* s) {
  ClearStrings(s, kWindowInfoStrings);
}

void CefWindowInfoTraits::set(
  const struct_type* src, struct_type* target, bool copy) {
  SetStruct(src, target, copy, kWindowInfoStrings);
}
