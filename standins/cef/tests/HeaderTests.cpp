// The API's shape: the slots of the interfaces an application implements,
// in CEF 132's order, and the C++ wrappers of its strings and structures.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "include/cef_app.h"
#include "include/cef_client.h"
#include "include/cef_parser.h"
#include "include/cef_render_handler.h"
#include "include/cef_sandbox_win.h"
#include "include/cef_task.h"
#include "include/cef_v8.h"
#include "include/cef_version.h"

namespace {

// Byte offset of a virtual function in its class's virtual table, from
// the Itanium C++ ABI's representation of a pointer to a virtual member
// function (offset + 1).
template <class Member>
std::ptrdiff_t VtableOffset(Member member) {
  // Itanium pointers to member functions take two words: a function pointer or vtable offset, then
  // a this-adjustment.
  struct Representation {
    std::uintptr_t mPointer;
    std::ptrdiff_t mAdjustment;
  };
  // Fails to compile when Member does not have that two-word layout.
  static_assert(sizeof(Member) == sizeof(Representation));
  Representation representation;
  std::memcpy(&representation, &member, sizeof(representation));
  EXPECT_EQ(representation.mPointer & 1, 1u) << "not a virtual function";
  // For example, the third slot with 8-byte pointers is stored as 17, and this returns 16.
  return static_cast<std::ptrdiff_t>(representation.mPointer - 1);
}

// The slot of `member` counted from 0 at `first`, the interface's first
// own function.
template <class Member, class First>
std::ptrdiff_t Slot(Member member, First first) {
  // Counting from the interface's first function leaves out slots inherited from its bases. For
  // example, offsets 40 and 8 give (40 - 8) / 8 = 4.
  return (VtableOffset(member) - VtableOffset(first)) / sizeof(void*);
}

// Each expected number is the function's position in the order that FullApp and FullClient declare
// their overrides, starting from 0.
TEST(CefHeaderSlots, ApplicationInterfacesKeepCefOrder) {
  // OnBeforeCommandLineProcessing, OnRegisterCustomSchemes, GetResourceBundleHandler,
  // GetBrowserProcessHandler, then GetRenderProcessHandler, so the slots are 3 and 4.
  EXPECT_EQ(Slot(&CefApp::GetRenderProcessHandler, &CefApp::OnBeforeCommandLineProcessing), 4);
  EXPECT_EQ(Slot(&CefApp::GetBrowserProcessHandler, &CefApp::OnBeforeCommandLineProcessing), 3);

  // GetLifeSpanHandler comes 14th from GetAudioHandler (slot 13). GetRenderHandler comes after
  // GetLoadHandler and GetPrintHandler (16), then OnProcessMessageReceived after GetRequestHandler
  // (18).
  constexpr auto firstClient = &CefClient::GetAudioHandler;
  EXPECT_EQ(Slot(&CefClient::GetLifeSpanHandler, firstClient), 13);
  EXPECT_EQ(Slot(&CefClient::GetRenderHandler, firstClient), 16);
  EXPECT_EQ(Slot(&CefClient::OnProcessMessageReceived, firstClient), 18);

  constexpr auto firstLifeSpan = &CefLifeSpanHandler::OnBeforePopup;
  // OnBeforePopup, OnBeforePopupAborted and OnBeforeDevToolsPopup come first, so OnAfterCreated is
  // 3; DoClose is 4, and OnBeforeClose is 5.
  EXPECT_EQ(Slot(&CefLifeSpanHandler::OnAfterCreated, firstLifeSpan), 3);
  EXPECT_EQ(Slot(&CefLifeSpanHandler::OnBeforeClose, firstLifeSpan), 5);

  constexpr auto firstRender = &CefRenderHandler::GetAccessibilityHandler;
  EXPECT_EQ(Slot(&CefRenderHandler::GetViewRect, firstRender), 2);
  EXPECT_EQ(Slot(&CefRenderHandler::GetScreenInfo, firstRender), 4);
  // GetPopupShow and OnPopupSize sit between GetScreenInfo (4) and OnPaint (7).
  EXPECT_EQ(Slot(&CefRenderHandler::OnPaint, firstRender), 7);
  EXPECT_EQ(Slot(&CefRenderHandler::OnAcceleratedPaint, firstRender), 8);
  EXPECT_EQ(Slot(&CefRenderHandler::OnVirtualKeyboardRequested, firstRender), 16);

  constexpr auto firstRenderProcess = &CefRenderProcessHandler::OnWebKitInitialized;
  // OnBrowserCreated, OnBrowserDestroyed and GetLoadHandler come before the context callbacks.
  EXPECT_EQ(Slot(&CefRenderProcessHandler::OnContextCreated, firstRenderProcess), 4);
  EXPECT_EQ(Slot(&CefRenderProcessHandler::OnContextReleased, firstRenderProcess), 5);
  EXPECT_EQ(Slot(&CefRenderProcessHandler::OnProcessMessageReceived, firstRenderProcess), 8);

  constexpr auto firstBrowserProcess = &CefBrowserProcessHandler::OnRegisterCustomPreferences;
  EXPECT_EQ(Slot(&CefBrowserProcessHandler::OnContextInitialized, firstBrowserProcess), 1);
  EXPECT_EQ(Slot(&CefBrowserProcessHandler::GetDefaultRequestContextHandler, firstBrowserProcess), 6);
}

// Every interface an application implements, with every slot overridden:
// a signature that differs from the header's fails to compile.
class FullApp : public CefApp,
                public CefBrowserProcessHandler,
                public CefRenderProcessHandler,
                public CefV8Handler,
                public CefTask {
 public:
  void OnBeforeCommandLineProcessing(const CefString&, CefRefPtr<CefCommandLine>) override {
  }
  void OnRegisterCustomSchemes(CefRawPtr<CefSchemeRegistrar>) override {
  }
  CefRefPtr<CefResourceBundleHandler> GetResourceBundleHandler() override {
    return nullptr;
  }
  CefRefPtr<CefBrowserProcessHandler> GetBrowserProcessHandler() override {
    return this;
  }
  CefRefPtr<CefRenderProcessHandler> GetRenderProcessHandler() override {
    return this;
  }
  void OnRegisterCustomPreferences(cef_preferences_type_t, CefRawPtr<CefPreferenceRegistrar>) override {
  }
  void OnContextInitialized() override {
  }
  void OnBeforeChildProcessLaunch(CefRefPtr<CefCommandLine>) override {
  }
  bool OnAlreadyRunningAppRelaunch(CefRefPtr<CefCommandLine>, const CefString&) override {
    return false;
  }
  void OnScheduleMessagePumpWork(int64_t) override {
  }
  CefRefPtr<CefClient> GetDefaultClient() override {
    return nullptr;
  }
  CefRefPtr<CefRequestContextHandler> GetDefaultRequestContextHandler() override {
    return nullptr;
  }
  void OnWebKitInitialized() override {
  }
  void OnBrowserCreated(CefRefPtr<CefBrowser>, CefRefPtr<CefDictionaryValue>) override {
  }
  void OnBrowserDestroyed(CefRefPtr<CefBrowser>) override {
  }
  CefRefPtr<CefLoadHandler> GetLoadHandler() override {
    return nullptr;
  }
  void OnContextCreated(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, CefRefPtr<CefV8Context>) override {
  }
  void OnContextReleased(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, CefRefPtr<CefV8Context>) override {
  }
  void OnUncaughtException(
    CefRefPtr<CefBrowser>,
    CefRefPtr<CefFrame>,
    CefRefPtr<CefV8Context>,
    CefRefPtr<CefV8Exception>,
    CefRefPtr<CefV8StackTrace>) override {
  }
  void OnFocusedNodeChanged(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, CefRefPtr<CefDOMNode>) override {
  }
  bool OnProcessMessageReceived(
    CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, CefProcessId, CefRefPtr<CefProcessMessage>) override {
    return false;
  }
  // CefV8Handler's Execute and CefTask's Execute differ in their parameters, so one class
  // overrides both.
  bool Execute(
    const CefString&, CefRefPtr<CefV8Value>, const CefV8ValueList&, CefRefPtr<CefV8Value>&, CefString&) override {
    return false;
  }
  void Execute() override {
  }

  // Counts destructor runs; declared inline, so it needs no definition outside the class. The
  // ref-counting test resets it to 0.
  static inline int sDestroyed = 0;
  ~FullApp() override {
    ++sDestroyed;
  }

  IMPLEMENT_REFCOUNTING(FullApp);
};

class FullClient : public CefClient, public CefLifeSpanHandler, public CefRenderHandler {
 public:
  CefRefPtr<CefAudioHandler> GetAudioHandler() override {
    return nullptr;
  }
  CefRefPtr<CefCommandHandler> GetCommandHandler() override {
    return nullptr;
  }
  CefRefPtr<CefContextMenuHandler> GetContextMenuHandler() override {
    return nullptr;
  }
  CefRefPtr<CefDialogHandler> GetDialogHandler() override {
    return nullptr;
  }
  CefRefPtr<CefDisplayHandler> GetDisplayHandler() override {
    return nullptr;
  }
  CefRefPtr<CefDownloadHandler> GetDownloadHandler() override {
    return nullptr;
  }
  CefRefPtr<CefDragHandler> GetDragHandler() override {
    return nullptr;
  }
  CefRefPtr<CefFindHandler> GetFindHandler() override {
    return nullptr;
  }
  CefRefPtr<CefFocusHandler> GetFocusHandler() override {
    return nullptr;
  }
  CefRefPtr<CefFrameHandler> GetFrameHandler() override {
    return nullptr;
  }
  CefRefPtr<CefPermissionHandler> GetPermissionHandler() override {
    return nullptr;
  }
  CefRefPtr<CefJSDialogHandler> GetJSDialogHandler() override {
    return nullptr;
  }
  CefRefPtr<CefKeyboardHandler> GetKeyboardHandler() override {
    return nullptr;
  }
  CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override {
    return this;
  }
  CefRefPtr<CefLoadHandler> GetLoadHandler() override {
    return nullptr;
  }
  CefRefPtr<CefPrintHandler> GetPrintHandler() override {
    return nullptr;
  }
  CefRefPtr<CefRenderHandler> GetRenderHandler() override {
    return this;
  }
  CefRefPtr<CefRequestHandler> GetRequestHandler() override {
    return nullptr;
  }
  bool OnProcessMessageReceived(
    CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, CefProcessId, CefRefPtr<CefProcessMessage>) override {
    return false;
  }

