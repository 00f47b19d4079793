/*
 * Stands in for CEF's V8 context and an integer V8 value in tests. FakeV8Context tracks how deeply
 * it is entered, counts exits and records every Eval with its code, URL, start line and whether it
 * was entered at that moment. A test can therefore check that script runs only between Enter and
 * Exit. Clearing mEnterSucceeds makes Enter fail. FakeV8Value answers the int, uint and double
 * queries with yes and the other type queries with no.
 */
#pragma once

// A render process's JavaScript context and values as CEF hands them to
// the render-process bridge, recording what is asked of them.

#include <include/cef_v8.h>

#include <string>
#include <vector>

class FakeV8Context final : public CefV8Context {
 public:
  struct Evaluation {
    std::string mCode;
    std::string mScriptUrl;
    int mStartLine;
    // Whether the context was entered at the time.
    bool mEntered;
  };

  CefRefPtr<CefTaskRunner> GetTaskRunner() override {
    return nullptr;
  }
  bool IsValid() override {
    return true;
  }
  CefRefPtr<CefBrowser> GetBrowser() override {
    return nullptr;
  }
  CefRefPtr<CefFrame> GetFrame() override {
    return nullptr;
  }
  // A failed Enter leaves mDepth as it was, while Exit always decrements it and counts in mExits,
  // so a test can tell whether its caller still exits after an Enter that failed.
  bool Enter() override {
    if (!mEnterSucceeds) {
      return false;
    }
    ++mDepth;
    return true;
  }
  bool Exit() override {
    --mDepth;
    ++mExits;
    return true;
  }
  bool IsSame(CefRefPtr<CefV8Context> that) override {
    return that.get() == this;
  }
  bool Eval(
    const CefString& code,
    const CefString& scriptUrl,
    int startLine,
    CefRefPtr<CefV8Value>&,
    CefRefPtr<CefV8Exception>&) override {
    // mEntered is taken from mDepth at the moment of the call. Nothing is written to the result or
    // exception out-parameters, yet Eval reports success.
    mEvaluations.push_back({code.ToString(), scriptUrl.ToString(), startLine, mDepth > 0});
    return true;
  }

  bool mEnterSucceeds {true};
  int mDepth {};
  int mExits {};
  std::vector<Evaluation> mEvaluations;

  IMPLEMENT_REFCOUNTING(FakeV8Context);
};

// A value of CEF's int type: its getters give the integer only as a number.
class FakeV8Value final : public CefV8Value {
 public:
  explicit FakeV8Value(int32_t value) : mValue(value) {
  }

  bool IsValid() override {
    return true;
  }
  bool IsUndefined() override {
    return false;
  }
  bool IsNull() override {
    return false;
  }
  bool IsBool() override {
    return false;
  }
  bool IsInt() override {
    return true;
  }
  bool IsUInt() override {
    return true;
  }
  bool IsDouble() override {
    return true;
  }
  bool IsDate() override {
    return false;
  }
  bool IsString() override {
    return false;
  }
  bool IsObject() override {
    return false;
  }
  bool IsArray() override {
    return false;
  }
  bool IsArrayBuffer() override {
    return false;
  }
  bool IsFunction() override {
    return false;
  }
  bool IsPromise() override {
    return false;
  }
  bool IsSame(CefRefPtr<CefV8Value> that) override {
    return that.get() == this;
  }
  bool GetBoolValue() override {
    return false;
  }
  int32_t GetIntValue() override {
    return mValue;
  }
  uint32_t GetUIntValue() override {
    // A negative value wraps here: -1 gives 4294967295, while GetDoubleValue gives -1.0.
    return static_cast<uint32_t>(mValue);
  }
  double GetDoubleValue() override {
    return mValue;
  }
  CefString GetStringValue() override {
    return {};
  }
  bool IsUserCreated() override {
    return true;
  }

 private:
  int32_t mValue;

  IMPLEMENT_REFCOUNTING(FakeV8Value);
};
