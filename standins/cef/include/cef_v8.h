#pragma once

#include <vector>

#include "include/cef_base.h"
#include "include/cef_browser.h"
#include "include/cef_frame.h"
#include "include/cef_task.h"

class CefV8Exception;
class CefV8Handler;
class CefV8Value;

// Registers a JavaScript extension, present in every page's contexts before
// the page's own scripts. In its code, "native function NAME();" declares a
// function whose calls reach `handler`'s Execute. Call on the renderer
// thread, usually from OnWebKitInitialized.
bool CefRegisterExtension(
  const CefString& extension_name,
  const CefString& javascript_code,
  CefRefPtr<CefV8Handler> handler);

// A JavaScript context of a frame (render process, renderer thread only).
class CefV8Context : public virtual CefBaseRefCounted {
 public:
  // The innermost entered context.
  static CefRefPtr<CefV8Context> GetCurrentContext();
  // The outermost entered context.
  static CefRefPtr<CefV8Context> GetEnteredContext();
  static bool InContext();

  virtual CefRefPtr<CefTaskRunner> GetTaskRunner() = 0;
  // False once the context was released.
  virtual bool IsValid() = 0;
  virtual CefRefPtr<CefBrowser> GetBrowser() = 0;
  virtual CefRefPtr<CefFrame> GetFrame() = 0;
  // Calls to Enter and Exit must balance.
  virtual bool Enter() = 0;
  virtual bool Exit() = 0;
  virtual bool IsSame(CefRefPtr<CefV8Context> that) = 0;
  // Runs `code` in this context: true with `retval` set, or false with
  // `exception` set.
  virtual bool Eval(
    const CefString& code,
    const CefString& script_url,
    int start_line,
    CefRefPtr<CefV8Value>& retval,
    CefRefPtr<CefV8Exception>& exception) = 0;
};

typedef std::vector<CefRefPtr<CefV8Value>> CefV8ValueList;

// Implemented by the application: the native functions of an extension.
class CefV8Handler : public virtual CefBaseRefCounted {
 public:
  // `object` is the call's receiver ("this"). Return true when handled.
  virtual bool Execute(
    const CefString& name,
    CefRefPtr<CefV8Value> object,
    const CefV8ValueList& arguments,
    CefRefPtr<CefV8Value>& retval,
    CefString& exception) = 0;
};

class CefV8Exception : public virtual CefBaseRefCounted {
 public:
  virtual CefString GetMessage() = 0;
  virtual CefString GetSourceLine() = 0;
  virtual CefString GetScriptResourceName() = 0;
  virtual int GetLineNumber() = 0;
  virtual int GetStartPosition() = 0;
  virtual int GetEndPosition() = 0;
  virtual int GetStartColumn() = 0;
  virtual int GetEndColumn() = 0;
};

// A JavaScript value. A value made from V8 has a type: int for a number that
// is a 32-bit integer, uint for one that fits 32 bits unsigned, double for
// any other number, or bool, string, undefined, null, object... The getters
// convert nothing. This stand-in carries primitive values and tells
// objects, arrays and functions apart, without access to their contents.
class CefV8Value : public virtual CefBaseRefCounted {
 public:
  typedef cef_v8_propertyattribute_t PropertyAttribute;

  static CefRefPtr<CefV8Value> CreateUndefined();
  static CefRefPtr<CefV8Value> CreateNull();
  static CefRefPtr<CefV8Value> CreateBool(bool value);
  static CefRefPtr<CefV8Value> CreateInt(int32_t value);
  static CefRefPtr<CefV8Value> CreateUInt(uint32_t value);
  static CefRefPtr<CefV8Value> CreateDouble(double value);
  static CefRefPtr<CefV8Value> CreateString(const CefString& value);

  virtual bool IsValid() = 0;
  virtual bool IsUndefined() = 0;
  virtual bool IsNull() = 0;
  virtual bool IsBool() = 0;
  // True for the int and the uint type alike.
  virtual bool IsInt() = 0;
  virtual bool IsUInt() = 0;
  // True for int, uint and double.
  virtual bool IsDouble() = 0;
  virtual bool IsDate() = 0;
  virtual bool IsString() = 0;
  virtual bool IsObject() = 0;
  virtual bool IsArray() = 0;
  virtual bool IsArrayBuffer() = 0;
  virtual bool IsFunction() = 0;
  virtual bool IsPromise() = 0;
  virtual bool IsSame(CefRefPtr<CefV8Value> that) = 0;
  // False unless the type is bool.
  virtual bool GetBoolValue() = 0;
  // The integer of an int or uint value (the same 32 bits); 0 for any other
  // type: 11.7, "42", 4294967297 and undefined all give 0.
  virtual int32_t GetIntValue() = 0;
  virtual uint32_t GetUIntValue() = 0;
  // The number of an int, uint or double value; 0 for any other type.
  virtual double GetDoubleValue() = 0;
  virtual CefString GetStringValue() = 0;
  virtual bool IsUserCreated() = 0;
};
