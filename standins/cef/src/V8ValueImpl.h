#pragma once

#include <string>

#include "Json.h"
#include "include/cef_v8.h"

namespace cef_standin {

// A JavaScript value as this stand-in carries it: its type, its primitive
// value and V8's conversions of it (ToNumber, ToInt32, ToUint32,
// ToBoolean). Objects, arrays and functions carry no contents.
class V8ValueImpl : public CefV8Value {
 public:
  enum class Type { Undefined, Null, Bool, Number, String, Object, Array, Function, Date, ArrayBuffer, Promise, Symbol, BigInt };

  V8ValueImpl(Type type, bool boolean, double number, std::u16string string, bool userCreated);

  // A value as the native-call script describes it.
  static CefRefPtr<V8ValueImpl> FromDescription(const JsonValue& description);
  // A value from a DevTools RemoteObject.
  static CefRefPtr<V8ValueImpl> FromRemoteObject(const JsonValue& object);

  bool IsValid() override;
  bool IsUndefined() override;
  bool IsNull() override;
  bool IsBool() override;
  bool IsInt() override;
  bool IsUInt() override;
  bool IsDouble() override;
  bool IsDate() override;
  bool IsString() override;
  bool IsObject() override;
  bool IsArray() override;
  bool IsArrayBuffer() override;
  bool IsFunction() override;
  bool IsPromise() override;
  bool IsSame(CefRefPtr<CefV8Value> that) override;
  bool GetBoolValue() override;
  int32_t GetIntValue() override;
  uint32_t GetUIntValue() override;
  double GetDoubleValue() override;
  CefString GetStringValue() override;
  bool IsUserCreated() override;

 private:
  const Type mType;
  const bool mBoolean;
  // ToNumber of the value.
  const double mNumber;
  const std::u16string mString;
  const bool mUserCreated;

  IMPLEMENT_REFCOUNTING(V8ValueImpl);
};

}// namespace cef_standin
