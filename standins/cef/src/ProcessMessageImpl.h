/*
 * Declares the process message class. The name and the argument list are const, set at
 * construction, so only the validity flag changes afterwards; that flag is atomic, so it can be
 * cleared by TakeForSending while IsValid is read elsewhere.
 */
#pragma once

#include <atomic>
#include <string>

#include "Json.h"
#include "ListValueImpl.h"
#include "include/cef_process_message.h"

namespace cef_standin {

class ProcessMessageImpl : public CefProcessMessage {
 public:
  ProcessMessageImpl(std::u16string name, CefRefPtr<ListValueImpl> arguments);

  // {"name":..., "args":[...]} for the channel; sending invalidates it.
  JsonValue TakeForSending();
  // A received (read-only) message.
  static CefRefPtr<ProcessMessageImpl> FromJson(const JsonValue& json);

  bool IsValid() override;
  bool IsReadOnly() override;
  CefRefPtr<CefProcessMessage> Copy() override;
  CefString GetName() override;
  CefRefPtr<CefListValue> GetArgumentList() override;

 private:
  const std::u16string mName;
  const CefRefPtr<ListValueImpl> mArguments;
  // True for created, received and copied messages alike; cleared only by TakeForSending.
  std::atomic<bool> mValid {true};

  IMPLEMENT_REFCOUNTING(ProcessMessageImpl);
};

}// namespace cef_standin
