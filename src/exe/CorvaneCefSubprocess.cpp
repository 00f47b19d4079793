#include "CorvaneCefSubprocess.h"

#include <include/cef_process_message.h>

#include <string>
#include <string_view>
#include <utility>

#include "dprint.h"

namespace {

constexpr std::string_view ExtensionName {"CorvaneVR/Native"};
constexpr std::string_view ResizeFunctionName {"CorvaneVRNative_resizeTo"};
constexpr std::string_view EditModeMessageName {"CorvaneVRNative_editMode"};

// The pages' side of the bridge. `native function` declares the function
// that reaches Execute. resizeTo passes on the arguments it was given, as
// many as there are, so that Execute refuses a call without a height
// instead of taking the missing one as 0.
constexpr std::string_view ExtensionCode {R"js(
const CorvaneVRNative = new (class {
  resizeTo(width, height) {
    native function CorvaneVRNative_resizeTo();
    CorvaneVRNative_resizeTo(...arguments);
  }

  setMode(mode) {
    let detail;
    switch (mode) {
      case "Normal":
        detail = {enabled: false};
        break;
      case "Position":
        detail = {enabled: true, mode: "position"};
        break;
      case "Adjust":
        detail = {enabled: true, mode: "adjust"};
        break;
      default:
        console.log("Unrecognized mode: " + mode);
        return;
    }
    window.dispatchEvent(new CustomEvent("corvanevr/editmode", {detail}));
  }
})();
)js"};

// The script URL of the code evaluated here; it names no real server.
constexpr std::string_view ScriptOrigin {"https://corvanevr.localhost"};

// Enters a context for as long as it lives, when entering succeeds. It
// keeps its own reference: the page's code may release the held one.
class ContextEntry {
 public:
  explicit ContextEntry(CefRefPtr<CefV8Context> context)
    : mContext(std::move(context)), mEntered(mContext->Enter()) {
  }
  ContextEntry(const ContextEntry&) = delete;
  ContextEntry& operator=(const ContextEntry&) = delete;
  ~ContextEntry() {
    if (mEntered) {
      mContext->Exit();
    }
  }

  bool Entered() const {
    return mEntered;
  }

 private:
  CefRefPtr<CefV8Context> mContext;
  bool mEntered;
};

// Runs code whose result and exception are of no interest.
void Evaluate(CefV8Context& context, const std::string& code, const std::string& url, int line) {
  CefRefPtr<CefV8Value> result;
  CefRefPtr<CefV8Exception> exception;
  context.Eval(code, url, line, result, exception);
}

}// namespace

CefRefPtr<CefRenderProcessHandler> CorvaneCefSubprocess::GetRenderProcessHandler() {
  return this;
}

void CorvaneCefSubprocess::OnWebKitInitialized() {
  CefRegisterExtension(std::string(ExtensionName), std::string(ExtensionCode), this);
}

void CorvaneCefSubprocess::OnContextCreated(
  CefRefPtr<CefBrowser> browser,
  CefRefPtr<CefFrame> frame,
  CefRefPtr<CefV8Context> context) {
  const auto current = frame->GetV8Context();
  if (!current || !current->IsSame(context) || !frame->IsMain()) {
    return;
  }
  mPageContexts[browser->GetIdentifier()] = context;

  const ContextEntry entry {context};
  if (!entry.Entered()) {
    DPrintError("Failed to enter V8 context");
    return;
  }
  Evaluate(
    *context, "window.resizeTo = CorvaneVRNative.resizeTo;", std::string(ScriptOrigin), 1);
}

void CorvaneCefSubprocess::OnContextReleased(
  CefRefPtr<CefBrowser> browser,
  CefRefPtr<CefFrame>,
  CefRefPtr<CefV8Context> context) {
  if (const auto page = mPageContexts.find(browser->GetIdentifier());
      page != mPageContexts.end() && page->second->IsSame(context)) {
    mPageContexts.erase(page);
  }
}

bool CorvaneCefSubprocess::OnProcessMessageReceived(
  CefRefPtr<CefBrowser> browser,
  CefRefPtr<CefFrame>,
  CefProcessId,
  CefRefPtr<CefProcessMessage> message) {
  const auto name = message->GetName().ToString();
  if (name != EditModeMessageName) {
    return false;
  }
  const auto page = mPageContexts.find(browser->GetIdentifier());
  if (page == mPageContexts.end()) {
    DPrintVerbose("Received {} without a V8 context", name);
    return true;
  }
  const auto context = page->second;
  const ContextEntry entry {context};
  if (!entry.Entered()) {
    DPrintVerbose("Failed to enter V8 context for {}", name);
    return true;
  }
  const auto mode = message->GetArgumentList()->GetString(0).ToString();
  Evaluate(
    *context,
    fmt::format("CorvaneVRNative.setMode(\"{}\");", mode),
    fmt::format("{}/processMessage", ScriptOrigin),
    0);
  return true;
}

bool CorvaneCefSubprocess::Execute(
  const CefString& name,
  CefRefPtr<CefV8Value>,
  const CefV8ValueList& arguments,
  CefRefPtr<CefV8Value>&,
  CefString&) {
  const auto function = name.ToString();
  if (function != ResizeFunctionName) {
    DPrintError("Unrecognized native JS call: {}", function);
    return false;
  }
  if (arguments.size() != 2) {
    DPrintError("Invalid number of arguments to {}: {}", function, arguments.size());
    return false;
  }
  // The request is for the page whose frame called: pages can share a
  // render process.
  const auto context = CefV8Context::GetCurrentContext();
  const auto browser = context ? context->GetBrowser() : nullptr;
  const auto mainFrame = browser ? browser->GetMainFrame() : nullptr;
  if (!mainFrame) {
    DPrintVerbose("Received {} without a V8 context", function);
    return true;
  }
  const auto message = CefProcessMessage::Create(function);
  const auto values = message->GetArgumentList();
  values->SetInt(0, arguments[0]->GetIntValue());
  values->SetInt(1, arguments[1]->GetIntValue());
  mainFrame->SendProcessMessage(PID_BROWSER, message);
  return true;
}
