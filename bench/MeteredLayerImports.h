#pragma once

// Meters the layer library's own calls of kernel waits
// (Boundary::KernelWait), of kernel object functions
// (Boundary::KernelObject) and of the heap (Boundary::Allocation), through
// the library's imports, while the object lives.

#include <windows.h>

#include <deque>
#include <span>

#include "ImportReplacement.h"
#include "MeteredFunction.h"

class MeteredLayerImports {
 public:
  explicit MeteredLayerImports(HMODULE module);

  // Each boundary's functions, indexed as the meter counts them.
  static std::span<const MeteredFunction> KernelWaits();
  static std::span<const MeteredFunction> KernelObjectCalls();
  static std::span<const MeteredFunction> Allocations();

 private:
  std::deque<ImportReplacement> mReplacements;
};
