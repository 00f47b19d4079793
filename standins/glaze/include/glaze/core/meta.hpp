#pragma once

// How records and enumerations appear in JSON. Each type lists its members
// or enumerators once; both the reader and the writer follow that list, so
// adding a member is one pair of arguments:
//
//   template <>
//   struct glz::meta<Settings> {
//     using T = Settings;
//     static constexpr auto value = glz::object("enabled", &T::enabled, "scale", &T::scale);
//   };
//
//   template <>
//   struct glz::meta<Side> {
//     using T = Side;
//     static constexpr auto value = glz::enumerate("Left", T::Left, "Right", T::Right);
//   };

#include <array>
#include <cstddef>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

namespace glz {

template <class T>
struct meta;

namespace detail {

template <class Record, class Value>
struct Member {
  // Written as is and matched byte for byte.
  std::string_view key;
  Value Record::*pointer;
};

// Members in declaration order, which is the order they are written in.
template <class... Members>
struct Object {
  std::tuple<Members...> members;
};

template <class Enum>
struct Enumerator {
  std::string_view name;
  Enum value;
};

template <class Enum, size_t Count>
struct Enumerate {
  std::array<Enumerator<Enum>, Count> enumerators;
};

template <class Record, class Value>
constexpr Member<Record, Value> MakeMember(std::string_view key, Value Record::*pointer) {
  return {key, pointer};
}

template <class... Members>
constexpr Object<Members...> MakeObject(std::tuple<Members...> members) {
  return {members};
}

template <class Arguments, size_t... Pair>
constexpr auto MakeObject(const Arguments& arguments, std::index_sequence<Pair...>) {
  return MakeObject(
    std::tuple {MakeMember(std::get<2 * Pair>(arguments), std::get<2 * Pair + 1>(arguments))...});
}

template <class Enum, class Arguments, size_t... Pair>
constexpr auto MakeEnumerate(const Arguments& arguments, std::index_sequence<Pair...>) {
  return Enumerate<Enum, sizeof...(Pair)> {{Enumerator<Enum> {
    std::string_view {std::get<2 * Pair>(arguments)}, std::get<2 * Pair + 1>(arguments)}...}};
}

template <class T>
struct IsObject : std::false_type {};
template <class... Members>
struct IsObject<Object<Members...>> : std::true_type {};

template <class T>
struct IsEnumerate : std::false_type {};
template <class Enum, size_t Count>
struct IsEnumerate<Enumerate<Enum, Count>> : std::true_type {};

template <class T>
concept RecordType
  = requires { meta<T>::value; } && IsObject<std::remove_cvref_t<decltype(meta<T>::value)>>::value;

template <class T>
concept EnumType = std::is_enum_v<T> && requires { meta<T>::value; }
  && IsEnumerate<std::remove_cvref_t<decltype(meta<T>::value)>>::value;

}// namespace detail

// Alternating keys and member pointers: "key", &T::member, ...
template <class... Arguments>
constexpr auto object(const Arguments&... arguments) {
  static_assert(sizeof...(Arguments) % 2 == 0, "keys and members come in pairs");
  return detail::MakeObject(
    std::forward_as_tuple(arguments...), std::make_index_sequence<sizeof...(Arguments) / 2> {});
}

// Alternating names and enumerators: "Name", T::Name, ...
template <class... Arguments>
constexpr auto enumerate(const Arguments&... arguments) {
  static_assert(sizeof...(Arguments) >= 2 && sizeof...(Arguments) % 2 == 0,
                "names and enumerators come in pairs");
  using Enum = std::tuple_element_t<1, std::tuple<Arguments...>>;
  return detail::MakeEnumerate<Enum>(
    std::forward_as_tuple(arguments...), std::make_index_sequence<sizeof...(Arguments) / 2> {});
}

}// namespace glz
