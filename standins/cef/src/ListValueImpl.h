/*
 * Declares ListValueImpl, a CefListValue whose entries are a variant of exactly five kinds: null,
 * bool, int, double and UTF-16 string. The implementation's type tables depend on the order of
 * those alternatives. A mutex guards the entries, and a read-only flag, fixed at construction,
 * makes every change fail.
 */
#pragma once

#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "Json.h"
#include "include/cef_values.h"

namespace cef_standin {

class ListValueImpl : public CefListValue {
 public:
  using Value = std::variant<std::monostate, bool, int, double, std::u16string>;

  // The defaults give an empty, writable list; CefListValue::Create uses them.
  explicit ListValueImpl(std::vector<Value> values = {}, bool readOnly = false);

  // The list as JSON for the channel between the processes, and back (as a
  // read-only list, as received messages' lists are).
  JsonValue ToJson();
  static CefRefPtr<ListValueImpl> FromJson(const JsonValue& json);

  bool IsValid() override;
  bool IsOwned() override;
  bool IsReadOnly() override;
  bool IsSame(CefRefPtr<CefListValue> that) override;
  bool IsEqual(CefRefPtr<CefListValue> that) override;
  CefRefPtr<CefListValue> Copy() override;
  bool SetSize(size_t size) override;
  size_t GetSize() override;
  bool Clear() override;
  bool Remove(size_t index) override;
  CefValueType GetType(size_t index) override;
  bool GetBool(size_t index) override;
  int GetInt(size_t index) override;
  double GetDouble(size_t index) override;
  CefString GetString(size_t index) override;
  bool SetNull(size_t index) override;
  bool SetBool(size_t index, bool value) override;
  bool SetInt(size_t index, int value) override;
  bool SetDouble(size_t index, double value) override;
  bool SetString(size_t index, const CefString& value) override;

 private:
  std::vector<Value> Snapshot();
  bool Store(size_t index, Value value);

  std::mutex mMutex;
  // Fixed at construction, so it can be read without the mutex.
  const bool mReadOnly;
  std::vector<Value> mValues;

  // Supplies CEF's reference counting; instances are created with new and held through CefRefPtr.
  IMPLEMENT_REFCOUNTING(ListValueImpl);
};

}// namespace cef_standin
