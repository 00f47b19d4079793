/*
 * Represents JavaScript values as a type tag plus one stored primitive. Values come either from
 * the CefV8Value::Create functions, which mark them user-created, or from DevTools replies:
 * FromRemoteObject reads a Runtime RemoteObject and FromDescription reads the shorter t/b/d/s
 * form. Numbers read from replies go through MakeNumber, which picks int, uint or double from the
 * value itself. The Is and Get methods only read the tag and the primitive, and the getters return
 * zero or empty for any other type instead of converting.
 */
#include "V8ValueImpl.h"

#include <cmath>
#include <limits>

namespace cef_standin {

namespace {

// The forms DevTools and the native-call script give for numbers that JSON
// cannot carry.
double NumberFromText(const std::string& text) {
  // Any other text gives NaN.
  if (text == "Infinity") {
    return std::numeric_limits<double>::infinity();
  }
  if (text == "-Infinity") {
    return -std::numeric_limits<double>::infinity();
  }
  if (text == "-0") {
    return -0.0;
  }
  return std::numeric_limits<double>::quiet_NaN();
}

V8ValueImpl::Type TypeFromName(const std::string& name) {
  using Type = V8ValueImpl::Type;
  static const std::pair<const char*, Type> kNames[] = {
    {"undefined", Type::Undefined}, {"null", Type::Null}, {"boolean", Type::Bool}, {"number", Type::Double},
    {"string", Type::String}, {"object", Type::Object}, {"array", Type::Array}, {"function", Type::Function},
    {"date", Type::Date}, {"arraybuffer", Type::ArrayBuffer}, {"promise", Type::Promise},
    {"symbol", Type::Symbol}, {"bigint", Type::BigInt}};
  for (const auto& [text, type] : kNames) {
    if (name == text) {
      return type;
    }
  }
  // An unknown name falls back to Object instead of failing.
  return Type::Object;
}

}// namespace

V8ValueImpl::V8ValueImpl(Type type, bool userCreated) : mType(type), mUserCreated(userCreated) {
}

// The primitive fields stay at their zero defaults, so Make suits types that carry no primitive.
CefRefPtr<V8ValueImpl> V8ValueImpl::Make(Type type, bool userCreated) {
  return new V8ValueImpl(type, userCreated);
}

CefRefPtr<V8ValueImpl> V8ValueImpl::MakeBool(bool value, bool userCreated) {
  CefRefPtr<V8ValueImpl> made = new V8ValueImpl(Type::Bool, userCreated);
  made->mBool = value;
  return made;
}

CefRefPtr<V8ValueImpl> V8ValueImpl::MakeInt(int32_t value, bool userCreated) {
  CefRefPtr<V8ValueImpl> made = new V8ValueImpl(Type::Int, userCreated);
  // The signed bits are stored unchanged: -3 is stored as 4294967293, which GetUIntValue returns
  // as is.
  made->mIntBits = static_cast<uint32_t>(value);
  return made;
}

CefRefPtr<V8ValueImpl> V8ValueImpl::MakeUInt(uint32_t value, bool userCreated) {
  CefRefPtr<V8ValueImpl> made = new V8ValueImpl(Type::UInt, userCreated);
  made->mIntBits = value;
  return made;
}

CefRefPtr<V8ValueImpl> V8ValueImpl::MakeDouble(double value, bool userCreated) {
  CefRefPtr<V8ValueImpl> made = new V8ValueImpl(Type::Double, userCreated);
  made->mDouble = value;
  return made;
}

CefRefPtr<V8ValueImpl> V8ValueImpl::MakeNumber(double value, bool userCreated) {
  // -0 is excluded because an int cannot keep its sign, and NaN and the infinities fail isfinite;
  // 3.0 counts as whole and 3.5 does not.
  const bool whole = std::isfinite(value) && std::trunc(value) == value && !(value == 0 && std::signbit(value));
  // Examples: -3 becomes Int; 2147483648 is past int range but becomes UInt; 4294967297 and 11.7
  // stay Double.
  if (whole && value >= -2147483648.0 && value <= 2147483647.0) {
    return MakeInt(static_cast<int32_t>(value), userCreated);
  }
  if (whole && value >= 0 && value <= 4294967295.0) {
    return MakeUInt(static_cast<uint32_t>(value), userCreated);
  }
  return MakeDouble(value, userCreated);
}

CefRefPtr<V8ValueImpl> V8ValueImpl::MakeString(std::u16string value, bool userCreated) {
  CefRefPtr<V8ValueImpl> made = new V8ValueImpl(Type::String, userCreated);
  made->mString = std::move(value);
  return made;
}

CefRefPtr<V8ValueImpl> V8ValueImpl::FromDescription(const JsonValue& description) {
  const Type type = TypeFromName(description["t"].AsString());
  switch (type) {
    case Type::Bool:
      return MakeBool(description["b"].AsBool(), false);
    case Type::Double: {
      const JsonValue& number = description["d"];
      // A number that JSON cannot carry arrives as text in d, so both forms are read.
      return MakeNumber(number.IsNumber() ? number.AsDouble() : NumberFromText(number.AsString()), false);
    }
    case Type::String:
      // CefString converts the UTF-8 JSON text to the UTF-16 form that is stored.
      return MakeString(CefString(description["s"].AsString()).ToString16(), false);
    default:
      // Every other type, including an unknown name read as Object, keeps no contents.
      return Make(type, false);
  }
}

CefRefPtr<V8ValueImpl> V8ValueImpl::FromRemoteObject(const JsonValue& object) {
  const std::string& type = object["type"].AsString();
  const std::string& subtype = object["subtype"].AsString();
  const JsonValue& value = object["value"];
  if (type == "boolean") {
    return MakeBool(value.AsBool(), false);
  }
  if (type == "number") {
    // DevTools puts -0, NaN and the infinities in unserializableValue instead of value.
    return MakeNumber(
      value.IsNumber() ? value.AsDouble() : NumberFromText(object["unserializableValue"].AsString()), false);
  }
  if (type == "string") {
    return MakeString(CefString(value.AsString()).ToString16(), false);
  }
  // DevTools reports null, arrays, dates, array buffers and promises as type object with a
  // subtype; any other subtype becomes a plain object.
  if (type == "object") {
    const Type objectType = subtype == "null" ? Type::Null
      : subtype == "array"                    ? Type::Array
      : subtype == "date"                     ? Type::Date
      : subtype == "arraybuffer"              ? Type::ArrayBuffer
      : subtype == "promise"                  ? Type::Promise
                                              : Type::Object;
    return Make(objectType, false);
  }
  // The remaining types, such as undefined, function, symbol and bigint, are mapped by name.
  return Make(TypeFromName(type), false);
}

bool V8ValueImpl::IsValid() {
  // No value here is tied to a context, so every value answers valid.
  return true;
}

bool V8ValueImpl::IsUndefined() {
  return mType == Type::Undefined;
}

bool V8ValueImpl::IsNull() {
  return mType == Type::Null;
}

bool V8ValueImpl::IsBool() {
  return mType == Type::Bool;
}

// CEF answers both for either integer type.
bool V8ValueImpl::IsInt() {
  return mType == Type::Int || mType == Type::UInt;
}

bool V8ValueImpl::IsUInt() {
  return mType == Type::Int || mType == Type::UInt;
}

bool V8ValueImpl::IsDouble() {
  // Every number answers IsDouble, whether integer or not; GetDoubleValue converts the integer
  // types.
  return mType == Type::Int || mType == Type::UInt || mType == Type::Double;
}

bool V8ValueImpl::IsDate() {
  return mType == Type::Date;
}

bool V8ValueImpl::IsString() {
  return mType == Type::String;
}

bool V8ValueImpl::IsObject() {
  // Null, Symbol and BigInt do not count as objects.
  return mType == Type::Object || mType == Type::Array || mType == Type::Function || mType == Type::Date ||
    mType == Type::ArrayBuffer || mType == Type::Promise;
}

bool V8ValueImpl::IsArray() {
  return mType == Type::Array;
}

bool V8ValueImpl::IsArrayBuffer() {
  return mType == Type::ArrayBuffer;
}

bool V8ValueImpl::IsFunction() {
  return mType == Type::Function;
}

bool V8ValueImpl::IsPromise() {
  return mType == Type::Promise;
}

bool V8ValueImpl::IsSame(CefRefPtr<CefV8Value> that) {
  // Compares identity only, so two separately made values with equal contents are not the same.
  return that.get() == this;
}

bool V8ValueImpl::GetBoolValue() {
  // False for every non-bool type; this is not a truthiness test.
  return mType == Type::Bool && mBool;
}

int32_t V8ValueImpl::GetIntValue() {
  // Reads the shared bits as signed for either integer type, so a UInt of 4294967293 gives -3.
  return IsInt() ? static_cast<int32_t>(mIntBits) : 0;
}

uint32_t V8ValueImpl::GetUIntValue() {
  return IsUInt() ? mIntBits : 0;
}

double V8ValueImpl::GetDoubleValue() {
  switch (mType) {
    case Type::Int:
      // The cast back to int32_t restores the sign before widening to double.
      return static_cast<int32_t>(mIntBits);
    case Type::UInt:
      return mIntBits;
    case Type::Double:
      return mDouble;
    default:
      return 0;
  }
}

CefString V8ValueImpl::GetStringValue() {
  // Non-strings give an empty string rather than a conversion.
  return mType == Type::String ? CefString(mString) : CefString();
}

bool V8ValueImpl::IsUserCreated() {
  return mUserCreated;
}

}// namespace cef_standin

