/*
 * Times the calling thread's calls through each boundary and counts them, so a run can tell what
 * the layer spends beyond its own code. A Scope starts the clock only between Start and Stop and
 * only when no other Scope on the thread is already open, so calls made from the other side fold
 * into the outer call. Its destructor adds the elapsed ticks and one call to the boundary's total
 * and to the function's slot. Reset zeroes every record, and OverheadTicks estimates what metering
 * adds outside the timed span.
 */
#include "CallMeter.h"

#include <windows.h>

namespace {

struct BoundaryRecord {
  BoundaryTotals mTotals;
  std::array<BoundaryTotals, MaxBoundaryFunctions> mFunctions {};
};

// Written by the measured thread only.
std::array<BoundaryRecord, static_cast<size_t>(Boundary::Count)> gRecords;
thread_local bool tMeasuring {false};
// Set while the measured thread is on the other side of a boundary.
thread_local bool tBeyond {false};

BoundaryRecord& Record(Boundary boundary) noexcept {
  return gRecords[static_cast<size_t>(boundary)];
}

}// namespace

int64_t PerformanceCounter() noexcept {
  LARGE_INTEGER now {};
  QueryPerformanceCounter(&now);
  return now.QuadPart;
}

CallMeter::Scope::Scope(Boundary boundary, size_t function) noexcept
  : mBoundary(boundary), mFunction(function) {
  if (tMeasuring && !tBeyond) {
    mCounted = true;
    tBeyond = true;
    mStart = PerformanceCounter();
  }
}

CallMeter::Scope::~Scope() {
  if (!mCounted) {
    return;
  }
  const auto ticks = PerformanceCounter() - mStart;
  auto& record = Record(mBoundary);
  // Each counted call lands in both totals, so a boundary's total equals the sum of its function
  // slots; `function` indexes mFunctions and must be below MaxBoundaryFunctions.
  for (auto totals: {&record.mTotals, &record.mFunctions[mFunction]}) {
    totals->mTicks += ticks;
    ++totals->mCalls;
  }
  tBeyond = false;
}

void CallMeter::Start() noexcept {
  tMeasuring = true;
}

void CallMeter::Stop() noexcept {
  tMeasuring = false;
}

void CallMeter::Reset() noexcept {
  gRecords = {};
}

BoundaryTotals CallMeter::Totals(Boundary boundary) noexcept {
  return Record(boundary).mTotals;
}

BoundaryTotals CallMeter::Totals(Boundary boundary, size_t function) noexcept {
  return Record(boundary).mFunctions[function];
}

double CallMeter::OverheadTicks() {
  constexpr int Calls = 100'000;
  const auto measuring = tMeasuring;
  const auto saved = gRecords;
  Reset();
  Start();
  const auto start = PerformanceCounter();
  for (int i = 0; i < Calls; ++i) {
    const Scope scope {Boundary::Allocation, 0};
  }
  const auto ticks = PerformanceCounter() - start;
  const auto beyond = Totals(Boundary::Allocation).mTicks;
  gRecords = saved;
  tMeasuring = measuring;
  // The clock between construction and destruction is subtracted, leaving what the Scope costs
  // outside it. For example, 3,000,000 loop ticks less 1,000,000 timed ticks is 20 ticks per call.
  // The records and the flag are restored first, so a measurement in progress keeps its totals.
  return static_cast<double>(ticks - beyond) / Calls;
}
