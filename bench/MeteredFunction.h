#pragma once

// A function put in another's place, for instance in a module's import
// table or a dispatch table, that meters each call through a boundary and
// hands it on to the function it replaces.

#include <algorithm>
#include <cstddef>
#include <span>
#include <string_view>

#include "CallMeter.h"

struct MeteredFunction {
  std::string_view mName;
  // To be put in the replaced function's place.
  void* mMeter;
  // Sets the replaced function, and the index of this one among its
  // boundary's functions.
  void (*mBind)(void* replaced, size_t function);
};

template <size_t N>
struct FunctionName {
  constexpr FunctionName(const char (&name)[N]) {
    std::copy_n(name, N, mName);
  }
  char mName[N];
};

template <Boundary B, FunctionName Name, class Function>
struct MeteredCall;

template <Boundary B, FunctionName Name, class Result, class... Arguments>
struct MeteredCall<B, Name, Result (*)(Arguments...)> {
  static inline Result (*sReplaced)(Arguments...) {nullptr};
  static inline size_t sFunction {0};

  static Result Call(Arguments... arguments) {
    const CallMeter::Scope scope {B, sFunction};
    return sReplaced(arguments...);
  }
  static void Bind(void* replaced, size_t function) {
    sReplaced = reinterpret_cast<Result (*)(Arguments...)>(replaced);
    sFunction = function;
  }
};

template <Boundary B, FunctionName Name, class Function>
MeteredFunction Metered() {
  using Call = MeteredCall<B, Name, Function>;
  return {Name.mName, reinterpret_cast<void*>(&Call::Call), &Call::Bind};
}

// The entry for a name, or null.
inline const MeteredFunction* FindMetered(
  std::span<const MeteredFunction> functions,
  std::string_view name) {
  const auto it = std::ranges::find(functions, name, &MeteredFunction::mName);
  return it == functions.end() ? nullptr : &*it;
}
