/*
 * Builds CEF's exception view either from a DevTools exceptionDetails object or from a plain
 * message. The getters return what the constructors stored, with start and end positions fixed at
 * 0 and a one-column span.
 */
#include "V8ExceptionImpl.h"

#include <algorithm>
#include <sstream>

namespace cef_standin {

V8ExceptionImpl::V8ExceptionImpl(
  const JsonValue& details, const std::string& code, const std::string& scriptUrl, int startLine)
  : mScriptUrl(scriptUrl) {
  // "Uncaught" and the first line of the exception's description, as V8's
  // message reads: "Uncaught ReferenceError: x is not defined".
  const std::string& description = details["exception"]["description"].AsString();
  // When there is no newline, find returns npos and substr takes the whole description.
  const std::string firstLine = description.substr(0, description.find('\n'));
  mMessage = details["text"].AsString();
  if (!firstLine.empty()) {
    mMessage += " " + firstLine;
  }
  // The evaluated text starts with startLine - 1 empty lines.
  const int line = static_cast<int>(details["lineNumber"].AsInt());
  mLineNumber = line + 1;
  mColumn = static_cast<int>(details["columnNumber"].AsInt());
  // Reads the code line by line and stops at the first match; mSourceLine stays empty when no line
  // matches.
  std::istringstream lines(code);
  std::string text;
  for (int index = 0; std::getline(lines, text); ++index) {
    if (index == line - std::max(startLine - 1, 0)) {
      mSourceLine = text;
      break;
    }
  }
}

// Used for failures without DevTools details; line, column and source line keep their zero or
// empty defaults.
V8ExceptionImpl::V8ExceptionImpl(std::string message) : mMessage(std::move(message)) {
}

CefString V8ExceptionImpl::GetMessage() {
  return mMessage;
}

CefString V8ExceptionImpl::GetSourceLine() {
  return mSourceLine;
}

CefString V8ExceptionImpl::GetScriptResourceName() {
  return mScriptUrl;
}

int V8ExceptionImpl::GetLineNumber() {
  return mLineNumber;
}

int V8ExceptionImpl::GetStartPosition() {
  return 0;
}

int V8ExceptionImpl::GetEndPosition() {
  return 0;
}

int V8ExceptionImpl::GetStartColumn() {
  return mColumn;
}

int V8ExceptionImpl::GetEndColumn() {
  // A one-character span that starts at the reported column.
  return mColumn + 1;
}

}// namespace cef_standin