  bool OnBeforePopup(
    CefRefPtr<CefBrowser>,
    CefRefPtr<CefFrame>,
    int,
    const CefString&,
    const CefString&,
    WindowOpenDisposition,
    bool,
    const CefPopupFeatures&,
    CefWindowInfo&,
    CefRefPtr<CefClient>&,
    CefBrowserSettings&,
    CefRefPtr<CefDictionaryValue>&,
    bool*) override {
    return false;
  }
  void OnBeforePopupAborted(CefRefPtr<CefBrowser>, int) override {
  }
  void OnBeforeDevToolsPopup(
    CefRefPtr<CefBrowser>,
    CefWindowInfo&,
    CefRefPtr<CefClient>&,
    CefBrowserSettings&,
    CefRefPtr<CefDictionaryValue>&,
    bool*) override {
  }
  void OnAfterCreated(CefRefPtr<CefBrowser>) override {
  }
  bool DoClose(CefRefPtr<CefBrowser>) override {
    return false;
  }
  void OnBeforeClose(CefRefPtr<CefBrowser>) override {
  }

  CefRefPtr<CefAccessibilityHandler> GetAccessibilityHandler() override {
    return nullptr;
  }
  bool GetRootScreenRect(CefRefPtr<CefBrowser>, CefRect&) override {
    return false;
  }
  void GetViewRect(CefRefPtr<CefBrowser>, CefRect& rect) override {
    // Always a 1024 by 768 view.
    rect = CefRect(0, 0, 1024, 768);
  }
  bool GetScreenPoint(CefRefPtr<CefBrowser>, int, int, int&, int&) override {
    return false;
  }
  bool GetScreenInfo(CefRefPtr<CefBrowser>, CefScreenInfo&) override {
    return false;
  }
  void OnPopupShow(CefRefPtr<CefBrowser>, bool) override {
  }
  void OnPopupSize(CefRefPtr<CefBrowser>, const CefRect&) override {
  }
  void OnPaint(CefRefPtr<CefBrowser>, PaintElementType, const RectList&, const void*, int, int) override {
  }
  void OnAcceleratedPaint(
    CefRefPtr<CefBrowser>, PaintElementType, const RectList&, const CefAcceleratedPaintInfo&) override {
  }
  void GetTouchHandleSize(CefRefPtr<CefBrowser>, cef_horizontal_alignment_t, CefSize&) override {
  }
  void OnTouchHandleStateChanged(CefRefPtr<CefBrowser>, const CefTouchHandleState&) override {
  }
  bool StartDragging(CefRefPtr<CefBrowser>, CefRefPtr<CefDragData>, DragOperationsMask, int, int) override {
    return false;
  }
  void UpdateDragCursor(CefRefPtr<CefBrowser>, DragOperation) override {
  }
  void OnScrollOffsetChanged(CefRefPtr<CefBrowser>, double, double) override {
  }
  void OnImeCompositionRangeChanged(CefRefPtr<CefBrowser>, const CefRange&, const RectList&) override {
  }
  void OnTextSelectionChanged(CefRefPtr<CefBrowser>, const CefString&, const CefRange&) override {
  }
  void OnVirtualKeyboardRequested(CefRefPtr<CefBrowser>, TextInputMode) override {
  }

