/*
 * Implements a render-process CefBrowser driven by events from its own flat DevTools session.
 * Attach routes that session's events here, enables the domains, adds the native-call binding and
 * queues the extension scripts for every new document. OnCdpEvent records each frame's default
 * contexts as they appear. A context reaches OnContextCreated only when the debugger pauses in a
 * script from ExtensionRegistry::kContextCreatedUrl, after which the page resumes. Contexts are
 * released through OnContextReleased when they are destroyed or cleared, when their subframe
 * detaches, when the frame's next context is announced, or in Destroy. Frames are created on
 * demand by id.
 */
#include "RendererBrowser.h"

#include "ExtensionRegistry.h"
#include "Log.h"
#include "ProcessMessageImpl.h"
#include "RendererFrame.h"
#include "RendererRuntime.h"
#include "V8ContextImpl.h"
#include "V8ValueImpl.h"

namespace cef_standin {

RendererBrowser::RendererBrowser(int id, std::string targetId, CefRefPtr<CefRenderProcessHandler> handler)
  : mId(id), mTargetId(std::move(targetId)), mHandler(std::move(handler)) {
}

void RendererBrowser::Attach(RendererRuntime& runtime) {
  auto& cdp = runtime.Cdp();
  JsonValue attach;
  attach.Set("targetId", mTargetId);
  attach.Set("flatten", true);
  // Errors from Call propagate to the caller.
  mSessionId = cdp.Call("Target.attachToTarget", std::move(attach))["sessionId"].AsString();
  // Routing comes before Runtime.enable, so the executionContextCreated events it reports for
  // existing contexts already arrive here.
  runtime.RouteSession(mSessionId, this);
  cdp.Call("Page.enable", {}, mSessionId);
  cdp.Call("Runtime.enable", {}, mSessionId);
  cdp.Call("Debugger.enable", {}, mSessionId);
  JsonValue binding;
  binding.Set("name", ExtensionRegistry::kBinding);
  cdp.Call("Runtime.addBinding", std::move(binding), mSessionId);
  for (const auto& script : runtime.Extensions().Scripts()) {
    JsonValue add;
    add.Set("source", script);
    cdp.Call("Page.addScriptToEvaluateOnNewDocument", std::move(add), mSessionId);
  }
  // The page target's main frame has the target's id.
  mFrames.emplace(mTargetId, new RendererFrame(this, mTargetId, true));
}

void RendererBrowser::Destroy(RendererRuntime& runtime) {
  // A second call does nothing.
  if (!mValid) {
    return;
  }
  // Each announced context gets OnContextReleased before OnBrowserDestroyed runs; contexts never
  // announced are skipped inside ReleaseContext.
  for (auto& [id, context] : mContexts) {
    ReleaseContext(context);
  }
  mContexts.clear();
  mContextCreatedScripts.clear();
  mValid = false;
  if (mHandler) {
    mHandler->OnBrowserDestroyed(this);
  }
  for (auto& [id, frame] : mFrames) {
    frame->Invalidate();
  }
  mFrames.clear();
  if (!mSessionId.empty()) {
    JsonValue detach;
    detach.Set("sessionId", mSessionId);
    // Post does not wait for a reply.
    runtime.Cdp().Post("Target.detachFromTarget", std::move(detach));
    runtime.ForgetSession(mSessionId);
  }
  mHandler = nullptr;
}

CefRefPtr<RendererFrame> RendererBrowser::Frame(const std::string& frameId) {
  auto frame = mFrames.find(frameId);
  if (frame == mFrames.end()) {
    // An unknown id creates a frame, which is the main frame only if its id equals the target id.
    frame = mFrames.emplace(frameId, new RendererFrame(this, frameId, frameId == mTargetId)).first;
  }
  return frame->second;
}

void RendererBrowser::AnnounceContext(int contextId) {
  const auto found = mContexts.find(contextId);
  // Unknown or already announced contexts are ignored, so a second pause for the same context does
  // nothing.
  if (found == mContexts.end() || found->second.mAnnounced) {
    return;
  }
  Context& context = found->second;
  CefRefPtr<RendererFrame> frame = Frame(context.mFrameId);
  // The frame's previous document goes first.
  if (const auto previous = frame->Context()) {
    const auto old = mContexts.find(previous->Id());
    if (old != mContexts.end()) {
      ReleaseContext(old->second);
    }
  }
  // The V8ContextImpl object is created only here, so the page's context has no handler-visible
  // object until this point.
  context.mAnnounced = new V8ContextImpl(this, frame, context.mId, context.mUniqueId);
  frame->SetContext(context.mAnnounced);
  if (mHandler) {
    mHandler->OnContextCreated(this, frame.get(), context.mAnnounced.get());
  }
}

void RendererBrowser::ReleaseContext(Context& context) {
  if (!context.mAnnounced) {
    return;
  }
  // mAnnounced is cleared first, so a second ReleaseContext on the same entry returns at once.
  CefRefPtr<V8ContextImpl> released = std::move(context.mAnnounced);
  context.mAnnounced = nullptr;
  released->Invalidate();
  CefRefPtr<RendererFrame> frame = Frame(context.mFrameId);
  // The frame is cleared only if it still holds this context; a newer one stays in place.
  if (frame->Context() == released) {
    frame->SetContext(nullptr);
  }
  if (mHandler) {
    mHandler->OnContextReleased(this, frame.get(), released.get());
  }
  // The handler runs before DropReferences, so it can still use the context.
  released->DropReferences();
}

void RendererBrowser::OnCdpEvent(RendererRuntime& runtime, const std::string& method, const JsonValue& params) {
  if (!mValid) {
    return;
  }
  if (method == "Runtime.executionContextCreated") {
    const JsonValue& description = params["context"];
    const JsonValue& data = description["auxData"];
    // Only contexts whose auxData.isDefault is true are tracked.
    if (data["isDefault"].AsBool()) {
      const int id = static_cast<int>(description["id"].AsInt());
      // Replaces any entry with the same id; it has no announced object until its pause arrives.
      mContexts[id] = Context {id, description["uniqueId"].AsString(), data["frameId"].AsString(), nullptr};
    }
  } else if (method == "Debugger.scriptParsed") {
    if (params["url"].AsString() == ExtensionRegistry::kContextCreatedUrl) {
      // Links the script id to its context, so a later pause in that script can find the context
      // to announce.
      mContextCreatedScripts[params["scriptId"].AsString()] = static_cast<int>(params["executionContextId"].AsInt());
    }
  } else if (method == "Debugger.paused") {
    // A new document stopped before its first script: the application's
    // OnContextCreated runs now, its evaluations with it. Other pauses
    // (a "debugger" statement of the page's) go on at once.
    const auto& frames = params["callFrames"].AsArray();
    if (!frames.empty()) {
      // Only the top call frame's script decides.
      const auto script = mContextCreatedScripts.find(frames.front()["location"]["scriptId"].AsString());
      if (script != mContextCreatedScripts.end()) {
        const int contextId = script->second;
        mContextCreatedScripts.erase(script);
        AnnounceContext(contextId);
      }
    }
    // Resumes after every pause, including once the OnContextCreated handler has returned.
    runtime.Cdp().Post("Debugger.resume", {}, mSessionId);
  } else if (method == "Runtime.executionContextDestroyed") {
    const auto context = mContexts.find(static_cast<int>(params["executionContextId"].AsInt()));
    if (context != mContexts.end()) {
      ReleaseContext(context->second);
      // Erased only after the release, since ReleaseContext works on the entry in place.
      mContexts.erase(context);
    }
  } else if (method == "Runtime.executionContextsCleared") {
    for (auto& [id, context] : mContexts) {
      ReleaseContext(context);
    }
    mContexts.clear();
  } else if (method == "Runtime.bindingCalled") {
    if (params["name"].AsString() == ExtensionRegistry::kBinding) {
      OnNativeCall(runtime, static_cast<int>(params["executionContextId"].AsInt()), params["payload"].AsString());
    }
  } else if (method == "Page.frameNavigated") {
    const JsonValue& frame = params["frame"];
    // The frame's url and urlFragment are joined here to form the frame's URL.
    Frame(frame["id"].AsString())->SetUrl(frame["url"].AsString() + frame["urlFragment"].AsString());
  } else if (method == "Page.navigatedWithinDocument") {
    Frame(params["frameId"].AsString())->SetUrl(params["url"].AsString());
  } else if (method == "Page.frameDetached") {
    const auto frame = mFrames.find(params["frameId"].AsString());
    // The main frame is never removed. For a subframe, its contexts are released, but their
    // entries stay until they are destroyed or cleared.
    if (frame != mFrames.end() && frame->first != mTargetId) {
      for (auto& [id, context] : mContexts) {
        if (context.mFrameId == frame->first) {
          ReleaseContext(context);
        }
      }
      frame->second->Invalidate();
      mFrames.erase(frame);
    }
  }
}

// The payload is JSON: "e" is the extension's index (-1 when missing), "n" the function name, "t"
// the this value and "a" the arguments. An unparsable payload, an unknown handler or an unknown
// context is ignored.
void RendererBrowser::OnNativeCall(RendererRuntime& runtime, int contextId, const std::string& payload) {
  JsonValue call;
  try {
    call = JsonValue::Parse(payload);
  } catch (const std::exception&) {
    return;
  }
  const CefRefPtr<CefV8Handler> handler = runtime.Extensions().Handler(static_cast<size_t>(call["e"].AsInt(-1)));
  const auto found = mContexts.find(contextId);
  if (!handler || found == mContexts.end()) {
    return;
  }
  Context& context = found->second;
  // A call from the extension's own code comes before OnContextCreated.
  CefRefPtr<V8ContextImpl> v8Context = context.mAnnounced
    ? context.mAnnounced
    : CefRefPtr<V8ContextImpl>(new V8ContextImpl(this, Frame(context.mFrameId), context.mId, context.mUniqueId));
  const std::string& name = call["n"].AsString();
  CefV8ValueList arguments;
  for (const auto& argument : call["a"].AsArray()) {
    arguments.push_back(V8ValueImpl::FromDescription(argument));
  }
  CefRefPtr<CefV8Value> retval;
  CefString exception;
  v8Context->Enter();
  // retval is not used.
  handler->Execute(name, V8ValueImpl::FromDescription(call["t"]), arguments, retval, exception);
  v8Context->Exit();
  if (!context.mAnnounced) {
    v8Context->DropReferences();
  }
  if (!exception.empty()) {
    // The call has returned in the page already.
    log::Warning("The native function {} threw \"{}\"; the page does not see it", name, exception.ToString());
  }
}

void RendererBrowser::OnProcessMessage(const std::string& frameId, const JsonValue& message) {
  if (!mValid || !mHandler) {
    return;
  }
  CefRefPtr<CefProcessMessage> received = ProcessMessageImpl::FromJson(message);
  // An empty frame id stands for the main frame.
  mHandler->OnProcessMessageReceived(this, Frame(frameId.empty() ? mTargetId : frameId).get(), PID_BROWSER, received);
}

bool RendererBrowser::IsValid() {
  return mValid;
}

CefRefPtr<CefBrowserHost> RendererBrowser::GetHost() {
  return nullptr;
}

int RendererBrowser::GetIdentifier() {
  return mId;
}

bool RendererBrowser::IsSame(CefRefPtr<CefBrowser> that) {
  // Equal identifiers are not enough on their own; the other object must also be a
  // RendererBrowser.
  return that && that->GetIdentifier() == mId && dynamic_cast<RendererBrowser*>(that.get()) != nullptr;
}

bool RendererBrowser::IsPopup() {
  return false;
}

CefRefPtr<CefFrame> RendererBrowser::GetMainFrame() {
  if (!mValid) {
    return nullptr;
  }
  return Frame(mTargetId).get();
}

}// namespace cef_standin
