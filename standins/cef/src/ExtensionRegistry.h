#pragma once

#include <string>
#include <vector>

#include "include/cef_v8.h"

namespace cef_standin {

// The render process's JavaScript extensions (CefRegisterExtension) and
// the scripts that put them into every new document before the page's own
// scripts:
// - a prelude that takes the DevTools binding through which native calls
//   reach this process, and hides it from the page;
// - each extension, its "native function NAME();" declarations turned into
//   functions that send NAME, the receiver and the arguments (with their
//   V8 conversions) through the binding;
// - a last script that stops at a "debugger" statement, so that the
//   application's OnContextCreated runs before the page's first script.
class ExtensionRegistry {
 public:
  static constexpr const char* kBinding = "cefStandinNative";
  static constexpr const char* kContextCreatedUrl = "cef-standin://context-created";

  // False when an extension of that name exists.
  bool Register(const std::string& name, const std::string& code, CefRefPtr<CefV8Handler> handler);
  std::vector<std::string> Scripts() const;
  // The handler of extension `index` (as the scripts number them).
  CefRefPtr<CefV8Handler> Handler(size_t index) const;

 private:
  struct Extension {
    std::string mName;
    std::string mCode;
    CefRefPtr<CefV8Handler> mHandler;
  };
  std::vector<Extension> mExtensions;
};

}// namespace cef_standin
