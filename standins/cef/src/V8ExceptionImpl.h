#pragma once

#include <string>

#include "Json.h"
#include "include/cef_v8.h"

namespace cef_standin {

// A JavaScript exception from an evaluation.
class V8ExceptionImpl : public CefV8Exception {
 public:
  // From DevTools' ExceptionDetails; `code` is the evaluated code and
  // `startLine` the line its first line counts as.
  V8ExceptionImpl(const JsonValue& details, const std::string& code, const std::string& scriptUrl, int startLine);
  explicit V8ExceptionImpl(std::string message);

  CefString GetMessage() override;
  CefString GetSourceLine() override;
  CefString GetScriptResourceName() override;
  int GetLineNumber() override;
  int GetStartPosition() override;
  int GetEndPosition() override;
  int GetStartColumn() override;
  int GetEndColumn() override;

 private:
  std::string mMessage;
  std::string mSourceLine;
  std::string mScriptUrl;
  int mLineNumber {0};
  int mColumn {0};

  IMPLEMENT_REFCOUNTING(V8ExceptionImpl);
};

}// namespace cef_standin
