#pragma once

// What the layer spends beyond its own code while it is measured: the calls
// it makes through each boundary (Direct3D, the next OpenXR layer, kernel
// waits, the heap) and the CPU time spent on the other side. Only the
// layer's own calls count: a call made from the other side of a boundary
// (the runtime drawing with Direct3D, Direct3D calling itself) is part of
// the call that led there.

#include <array>
#include <cstddef>
#include <cstdint>

enum class Boundary : size_t {
  Direct3DContext,
  Direct3DDevice,
  NextLayer,
  KernelWait,
  KernelObject,
  Allocation,
  Count,
};

struct BoundaryTotals {
  uint64_t mCalls {0};
  int64_t mTicks {0};
};

// Enough functions for the widest boundary, the Direct3D 11.4 context.
inline constexpr size_t MaxBoundaryFunctions = 160;

class CallMeter {
 public:
  // One call through a boundary, from construction to destruction;
  // `function` tells the boundary's functions apart.
  class Scope {
   public:
    Scope(Boundary boundary, size_t function) noexcept;
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
    ~Scope();

   private:
    Boundary mBoundary;
    size_t mFunction;
    int64_t mStart {0};
    bool mCounted {false};
  };

  // Counts the calling thread's calls from Start to Stop.
  static void Start() noexcept;
  static void Stop() noexcept;
  static void Reset() noexcept;

  static BoundaryTotals Totals(Boundary boundary) noexcept;
  static BoundaryTotals Totals(Boundary boundary, size_t function) noexcept;

  // The time that metering one call adds on the layer's side of the
  // boundary, in ticks.
  static double OverheadTicks();
};

int64_t PerformanceCounter() noexcept;