  IMPLEMENT_REFCOUNTING(FullClient);
};

TEST(CefHeaderRefCounting, TheLastReferenceDeletesTheObject) {
  FullApp::sDestroyed = 0;
  // A new object starts with one reference.
  CefRefPtr<FullApp> app = new FullApp;
  EXPECT_TRUE(app->HasOneRef());
  {
    CefRefPtr<CefApp> asApp = app;
    CefRefPtr<CefRenderProcessHandler> handler = app->GetRenderProcessHandler();
    // The two pointers in this scope raise the count; handler is the same object seen through
    // another base.
    EXPECT_FALSE(app->HasOneRef());
    EXPECT_TRUE(handler == app.get());
  }
  EXPECT_TRUE(app->HasOneRef());
  // release() hands back the pointer without dropping the reference, so the count is still one.
  FullApp* raw = app.release();
  EXPECT_EQ(FullApp::sDestroyed, 0);
  // Release returns true when it drops the last reference; the object is then deleted, and the
  // destructor raises sDestroyed to 1.
  EXPECT_TRUE(raw->Release());
  EXPECT_EQ(FullApp::sDestroyed, 1);
}

TEST(CefHeaderString, ConvertsBetweenUtf8Utf16AndWide) {
  const std::string utf8 {"Zo\xC3\xAB \xF0\x9F\x98\x80"};// "Zoë 😀"
  CefString string(utf8);
  // 6 is four units for "Zoë " plus the emoji's surrogate pair, which shows the storage is UTF-16.
  EXPECT_EQ(string.length(), 6u);
  EXPECT_EQ(string.ToString16(), u"Zo\u00EB \U0001F600");
  EXPECT_EQ(string.ToWString(), L"Zo\u00EB \U0001F600");
  EXPECT_EQ(CefString(string.ToWString()).ToString(), utf8);
  // An empty string converts back to an empty string.
  EXPECT_EQ(CefString(std::string()).ToString(), "");
  // Ordering goes by content, and a prefix sorts before the longer string.
  EXPECT_TRUE(CefString("b") > CefString("a"));
  EXPECT_TRUE(CefString("a") < CefString("ab"));
  // Wide and UTF-16 literals with the same text compare equal.
  EXPECT_TRUE(CefString(L"same") == CefString(u"same"));
}

TEST(CefHeaderString, AssigningThroughAnAttachedStringFillsTheStructure) {
  CefSettings settings;
  // The CefSettings wrapper sets size to the size of the C structure.
  EXPECT_EQ(settings.size, sizeof(cef_settings_t));
  CefString(&settings.log_file) = L"C:\\logs\\cef.log";
  CefString(&settings.root_cache_path) = "C:\\cache";
  EXPECT_EQ(CefString(&settings.log_file).ToWString(), L"C:\\logs\\cef.log");

  // The copy gets its own string buffers: changing the original afterwards leaves the copy
  // unchanged, and the pointers differ.
  CefSettings copy(settings);
  CefString(&settings.log_file) = "changed";
  EXPECT_EQ(CefString(&copy.log_file).ToString(), "C:\\logs\\cef.log");
  EXPECT_EQ(CefString(&copy.root_cache_path).ToString(), "C:\\cache");
  EXPECT_NE(copy.log_file.str, settings.log_file.str);
}

TEST(CefHeaderString, SelfAssignmentKeepsTheText) {
  CefString string("text");
  // Assigning from the string's own buffer must keep its text.
  string = string.c_str();
  EXPECT_EQ(string.ToString(), "text");
}

TEST(CefHeaderStructures, WindowInfoAndGeometry) {
  CefWindowInfo info;
  info.SetAsWindowless(nullptr);
  info.shared_texture_enabled = 1;
  // SetAsWindowless turns on windowless rendering and chooses the alloy runtime style.
  EXPECT_EQ(info.windowless_rendering_enabled, 1);
  EXPECT_EQ(info.runtime_style, CEF_RUNTIME_STYLE_ALLOY);
  CefWindowInfo copy(info);
  EXPECT_EQ(copy.shared_texture_enabled, 1);

  CefRect rect(0, 0, 1024, 768);
  EXPECT_FALSE(rect.IsEmpty());
  // Contains is half-open: x runs over [0, 1024), so (1023, 767) is inside and (1024, 0) is not.
  EXPECT_TRUE(rect.Contains(1023, 767));
  EXPECT_FALSE(rect.Contains(1024, 0));
  // A default rectangle has zero size and counts as empty.
  EXPECT_TRUE(CefRect().IsEmpty());

  CefAcceleratedPaintInfo paint;
  // A new paint info has a null handle and a zero visible rectangle.
  EXPECT_EQ(paint.shared_texture_handle, nullptr);
  EXPECT_EQ(paint.extra.visible_rect.width, 0);
  // Alpha goes in the high byte: 0x80 << 24 | 1 << 16 | 2 << 8 | 3 gives 0x80010203.
  EXPECT_EQ(CefColorSetARGB(0x80, 1, 2, 3), 0x80010203u);
  EXPECT_EQ(CHROME_VERSION_MAJOR, 132);
}

}// namespace
