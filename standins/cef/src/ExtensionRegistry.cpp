/*
 * Builds the scripts for the registered extensions. kPrelude and kContextCreated are fmt format
 * strings, so doubled braces are literal braces, and {0} or {} take the binding name or the source
 * URL.
 */
#include "ExtensionRegistry.h"

#include <fmt/format.h>

#include <regex>

namespace cef_standin {

namespace {

// Each argument travels as its type and its primitive value, from which
// the value gets CEF's type (numbers JSON cannot carry go as text).
constexpr const char* kPrelude = R"((() => {{
  const send = globalThis.{0};
  delete globalThis.{0};
  const describe = (value) => {{
    let type = typeof value;
    if (value === null) {{
      type = 'null';
    }} else if (type === 'object') {{
      type = Array.isArray(value) ? 'array' : value instanceof Date ? 'date'
        : value instanceof ArrayBuffer ? 'arraybuffer' : value instanceof Promise ? 'promise' : 'object';
    }}
    return {{
      t: type,
      b: type === 'boolean' ? value : undefined,
      d: type !== 'number' ? undefined : Object.is(value, -0) ? '-0' : Number.isFinite(value) ? value : String(value),
      s: type === 'string' ? value : undefined,
    }};
  }};
  Object.defineProperty(globalThis, '__cefStandinNativeCall', {{
    value: (extension, name, receiver, args) => {{
      send(JSON.stringify({{e: extension, n: name, t: describe(receiver), a: Array.from(args, describe)}}));
    }},
  }});
}})();
//# sourceURL=cef-standin://native-calls)";

constexpr const char* kContextCreated = R"((function cefStandinContextCreated() {{
  debugger;
}})();
//# sourceURL={})";

}// namespace

// Names are unique and extensions are never removed, so each index stays the one its script was
// given.
bool ExtensionRegistry::Register(const std::string& name, const std::string& code, CefRefPtr<CefV8Handler> handler) {
  for (const auto& extension : mExtensions) {
    if (extension.mName == name) {
      return false;
    }
  }
  mExtensions.push_back({name, code, std::move(handler)});
  return true;
}

std::vector<std::string> ExtensionRegistry::Scripts() const {
  std::vector<std::string> scripts;
  // The prelude keeps the binding in a closure, deletes it from globalThis, and defines
  // __cefStandinNativeCall with defineProperty's defaults, so the page can neither overwrite nor
  // enumerate it. Numbers go as-is when finite, as text for NaN and the infinities, and as '-0'
  // for negative zero.
  scripts.push_back(fmt::format(kPrelude, kBinding));
  // Example: in extension 2, "native function foo();" becomes a function foo that returns
  // __cefStandinNativeCall(2, 'foo', this, args); $1 is the regex capture and {} the index.
  static const std::regex native(R"(native\s+function\s+([A-Za-z_$][A-Za-z0-9_$]*)\s*\(\s*\)\s*;)");
  for (size_t index = 0; index < mExtensions.size(); ++index) {
    const std::string replacement = fmt::format(
      "function $1(...args) {{ return __cefStandinNativeCall({}, '$1', this, args); }}", index);
    scripts.push_back(
      std::regex_replace(mExtensions[index].mCode, native, replacement) + "\n//# sourceURL=v8/" +
      mExtensions[index].mName);
  }
  scripts.push_back(fmt::format(kContextCreated, kContextCreatedUrl));
  return scripts;
}

// Out of range gives null.
CefRefPtr<CefV8Handler> ExtensionRegistry::Handler(size_t index) const {
  return index < mExtensions.size() ? mExtensions[index].mHandler : nullptr;
}

}// namespace cef_standin
