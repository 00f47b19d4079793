#pragma once

// Member names of an aggregate without language reflection: the members are
// reached through structured bindings of a declared-only object, and GCC's
// __PRETTY_FUNCTION__ spells a pointer to one of them as
// "(& object<T>.T::mName)", from which the name is cut.

#include <cstddef>
#include <string_view>
#include <tuple>
#include <utility>

namespace magic_args::detail {

// Converts to any member type; only used in unevaluated initialisations.
struct AnyValue {
  template <class T>
  operator T() const;
};

template <class T, class... Filled>
consteval std::size_t CountMembers() {
  if constexpr (requires { T {Filled {}..., AnyValue {}}; }) {
    return CountMembers<T, Filled..., AnyValue>();
  } else {
    return sizeof...(Filled);
  }
}

template <class T>
inline constexpr std::size_t MemberCount = CountMembers<T>();

inline constexpr std::size_t MaxMemberCount = 8;

// References to the members of `record`, in declaration order.
template <class T>
constexpr auto Tie(T& record) {
  constexpr auto count = MemberCount<std::remove_cv_t<T>>;
  static_assert(count > 0 && count <= MaxMemberCount, "records of 1 to 8 members are supported");
  if constexpr (count == 1) {
    auto& [m0] = record;
    return std::tie(m0);
  } else if constexpr (count == 2) {
    auto& [m0, m1] = record;
    return std::tie(m0, m1);
  } else if constexpr (count == 3) {
    auto& [m0, m1, m2] = record;
    return std::tie(m0, m1, m2);
  } else if constexpr (count == 4) {
    auto& [m0, m1, m2, m3] = record;
    return std::tie(m0, m1, m2, m3);
  } else if constexpr (count == 5) {
    auto& [m0, m1, m2, m3, m4] = record;
    return std::tie(m0, m1, m2, m3, m4);
  } else if constexpr (count == 6) {
    auto& [m0, m1, m2, m3, m4, m5] = record;
    return std::tie(m0, m1, m2, m3, m4, m5);
  } else if constexpr (count == 7) {
    auto& [m0, m1, m2, m3, m4, m5, m6] = record;
    return std::tie(m0, m1, m2, m3, m4, m5, m6);
  } else {
    auto& [m0, m1, m2, m3, m4, m5, m6, m7] = record;
    return std::tie(m0, m1, m2, m3, m4, m5, m6, m7);
  }
}

// Declared, never defined: only its members' addresses are spelled.
template <class T>
extern const T gDeclaredOnly;

template <class T>
struct MemberAddress {
  const T* mValue;
};

template <class T>
constexpr MemberAddress<T> MakeMemberAddress(const T& member) {
  return {&member};
}

template <auto Address>
consteval std::string_view SpellAddress() {
  return __PRETTY_FUNCTION__;
}

template <class T, std::size_t Index>
consteval std::string_view MemberName() {
  constexpr std::string_view text
    = SpellAddress<MakeMemberAddress(std::get<Index>(Tie(gDeclaredOnly<T>)))>();
  constexpr auto end = text.find(")}");
  constexpr auto begin = text.rfind("::", end);
  static_assert(end != text.npos && begin != text.npos, "unexpected __PRETTY_FUNCTION__ layout");
  return text.substr(begin + 2, end - begin - 2);
}

}// namespace magic_args::detail
