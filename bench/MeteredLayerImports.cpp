/*
 * Meters a module's imported kernel waits, kernel object calls and heap allocations. Each table
 * lists one boundary's functions, and its order sets the indices the meter counts them under. The
 * constructor replaces each function's import entry with its meter. It then binds that meter to
 * the original entry and to the function's index, and it keeps every replacement alive in
 * mReplacements for the object's lifetime.
 */
#include "MeteredLayerImports.h"

#include <cstdlib>

namespace {

const MeteredFunction KernelWaitFunctions[] {
  Metered<Boundary::KernelWait, "WaitForSingleObject", decltype(&WaitForSingleObject)>(),
  Metered<Boundary::KernelWait, "WaitForSingleObjectEx", decltype(&WaitForSingleObjectEx)>(),
  Metered<Boundary::KernelWait, "WaitForMultipleObjects", decltype(&WaitForMultipleObjects)>(),
  Metered<Boundary::KernelWait, "WaitForMultipleObjectsEx", decltype(&WaitForMultipleObjectsEx)>(),
  Metered<Boundary::KernelWait, "SignalObjectAndWait", decltype(&SignalObjectAndWait)>(),
  Metered<Boundary::KernelWait, "Sleep", decltype(&Sleep)>(),
  Metered<Boundary::KernelWait, "SleepEx", decltype(&SleepEx)>(),
};

const MeteredFunction KernelObjectFunctions[] {
  Metered<Boundary::KernelObject, "DuplicateHandle", decltype(&DuplicateHandle)>(),
  Metered<Boundary::KernelObject, "CloseHandle", decltype(&CloseHandle)>(),
  Metered<Boundary::KernelObject, "ReleaseMutex", decltype(&ReleaseMutex)>(),
  Metered<Boundary::KernelObject, "OpenProcess", decltype(&OpenProcess)>(),
  Metered<Boundary::KernelObject, "CreateFileMappingW", decltype(&CreateFileMappingW)>(),
  Metered<Boundary::KernelObject, "OpenFileMappingW", decltype(&OpenFileMappingW)>(),
  Metered<Boundary::KernelObject, "MapViewOfFile", decltype(&MapViewOfFile)>(),
  Metered<Boundary::KernelObject, "UnmapViewOfFile", decltype(&UnmapViewOfFile)>(),
  Metered<Boundary::KernelObject, "SetEvent", decltype(&SetEvent)>(),
  Metered<Boundary::KernelObject, "ResetEvent", decltype(&ResetEvent)>(),
  Metered<Boundary::KernelObject, "ReleaseSemaphore", decltype(&ReleaseSemaphore)>(),
};

const MeteredFunction AllocationFunctions[] {
  Metered<Boundary::Allocation, "malloc", decltype(&malloc)>(),
  Metered<Boundary::Allocation, "calloc", decltype(&calloc)>(),
  Metered<Boundary::Allocation, "realloc", decltype(&realloc)>(),
};

}// namespace

MeteredLayerImports::MeteredLayerImports(HMODULE module) {
  // The index i restarts for each table, so a meter's index is its position in its own boundary's
  // table, the same position the getters below expose.
  for (const auto functions: {KernelWaits(), KernelObjectCalls(), Allocations()}) {
    for (size_t i = 0; i < functions.size(); ++i) {
      const auto& function = functions[i];
      // A deque keeps earlier replacements at their addresses as more are added. The original
      // entry that the replacement reports is what the meter forwards to.
      const auto& replacement = mReplacements.emplace_back(module, function.mName, function.mMeter);
      function.mBind(replacement.Original<void*>(), i);
    }
  }
}

std::span<const MeteredFunction> MeteredLayerImports::KernelWaits() {
  return KernelWaitFunctions;
}

std::span<const MeteredFunction> MeteredLayerImports::KernelObjectCalls() {
  return KernelObjectFunctions;
}

std::span<const MeteredFunction> MeteredLayerImports::Allocations() {
  return AllocationFunctions;
}
