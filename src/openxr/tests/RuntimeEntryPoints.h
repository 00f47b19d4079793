#pragma once

// What the project's OpenXR runtimes share in their entry points: handles
// that are plain numbers, names copied into OpenXR's fixed-size strings,
// and the entries of the table that xrGetInstanceProcAddr hands out.

#include <openxr/openxr.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

template <class Handle>
Handle ToHandle(uint64_t value) {
  return reinterpret_cast<Handle>(static_cast<uintptr_t>(value));
}

template <size_t N>
void CopyString(char (&destination)[N], std::string_view source) {
  const auto end = std::copy_n(source.begin(), std::min(source.size(), N - 1), destination);
  *end = '\0';
}

// {"xrName", implementation} for a map from names to functions.
#define CORVANE_XR_FUNCTION(name, implementation) \
  {#name, reinterpret_cast<PFN_xrVoidFunction>(&implementation)}
