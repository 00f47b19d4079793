/*
 * Turns a graphics adapter's WDDM capability words into a one-line description of hardware GPU
 * scheduling, and reads those words from the adapter, opened by its LUID, through the given D3DKMT
 * functions.
 */
#include "HagsState.h"

#include <wil/result.h>

#include <fmt/format.h>

std::string HagsStateLine(std::optional<uint32_t> wddm29Caps, std::optional<uint32_t> wddm27Caps) {
  if (wddm29Caps) {
    // Bit 2 picks enabled or disabled and bits 0 and 1 the support level; for example 6 gives
    // "enabled (stable)", while 3 or 7 give "always on" whatever bit 2 says.
    const auto enabled = (*wddm29Caps & 4) ? "enabled" : "disabled";
    switch (*wddm29Caps & 3) {
      case 0:
        return "    HAGS: not supported";
      case 1:
        return fmt::format("    HAGS: {} (experimental)", enabled);
      case 2:
        return fmt::format("    HAGS: {} (stable)", enabled);
      default:
        return "    HAGS: always on";
    }
  }
  if (wddm27Caps) {
    if (*wddm27Caps & 2) {
      return "    HAGS: enabled";
    }
    if (*wddm27Caps & 4) {
      return "    HAGS: manually disabled";
    }
    if (*wddm27Caps & 1) {
      return "    HAGS: disabled (supported but off-by-default)";
    }
    return "   HAGS: unsupported";
  }
  return "    HAGS: driver does not support WDDM 2.9 or 2.7 capabilities queries";
}

std::string QueryHagsState(const LUID& adapterLuid, const D3DKMTFunctions& functions) {
  D3DKMT_OPENADAPTERFROMLUID open {.AdapterLuid = adapterLuid};
  THROW_IF_NTSTATUS_FAILED(functions.OpenAdapterFromLuid(&open));
  const D3DKMT_CLOSEADAPTER close {.hAdapter = open.hAdapter};

  std::string line;
  try {
    const auto query = [&](KMTQUERYADAPTERINFOTYPE type) -> std::optional<uint32_t> {
      uint32_t caps = 0;
      const D3DKMT_QUERYADAPTERINFO info {
        .hAdapter = open.hAdapter,
        .Type = type,
        .pPrivateDriverData = &caps,
        .PrivateDriverDataSize = sizeof(caps),
      };
      // Any non-zero status counts as a failed query and gives nothing rather than throwing.
      if (functions.QueryAdapterInfo(&info) != 0) {
        return std::nullopt;
      }
      return caps;
    };
    const auto wddm29Caps = query(KMTQAITYPE_WDDM_2_9_CAPS);
    line = HagsStateLine(
      wddm29Caps, wddm29Caps ? std::nullopt : query(KMTQAITYPE_WDDM_2_7_CAPS));
  } catch (...) {
    // Closes the adapter without checking the status, so an error while building the line still
    // releases the handle, then rethrows that error.
    functions.CloseAdapter(&close);
    throw;
  }
  THROW_IF_NTSTATUS_FAILED(functions.CloseAdapter(&close));
  return line;
}
