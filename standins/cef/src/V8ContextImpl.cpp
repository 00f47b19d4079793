/*
 * Implements a frame's JavaScript context on top of a DevTools session. Each context holds its
 * browser, its frame, a numeric id, a unique id and a valid flag that Invalidate and
 * DropReferences clear. Enter and Exit push and pop the context on one process-wide stack, which
 * GetCurrentContext, GetEnteredContext and InContext read. Eval sends the code as a
 * Runtime.evaluate call over the runtime's CDP connection, tagged with the unique id and the
 * browser's session id, and turns the reply into a V8ValueImpl or a V8ExceptionImpl.
 */
#include "V8ContextImpl.h"

#include "Log.h"
#include "RendererBrowser.h"
#include "RendererFrame.h"
#include "RendererRuntime.h"
#include "TaskRunnerImpl.h"
#include "V8ExceptionImpl.h"
#include "V8ValueImpl.h"

namespace cef_standin {

V8ContextImpl::V8ContextImpl(
  CefRefPtr<RendererBrowser> browser, CefRefPtr<RendererFrame> frame, int id, std::string uniqueId)
  : mBrowser(std::move(browser)), mFrame(std::move(frame)), mId(id), mUniqueId(std::move(uniqueId)) {
}

void V8ContextImpl::Invalidate() {
  mValid = false;
}

// Unlike Invalidate, this also releases the browser and frame, so GetBrowser and GetFrame return
// null afterwards and Eval fails with the released-context exception.
void V8ContextImpl::DropReferences() {
  mValid = false;
  mBrowser = nullptr;
  mFrame = nullptr;
}

std::vector<CefRefPtr<V8ContextImpl>>& V8ContextImpl::Stack() {
  // A function-local static, created on first use; it holds a reference to each entered context
  // until the matching Exit.
  static std::vector<CefRefPtr<V8ContextImpl>> stack;
  return stack;
}

CefRefPtr<CefTaskRunner> V8ContextImpl::GetTaskRunner() {
  auto loop = ProcessLoop();
  // Null when ProcessLoop gives no loop; otherwise each call makes a new runner around that loop.
  return loop ? new TaskRunnerImpl(std::move(loop)) : nullptr;
}

bool V8ContextImpl::IsValid() {
  return mValid;
}

CefRefPtr<CefBrowser> V8ContextImpl::GetBrowser() {
  return mBrowser.get();
}

CefRefPtr<CefFrame> V8ContextImpl::GetFrame() {
  return mFrame.get();
}

bool V8ContextImpl::Enter() {
  if (!mValid) {
    return false;
  }
  Stack().push_back(this);
  return true;
}

bool V8ContextImpl::Exit() {
  auto& stack = Stack();
  // Exit pops only when this context is on top, so exits must mirror enters in reverse order; a
  // context entered twice needs two Exits.
  if (stack.empty() || stack.back().get() != this) {
    return false;
  }
  stack.pop_back();
  return true;
}

bool V8ContextImpl::IsSame(CefRefPtr<CefV8Context> that) {
  auto* other = dynamic_cast<V8ContextImpl*>(that.get());
  // Compares unique ids, not pointers, so two objects for the same page context match; an object
  // that is not a V8ContextImpl never does.
  return other && other->mUniqueId == mUniqueId;
}

bool V8ContextImpl::Eval(
  const CefString& code,
  const CefString& script_url,
  int start_line,
  CefRefPtr<CefV8Value>& retval,
  CefRefPtr<CefV8Exception>& exception) {
  retval = nullptr;
  exception = nullptr;
  RendererRuntime* runtime = RendererRuntime::Get();
  if (!mValid || !runtime || !mBrowser) {
    exception = new V8ExceptionImpl("The context was released");
    return false;
  }
  // Empty lines before the code make its line numbers count from
  // start_line; the script URL names it in stack traces.
  const std::string text = code.ToString();
  std::string expression(static_cast<size_t>(std::max(start_line - 1, 0)), '\n');
  expression += text;
  if (!script_url.empty()) {
    expression += "\n//# sourceURL=" + script_url.ToString();
  }
  JsonValue params;
  params.Set("expression", expression);
  params.Set("uniqueContextId", mUniqueId);
  params.Set("objectGroup", "cef-standin");
  JsonValue result;
  try {
    result = runtime->Cdp().Call("Runtime.evaluate", std::move(params), mBrowser->SessionId());
  } catch (const CdpError& error) {
    exception = new V8ExceptionImpl(error.what());
    return false;
  }
  // A thrown script error still comes back as a normal reply, and only its exceptionDetails marks
  // the failure; the padded expression is passed on so the exception can pick out a source line.
  if (const JsonValue* details = result.Find("exceptionDetails")) {
    exception = new V8ExceptionImpl(*details, expression, script_url.ToString(), start_line);
    return false;
  }
  const JsonValue& object = result["result"];
  // Nothing here keeps the page's objects alive.
  if (const JsonValue* objectId = object.Find("objectId")) {
    JsonValue release;
    release.Set("objectId", objectId->AsString());
    // Posted without waiting for a reply; the value made below keeps only the type and primitive
    // read from the object, so the remote handle is not needed afterwards.
    runtime->Cdp().Post("Runtime.releaseObject", std::move(release), mBrowser->SessionId());
  }
  retval = V8ValueImpl::FromRemoteObject(object);
  return true;
}

}// namespace cef_standin

// The current context is the most recently entered one (the stack's top); the entered context is
// the first one (its bottom).
CefRefPtr<CefV8Context> CefV8Context::GetCurrentContext() {
  const auto& stack = cef_standin::V8ContextImpl::Stack();
  return stack.empty() ? nullptr : CefRefPtr<CefV8Context>(stack.back().get());
}

CefRefPtr<CefV8Context> CefV8Context::GetEnteredContext() {
  const auto& stack = cef_standin::V8ContextImpl::Stack();
  return stack.empty() ? nullptr : CefRefPtr<CefV8Context>(stack.front().get());
}

bool CefV8Context::InContext() {
  return !cef_standin::V8ContextImpl::Stack().empty();
}
