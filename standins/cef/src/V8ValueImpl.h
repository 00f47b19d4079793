#pragma once

#include <cstdint>
#include <string>

#include "Json.h"
#include "include/cef_v8.h"

namespace cef_standin {

// A JavaScript value as CEF keeps it: a type given when the value is made
// and the primitive of that type, which the getters return without any
// conversion. A number is int when it is a 32-bit integer, uint when it
// fits 32 bits unsigned, double otherwise (-0, fractions, NaN, infinities,
// anything past 32 bits). Objects, arrays and functions carry no contents.
class V8ValueImpl : public CefV8Value {
 public:
  enum class Type { Undefined, Null, Bool, Int, UInt, Double, Date, String, Object, Array, Function, ArrayBuffer, Promise, Symbol, BigInt };

  static CefRefPtr<V8ValueImpl> Make(Type type, bool userCreated);
  static CefRefPtr<V8ValueImpl> MakeBool(bool value, bool userCreated);
  static CefRefPtr<V8ValueImpl> MakeInt(int32_t value, bool userCreated);
  static CefRefPtr<V8ValueImpl> MakeUInt(uint32_t value, bool userCreated);
  static CefRefPtr<V8ValueImpl> MakeDouble(double value, bool userCreated);
  // Int, uint or double, as V8 tells a number's kind.
  static CefRefPtr<V8ValueImpl> MakeNumber(double value, bool userCreated);
  static CefRefPtr<V8ValueImpl> MakeString(std::u16string value, bool userCreated);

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
  V8ValueImpl(Type type, bool userCreated);

  const Type mType;
  const bool mUserCreated;
  bool mBool {};
  // An int and a uint share these bits, as in CEF.
  uint32_t mIntBits {};
  double mDouble {};
  std::u16string mString;

  IMPLEMENT_REFCOUNTING(V8ValueImpl);
};

}// namespace cef_standin
