#include "V8ValueImpl.h"

#include <cmath>
#include <cstdlib>
#include <limits>

namespace cef_standin {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// ECMAScript's ToUint32 (ToInt32 is the same bits as signed).
uint32_t ToUint32(double number) {
  if (!std::isfinite(number)) {
    return 0;
  }
  double modulo = std::fmod(std::trunc(number), 4294967296.0);
  if (modulo < 0) {
    modulo += 4294967296.0;
  }
  return static_cast<uint32_t>(modulo);
}

double NumberFromText(const std::string& text) {
  if (text == "NaN") {
    return kNaN;
  }
  if (text == "Infinity") {
    return std::numeric_limits<double>::infinity();
  }
  if (text == "-Infinity") {
    return -std::numeric_limits<double>::infinity();
  }
  if (text == "-0") {
    return -0.0;
  }
  return kNaN;
}

// ECMAScript's ToNumber of a string, for the common forms.
double StringToNumber(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\n\r\v\f");
  if (first == std::string::npos) {
    return 0;
  }
  const std::string trimmed = text.substr(first, text.find_last_not_of(" \t\n\r\v\f") - first + 1);
  if (trimmed == "Infinity" || trimmed == "+Infinity" || trimmed == "-Infinity") {
    return NumberFromText(trimmed == "+Infinity" ? "Infinity" : trimmed);
  }
  char* end = nullptr;
  const bool hex = trimmed.size() > 2 && trimmed[0] == '0' && (trimmed[1] == 'x' || trimmed[1] == 'X');
  const double value = hex ? static_cast<double>(std::strtoull(trimmed.c_str() + 2, &end, 16))
                           : std::strtod(trimmed.c_str(), &end);
  if (end != trimmed.c_str() + trimmed.size() || trimmed.find_first_of("iInN") != std::string::npos) {
    return kNaN;
  }
  return value;
}

V8ValueImpl::Type TypeFromName(const std::string& name) {
  using Type = V8ValueImpl::Type;
  static const std::pair<const char*, Type> kNames[] = {
    {"undefined", Type::Undefined}, {"null", Type::Null}, {"boolean", Type::Bool}, {"number", Type::Number},
    {"string", Type::String}, {"object", Type::Object}, {"array", Type::Array}, {"function", Type::Function},
    {"date", Type::Date}, {"arraybuffer", Type::ArrayBuffer}, {"promise", Type::Promise},
    {"symbol", Type::Symbol}, {"bigint", Type::BigInt}};
  for (const auto& [text, type] : kNames) {
    if (name == text) {
      return type;
    }
  }
  return Type::Object;
}

}// namespace

V8ValueImpl::V8ValueImpl(Type type, bool boolean, double number, std::u16string string, bool userCreated)
  : mType(type), mBoolean(boolean), mNumber(number), mString(std::move(string)), mUserCreated(userCreated) {
}

CefRefPtr<V8ValueImpl> V8ValueImpl::FromDescription(const JsonValue& description) {
  const JsonValue& number = description["d"];
  return new V8ValueImpl(
    TypeFromName(description["t"].AsString()),
    description["b"].AsBool(),
    number.IsNumber() ? number.AsDouble() : NumberFromText(number.AsString()),
    CefString(description["s"].AsString()).ToString16(),
    false);
}

