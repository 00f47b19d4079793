#pragma once

// How records and enumerations appear in JSON. Each record lists its
// members once, in declaration order, and both the reader and the writer
// follow that list, so adding a member is one line:
//
//   template <>
//   struct JsonRecord<Settings> {
//     static constexpr std::tuple members {
//       JsonMember {"enabled", &Settings::enabled},
//       JsonMember {"scale", &Settings::scale},
//     };
//   };

#include <concepts>
#include <string_view>
#include <tuple>
#include <type_traits>

template <class Record, class Value>
struct JsonMember {
  // Equal to the member's name; written as is and matched byte for byte.
  std::string_view key;
  Value Record::*pointer;
};

template <class Record>
struct JsonRecord;

template <class Enum>
struct JsonEnumerator {
  Enum value;
  std::string_view name;
};

// Specialise with `static constexpr std::array enumerators {...}`.
template <class Enum>
struct JsonEnum;

template <class T>
concept JsonRecordType = requires { JsonRecord<T>::members; };

template <class T>
concept JsonEnumType = std::is_enum_v<T> && requires { JsonEnum<T>::enumerators; };
