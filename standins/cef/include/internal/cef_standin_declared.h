#pragma once

// Interfaces that CEF 132 declares in headers of their own and that appear
// in the slots of the interfaces this stand-in provides. The stand-in never
// creates or calls them; they are declared without methods so that those
// slots keep CEF's order and signatures.

#include "include/cef_base.h"

class CefAccessibilityHandler : public virtual CefBaseRefCounted {};
class CefAudioHandler : public virtual CefBaseRefCounted {};
class CefCommandHandler : public virtual CefBaseRefCounted {};
class CefContextMenuHandler : public virtual CefBaseRefCounted {};
class CefDialogHandler : public virtual CefBaseRefCounted {};
class CefDisplayHandler : public virtual CefBaseRefCounted {};
class CefDownloadHandler : public virtual CefBaseRefCounted {};
class CefDragHandler : public virtual CefBaseRefCounted {};
class CefFindHandler : public virtual CefBaseRefCounted {};
class CefFocusHandler : public virtual CefBaseRefCounted {};
class CefFrameHandler : public virtual CefBaseRefCounted {};
class CefPermissionHandler : public virtual CefBaseRefCounted {};
class CefJSDialogHandler : public virtual CefBaseRefCounted {};
class CefKeyboardHandler : public virtual CefBaseRefCounted {};
class CefLoadHandler : public virtual CefBaseRefCounted {};
class CefPrintHandler : public virtual CefBaseRefCounted {};
class CefRequestHandler : public virtual CefBaseRefCounted {};
class CefResourceBundleHandler : public virtual CefBaseRefCounted {};
class CefRequestContextHandler : public virtual CefBaseRefCounted {};
class CefRequestContext : public virtual CefBaseRefCounted {};
class CefDragData : public virtual CefBaseRefCounted {};
class CefDOMNode : public virtual CefBaseRefCounted {};
class CefV8StackTrace : public virtual CefBaseRefCounted {};

// Registrars live only for the duration of the callback that receives them.
class CefSchemeRegistrar {
 protected:
  ~CefSchemeRegistrar() = default;
};
class CefPreferenceRegistrar {
 protected:
  ~CefPreferenceRegistrar() = default;
};
