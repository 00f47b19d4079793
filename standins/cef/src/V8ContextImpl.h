#pragma once

#include <string>
#include <vector>

#include "include/cef_v8.h"

namespace cef_standin {

class RendererBrowser;
class RendererFrame;

// A frame's main-world JavaScript context in the render process, reached
// through the page's DevTools session by the context's unique id.
class V8ContextImpl : public CefV8Context {
 public:
  V8ContextImpl(CefRefPtr<RendererBrowser> browser, CefRefPtr<RendererFrame> frame, int id, std::string uniqueId);

  // After OnContextReleased.
  void Invalidate();
  void DropReferences();
  int Id() const {
    return mId;
  }

  // The entered contexts (renderer thread).
  static std::vector<CefRefPtr<V8ContextImpl>>& Stack();

  CefRefPtr<CefTaskRunner> GetTaskRunner() override;
  bool IsValid() override;
  CefRefPtr<CefBrowser> GetBrowser() override;
  CefRefPtr<CefFrame> GetFrame() override;
  bool Enter() override;
  bool Exit() override;
  bool IsSame(CefRefPtr<CefV8Context> that) override;
  bool Eval(
    const CefString& code,
    const CefString& script_url,
    int start_line,
    CefRefPtr<CefV8Value>& retval,
    CefRefPtr<CefV8Exception>& exception) override;

 private:
  CefRefPtr<RendererBrowser> mBrowser;
  CefRefPtr<RendererFrame> mFrame;
  const int mId;
  const std::string mUniqueId;
  bool mValid {true};

  IMPLEMENT_REFCOUNTING(V8ContextImpl);
};

}// namespace cef_standin
