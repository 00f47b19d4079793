#pragma once

#include "include/cef_base.h"
#include "include/cef_process_message.h"

class CefBrowser;
class CefV8Context;

// A frame of a browser's page. In a render process it is used on the
// renderer thread only.
class CefFrame : public virtual CefBaseRefCounted {
 public:
  // False once the frame is gone.
  virtual bool IsValid() = 0;
  virtual void LoadURL(const CefString& url) = 0;
  virtual bool IsMain() = 0;
  // Empty until the frame exists.
  virtual CefString GetIdentifier() = 0;
  virtual CefString GetURL() = 0;
  virtual CefRefPtr<CefBrowser> GetBrowser() = 0;
  // The frame's current JavaScript context (render process only).
  virtual CefRefPtr<CefV8Context> GetV8Context() = 0;
  // Sends `message` to the browser process (from a render process) or to
  // the frame's render process (from the browser process). The message is
  // invalid afterwards; delivery is not guaranteed.
  virtual void SendProcessMessage(
    CefProcessId target_process, CefRefPtr<CefProcessMessage> message) = 0;
};
