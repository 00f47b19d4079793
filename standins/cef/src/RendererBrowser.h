#pragma once

#include <map>
#include <string>

#include "Json.h"
#include "RendererFrame.h"
#include "V8ContextImpl.h"
#include "include/cef_browser.h"
#include "include/cef_render_process_handler.h"

namespace cef_standin {

class RendererRuntime;

// A browser in the render process: its own flat DevTools session on the
// page, through which it puts the extensions into every document, learns
// of each frame's contexts, stops each new one before the page's scripts
// for OnContextCreated, and receives the extensions' native calls.
// Renderer thread only.
class RendererBrowser : public CefBrowser {
 public:
  RendererBrowser(int id, std::string targetId, CefRefPtr<CefRenderProcessHandler> handler);

  // Attaches to the page and prepares it; throws CdpError.
  void Attach(RendererRuntime& runtime);
  // Releases every context (OnContextReleased), then OnBrowserDestroyed,
  // and detaches.
  void Destroy(RendererRuntime& runtime);
  const std::string& SessionId() const {
    return mSessionId;
  }

  void OnCdpEvent(RendererRuntime& runtime, const std::string& method, const JsonValue& params);
  // A process message from the browser process.
  void OnProcessMessage(const std::string& frameId, const JsonValue& message);

  bool IsValid() override;
  CefRefPtr<CefBrowserHost> GetHost() override;
  int GetIdentifier() override;
  bool IsSame(CefRefPtr<CefBrowser> that) override;
  bool IsPopup() override;
  CefRefPtr<CefFrame> GetMainFrame() override;

 private:
  struct Context {
    int mId {0};
    std::string mUniqueId;
    std::string mFrameId;
    // Set once OnContextCreated ran for it.
    CefRefPtr<V8ContextImpl> mAnnounced;
  };

  CefRefPtr<RendererFrame> Frame(const std::string& frameId);
  void AnnounceContext(int contextId);
  void ReleaseContext(Context& context);
  void OnNativeCall(RendererRuntime& runtime, int contextId, const std::string& payload);

  const int mId;
  const std::string mTargetId;
  CefRefPtr<CefRenderProcessHandler> mHandler;
  std::string mSessionId;
  bool mValid {true};
  std::map<int, Context> mContexts;
  // Scripts that stop new contexts, by script id, with their context.
  std::map<std::string, int> mContextCreatedScripts;
  std::map<std::string, CefRefPtr<RendererFrame>> mFrames;

  IMPLEMENT_REFCOUNTING(RendererBrowser);
};

}// namespace cef_standin