CefRefPtr<V8ValueImpl> V8ValueImpl::FromRemoteObject(const JsonValue& object) {
  const std::string& type = object["type"].AsString();
  const std::string& subtype = object["subtype"].AsString();
  const JsonValue& value = object["value"];
  if (type == "undefined") {
    return new V8ValueImpl(Type::Undefined, false, kNaN, {}, false);
  }
  if (type == "boolean") {
    return new V8ValueImpl(Type::Bool, value.AsBool(), value.AsBool() ? 1 : 0, {}, false);
  }
  if (type == "number") {
    const double number = value.IsNumber() ? value.AsDouble() : NumberFromText(object["unserializableValue"].AsString());
    return new V8ValueImpl(Type::Number, number != 0 && !std::isnan(number), number, {}, false);
  }
  if (type == "string") {
    const std::string& text = value.AsString();
    return new V8ValueImpl(Type::String, !text.empty(), StringToNumber(text), CefString(text).ToString16(), false);
  }
  if (type == "object" && subtype == "null") {
    return new V8ValueImpl(Type::Null, false, 0, {}, false);
  }
  if (type == "object") {
    const Type objectType = subtype == "array" ? Type::Array
      : subtype == "date"                      ? Type::Date
      : subtype == "arraybuffer"               ? Type::ArrayBuffer
      : subtype == "promise"                   ? Type::Promise
                                               : Type::Object;
    return new V8ValueImpl(objectType, true, kNaN, {}, false);
  }
  return new V8ValueImpl(TypeFromName(type), true, kNaN, {}, false);
}

bool V8ValueImpl::IsValid() {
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

bool V8ValueImpl::IsInt() {
  return mType == Type::Number && std::trunc(mNumber) == mNumber && mNumber >= -2147483648.0 &&
    mNumber <= 2147483647.0;
}

bool V8ValueImpl::IsUInt() {
  return mType == Type::Number && std::trunc(mNumber) == mNumber && mNumber >= 0 && mNumber <= 4294967295.0;
}

bool V8ValueImpl::IsDouble() {
  return mType == Type::Number;
}

bool V8ValueImpl::IsDate() {
  return mType == Type::Date;
}

bool V8ValueImpl::IsString() {
  return mType == Type::String;
}

bool V8ValueImpl::IsObject() {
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
  return that.get() == this;
}

bool V8ValueImpl::GetBoolValue() {
  return mBoolean;
}

int32_t V8ValueImpl::GetIntValue() {
  return static_cast<int32_t>(ToUint32(mNumber));
}

uint32_t V8ValueImpl::GetUIntValue() {
  return ToUint32(mNumber);
}

double V8ValueImpl::GetDoubleValue() {
  return mNumber;
}

CefString V8ValueImpl::GetStringValue() {
  return mType == Type::String ? CefString(mString) : CefString();
}

bool V8ValueImpl::IsUserCreated() {
  return mUserCreated;
}

}// namespace cef_standin

using cef_standin::V8ValueImpl;

CefRefPtr<CefV8Value> CefV8Value::CreateUndefined() {
  return new V8ValueImpl(V8ValueImpl::Type::Undefined, false, std::numeric_limits<double>::quiet_NaN(), {}, true);
}

CefRefPtr<CefV8Value> CefV8Value::CreateNull() {
  return new V8ValueImpl(V8ValueImpl::Type::Null, false, 0, {}, true);
}

CefRefPtr<CefV8Value> CefV8Value::CreateBool(bool value) {
  return new V8ValueImpl(V8ValueImpl::Type::Bool, value, value ? 1 : 0, {}, true);
}

CefRefPtr<CefV8Value> CefV8Value::CreateInt(int32_t value) {
  return new V8ValueImpl(V8ValueImpl::Type::Number, value != 0, value, {}, true);
}

CefRefPtr<CefV8Value> CefV8Value::CreateUInt(uint32_t value) {
  return new V8ValueImpl(V8ValueImpl::Type::Number, value != 0, value, {}, true);
}

CefRefPtr<CefV8Value> CefV8Value::CreateDouble(double value) {
  return new V8ValueImpl(V8ValueImpl::Type::Number, value != 0 && !std::isnan(value), value, {}, true);
}

CefRefPtr<CefV8Value> CefV8Value::CreateString(const CefString& value) {
  return new V8ValueImpl(
    V8ValueImpl::Type::String, !value.empty(), cef_standin::StringToNumber(value.ToString()), value.ToString16(), true);
}
