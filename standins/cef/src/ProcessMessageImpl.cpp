/*
 * Implements CefProcessMessage over a fixed name and a ListValueImpl of arguments. It converts to
 * and from the {"name", "args"} JSON object sent on the process channel. Sending invalidates the
 * object, while Copy makes a new, valid message with a copied argument list.
 */
#include "ProcessMessageImpl.h"

namespace cef_standin {

ProcessMessageImpl::ProcessMessageImpl(
  std::u16string name, CefRefPtr<ListValueImpl> arguments)
  : mName(std::move(name)), mArguments(std::move(arguments)) {
}

JsonValue ProcessMessageImpl::TakeForSending() {
  // Once this has run, IsValid is false, so RendererFrame::SendProcessMessage refuses to send the
  // same message again.
  mValid = false;
  JsonValue json;
  json.Set("name", CefString(mName).ToString());
  json.Set("args", mArguments->ToJson());
  return json;
}

CefRefPtr<ProcessMessageImpl> ProcessMessageImpl::FromJson(const JsonValue& json) {
  return new ProcessMessageImpl(
    CefString(json["name"].AsString()).ToString16(),
    ListValueImpl::FromJson(json["args"]));
}

bool ProcessMessageImpl::IsValid() {
  return mValid;
}

bool ProcessMessageImpl::IsReadOnly() {
  return mArguments->IsReadOnly();
}

CefRefPtr<CefProcessMessage> ProcessMessageImpl::Copy() {
  // The static_cast relies on ListValueImpl::Copy returning a ListValueImpl.
  return new ProcessMessageImpl(
    mName, static_cast<ListValueImpl*>(mArguments->Copy().get()));
}

CefString ProcessMessageImpl::GetName() {
  return mName;
}

CefRefPtr<CefListValue> ProcessMessageImpl::GetArgumentList() {
  return mArguments;
}

}// namespace cef_standin

// CEF's factory: a new message with an empty argument list.
CefRefPtr<CefProcessMessage> CefProcessMessage::Create(const CefString& name) {
  return new cef_standin::ProcessMessageImpl(
    name.ToString16(), new cef_standin::ListValueImpl());
}
