/*
 * Implements CefListValue as a mutex-guarded vector of variants holding null, bool, int, double or
 * UTF-16 strings, and converts the list to and from JSON for the channel between processes. Each
 * getter and setter takes the mutex, and conversion and comparison work on copies taken by
 * Snapshot. Changes go through Store, SetSize or Remove, which refuse on a read-only list.
 * FromJson always builds a read-only list, while Create and Copy build writable ones.
 */
#include "ListValueImpl.h"

namespace cef_standin {

namespace {

// Each entry travels as [type, value].
constexpr const char* kTypeNames[] = {"null", "bool", "int", "double", "string"};

}// namespace

ListValueImpl::ListValueImpl(std::vector<Value> values, bool readOnly)
  : mReadOnly(readOnly), mValues(std::move(values)) {
}

JsonValue ListValueImpl::ToJson() {
  JsonValue json(JsonValue::Array {});
  // Serializes a copy, so the mutex is not held while the JSON is built.
  for (const auto& value : Snapshot()) {
    JsonValue entry(JsonValue::Array {});
    // kTypeNames is indexed by the variant's index, so its order must match Value's alternatives.
    // For example, SetInt(0, 5) becomes [["int",5]].
    entry.Push(kTypeNames[value.index()]);
    switch (value.index()) {
      case 1:
        entry.Push(std::get<bool>(value));
        break;
      case 2:
        entry.Push(std::get<int>(value));
        break;
      case 3:
        entry.Push(std::get<double>(value));
        break;
      case 4:
        // The UTF-16 string travels as UTF-8 through CefString.
        entry.Push(CefString(std::get<std::u16string>(value)).ToString());
        break;
      // A null entry carries only its type name: ["null"].
      default:
        break;
    }
    json.Push(std::move(entry));
  }
  return json;
}

// Reading is lenient. A json that is not an array gives an empty list, and an entry with a missing
// or unknown type becomes null. A value of the wrong JSON type takes the accessor's fallback
// (false, 0 or empty), and ["int", 2.7] becomes int 2.
CefRefPtr<ListValueImpl> ListValueImpl::FromJson(const JsonValue& json) {
  std::vector<Value> values;
  for (const auto& entry : json.AsArray()) {
    const auto& items = entry.AsArray();
    const std::string type = items.empty() ? "null" : items[0].AsString();
    const JsonValue& value = items.size() > 1 ? items[1] : JsonValue();
    if (type == "bool") {
      values.emplace_back(value.AsBool());
    } else if (type == "int") {
      values.emplace_back(static_cast<int>(value.AsInt()));
    } else if (type == "double") {
      values.emplace_back(value.AsDouble());
    } else if (type == "string") {
      values.emplace_back(CefString(value.AsString()).ToString16());
    } else {
      values.emplace_back();
    }
  }
  return new ListValueImpl(std::move(values), true);
}

std::vector<ListValueImpl::Value> ListValueImpl::Snapshot() {
  std::lock_guard lock(mMutex);
  return mValues;
}

// Grows the list as needed: SetInt(3, 7) on an empty list gives size 4, with nulls at 0 to 2.
// mReadOnly is const, so it is checked before locking.
bool ListValueImpl::Store(size_t index, Value value) {
  if (mReadOnly) {
    return false;
  }
  std::lock_guard lock(mMutex);
  if (index >= mValues.size()) {
    mValues.resize(index + 1);
  }
  mValues[index] = std::move(value);
  return true;
}

bool ListValueImpl::IsValid() {
  return true;
}

bool ListValueImpl::IsOwned() {
  return false;
}

bool ListValueImpl::IsReadOnly() {
  return mReadOnly;
}

bool ListValueImpl::IsSame(CefRefPtr<CefListValue> that) {
  return that.get() == this;
}

// Only another ListValueImpl can be equal. Entries compare by variant type and value, so int 1 and
// double 1.0 differ.
bool ListValueImpl::IsEqual(CefRefPtr<CefListValue> that) {
  auto* other = dynamic_cast<ListValueImpl*>(that.get());
  return other && (other == this || other->Snapshot() == Snapshot());
}

// The copy is always writable, even when this list is read-only.
CefRefPtr<CefListValue> ListValueImpl::Copy() {
  return new ListValueImpl(Snapshot(), false);
}

// Shrinking drops entries from the end; growing appends nulls.
bool ListValueImpl::SetSize(size_t size) {
  if (mReadOnly) {
    return false;
  }
  std::lock_guard lock(mMutex);
  mValues.resize(size);
  return true;
}

size_t ListValueImpl::GetSize() {
  std::lock_guard lock(mMutex);
  return mValues.size();
}

bool ListValueImpl::Clear() {
  return SetSize(0);
}

bool ListValueImpl::Remove(size_t index) {
  if (mReadOnly) {
    return false;
  }
  std::lock_guard lock(mMutex);
  if (index >= mValues.size()) {
    return false;
  }
  mValues.erase(mValues.begin() + static_cast<ptrdiff_t>(index));
  return true;
}

// Maps the variant index to CEF's type in the same order as Value; an index past the end gives
// VTYPE_INVALID.
CefValueType ListValueImpl::GetType(size_t index) {
  std::lock_guard lock(mMutex);
  if (index >= mValues.size()) {
    return VTYPE_INVALID;
  }
  constexpr CefValueType kTypes[] = {
    VTYPE_NULL, VTYPE_BOOL, VTYPE_INT, VTYPE_DOUBLE, VTYPE_STRING};
  return kTypes[mValues[index].index()];
}

// For an index past the end or an entry of another type, the getters return false, 0 or an empty
// string.
bool ListValueImpl::GetBool(size_t index) {
  std::lock_guard lock(mMutex);
  if (index < mValues.size()) {
    if (const auto* value = std::get_if<bool>(&mValues[index])) {
      return *value;
    }
  }
  return false;
}

int ListValueImpl::GetInt(size_t index) {
  std::lock_guard lock(mMutex);
  if (index < mValues.size()) {
    if (const auto* value = std::get_if<int>(&mValues[index])) {
      return *value;
    }
  }
  return 0;
}

double ListValueImpl::GetDouble(size_t index) {
  std::lock_guard lock(mMutex);
  if (index < mValues.size()) {
    if (const auto* value = std::get_if<double>(&mValues[index])) {
      return *value;
    }
    // GetDouble also reads an int entry, widened; GetInt does not read doubles.
    if (const auto* value = std::get_if<int>(&mValues[index])) {
      return *value;
    }
  }
  return 0;
}

CefString ListValueImpl::GetString(size_t index) {
  std::lock_guard lock(mMutex);
  if (index < mValues.size()) {
    if (const auto* value = std::get_if<std::u16string>(&mValues[index])) {
      return *value;
    }
  }
  return CefString();
}

bool ListValueImpl::SetNull(size_t index) {
  return Store(index, std::monostate {});
}

bool ListValueImpl::SetBool(size_t index, bool value) {
  return Store(index, value);
}

bool ListValueImpl::SetInt(size_t index, int value) {
  return Store(index, value);
}

bool ListValueImpl::SetDouble(size_t index, double value) {
  return Store(index, value);
}

bool ListValueImpl::SetString(size_t index, const CefString& value) {
  return Store(index, value.ToString16());
}

}// namespace cef_standin

// CEF's factory, which returns an empty, writable list.
CefRefPtr<CefListValue> CefListValue::Create() {
  return new cef_standin::ListValueImpl();
}
