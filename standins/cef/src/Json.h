#pragma once

// A JSON value, as the DevTools protocol and the stand-in's own channel
// between its processes exchange them. Numbers are doubles; object members
// keep their order.

#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace cef_standin {

class JsonValue {
 public:
  using Array = std::vector<JsonValue>;
  using Object = std::vector<std::pair<std::string, JsonValue>>;

  JsonValue() = default;
  JsonValue(std::nullptr_t) {
  }
  JsonValue(bool value) : mValue(value) {
  }
  JsonValue(int value) : mValue(static_cast<double>(value)) {
  }
  JsonValue(int64_t value) : mValue(static_cast<double>(value)) {
  }
  JsonValue(uint32_t value) : mValue(static_cast<double>(value)) {
  }
  JsonValue(double value) : mValue(value) {
  }
  JsonValue(std::string value) : mValue(std::move(value)) {
  }
  JsonValue(std::string_view value) : mValue(std::string(value)) {
  }
  JsonValue(const char* value) : mValue(std::string(value)) {
  }
  JsonValue(Array value) : mValue(std::move(value)) {
  }
  JsonValue(Object value) : mValue(std::move(value)) {
  }

  // Throws std::runtime_error on text that is not one JSON value.
  static JsonValue Parse(std::string_view text);
  std::string Serialize() const;
  void SerializeTo(std::string& out) const;

  bool IsNull() const {
    return std::holds_alternative<std::nullptr_t>(mValue);
  }
  bool IsBool() const {
    return std::holds_alternative<bool>(mValue);
  }
  bool IsNumber() const {
    return std::holds_alternative<double>(mValue);
  }
  bool IsString() const {
    return std::holds_alternative<std::string>(mValue);
  }
  bool IsArray() const {
    return std::holds_alternative<Array>(mValue);
  }
  bool IsObject() const {
    return std::holds_alternative<Object>(mValue);
  }

  // The value, or the fallback when it has another type.
  bool AsBool(bool fallback = false) const;
  double AsDouble(double fallback = 0) const;
  int64_t AsInt(int64_t fallback = 0) const;
  const std::string& AsString() const;
  std::string TakeString();
  const Array& AsArray() const;
  Array& MutableArray();

  // The member `key` of an object, or null.
  const JsonValue& operator[](std::string_view key) const;
  const JsonValue* Find(std::string_view key) const;
  JsonValue* Find(std::string_view key);
  // Adds or replaces a member; makes a null value an object.
  JsonValue& Set(std::string_view key, JsonValue value);
  // Appends to an array; makes a null value an array.
  JsonValue& Push(JsonValue value);

 private:
  std::variant<std::nullptr_t, bool, double, std::string, Array, Object> mValue;
};

}// namespace cef_standin
