/*
 * A list holds only ints and strings. Every setter, resize, clear and remove returns false, as on
 * a read-only list, so a receiver that tries to change it sees a refusal. Getters give zero, false
 * or an empty string for an index out of range or a value of the other kind, so a test can hand a
 * receiver a short or mistyped list and see how it copes.
 */
#pragma once

// A process message as a receiver gets it: a name and a read-only list of
// values, made without CEF's factory so that a test can hand any list to a
// receiver.

#include <include/cef_process_message.h>
#include <include/cef_values.h>

#include <string>
#include <variant>
#include <vector>

class FakeListValue final : public CefListValue {
 public:
  using Value = std::variant<int, std::string>;

  explicit FakeListValue(std::vector<Value> values) : mValues(std::move(values)) {
  }

  bool IsValid() override {
    return true;
  }
  bool IsOwned() override {
    return true;
  }
  bool IsReadOnly() override {
    return true;
  }
  bool IsSame(CefRefPtr<CefListValue> that) override {
    return that.get() == this;
  }
  bool IsEqual(CefRefPtr<CefListValue> that) override {
    return IsSame(that);
  }
  // The copy holds the same values but is a new object, so IsSame and IsEqual both report it as
  // different from this one.
  CefRefPtr<CefListValue> Copy() override {
    return new FakeListValue(mValues);
  }
  bool SetSize(size_t) override {
    return false;
  }
  size_t GetSize() override {
    return mValues.size();
  }
  bool Clear() override {
    return false;
  }
  bool Remove(size_t) override {
    return false;
  }
  CefValueType GetType(size_t index) override {
    if (index >= mValues.size()) {
      return VTYPE_INVALID;
    }
    // With only two kinds in the variant, anything that is not an int is a string.
    return std::holds_alternative<int>(mValues[index]) ? VTYPE_INT : VTYPE_STRING;
  }
  bool GetBool(size_t) override {
    return false;
  }
  int GetInt(size_t index) override {
    const auto value = index < mValues.size() ? std::get_if<int>(&mValues[index]) : nullptr;
    return value ? *value : 0;
  }
  double GetDouble(size_t index) override {
    // Reads the value as an int and widens it, so 3 gives 3.0 while a string or an index past the
    // end gives 0.0.
    return GetInt(index);
  }
  CefString GetString(size_t index) override {
    const auto value
      = index < mValues.size() ? std::get_if<std::string>(&mValues[index]) : nullptr;
    return value ? CefString(*value) : CefString();
  }
  bool SetNull(size_t) override {
    return false;
  }
  bool SetBool(size_t, bool) override {
    return false;
  }
  bool SetInt(size_t, int) override {
    return false;
  }
  bool SetDouble(size_t, double) override {
    return false;
  }
  bool SetString(size_t, const CefString&) override {
    return false;
  }

 private:
  std::vector<Value> mValues;

  IMPLEMENT_REFCOUNTING(FakeListValue);
};

class FakeProcessMessage final : public CefProcessMessage {
 public:
  // The argument list is made once here, and GetArgumentList returns that same object on every
  // call.
  FakeProcessMessage(std::string name, std::vector<FakeListValue::Value> values)
    : mName(std::move(name)), mArguments(new FakeListValue(std::move(values))) {
  }

  bool IsValid() override {
    return true;
  }
  bool IsReadOnly() override {
    return true;
  }
  CefRefPtr<CefProcessMessage> Copy() override {
    return nullptr;
  }
  CefString GetName() override {
    return mName;
  }
  CefRefPtr<CefListValue> GetArgumentList() override {
    return mArguments;
  }

 private:
  std::string mName;
  CefRefPtr<FakeListValue> mArguments;

  IMPLEMENT_REFCOUNTING(FakeProcessMessage);
};