using cef_standin::V8ValueImpl;

// These factory functions mark their values user-created, unlike values read from DevTools
// replies.
CefRefPtr<CefV8Value> CefV8Value::CreateUndefined() {
  return V8ValueImpl::Make(V8ValueImpl::Type::Undefined, true);
}

CefRefPtr<CefV8Value> CefV8Value::CreateNull() {
  return V8ValueImpl::Make(V8ValueImpl::Type::Null, true);
}

CefRefPtr<CefV8Value> CefV8Value::CreateBool(bool value) {
  return V8ValueImpl::MakeBool(value, true);
}

CefRefPtr<CefV8Value> CefV8Value::CreateInt(int32_t value) {
  return V8ValueImpl::MakeInt(value, true);
}

CefRefPtr<CefV8Value> CefV8Value::CreateUInt(uint32_t value) {
  return V8ValueImpl::MakeUInt(value, true);
}

// CreateDouble keeps the Double type even for whole numbers, unlike MakeNumber.
CefRefPtr<CefV8Value> CefV8Value::CreateDouble(double value) {
  return V8ValueImpl::MakeDouble(value, true);
}

CefRefPtr<CefV8Value> CefV8Value::CreateString(const CefString& value) {
  return V8ValueImpl::MakeString(value.ToString16(), true);
}
