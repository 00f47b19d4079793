#pragma once

// The hardware-accelerated GPU scheduling (HAGS) state of a graphics
// adapter, as the kernel-mode display driver reports it.

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>

#include "D3DKMTAdapter.h"

// The line that describes the state, from the WDDM 2.9 capability word or,
// when that query failed (nothing), from the WDDM 2.7 one; nothing for a
// query that failed.
std::string HagsStateLine(std::optional<uint32_t> wddm29Caps, std::optional<uint32_t> wddm27Caps);

// Opens the adapter, queries its WDDM 2.9 capabilities and, only when that
// fails, its WDDM 2.7 ones, closes it, and returns the state's line. A failed
// open or close throws a Windows-result error; an opened adapter is closed
// on every path.
std::string QueryHagsState(
  const LUID& adapterLuid,
  const D3DKMTFunctions& functions = Gdi32D3DKMTFunctions());
