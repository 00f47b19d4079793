#include "AllocationCounting.h"

#include <atomic>
#include <cstdlib>
#include <deque>

#include "ImportReplacement.h"

namespace {

std::atomic<uint64_t> gAllocations {0};
// The functions the imports named before they were routed here; taken from
// the imports themselves, since in the program that counts its own
// allocations a plain &malloc would lead back here.
decltype(&malloc) gMalloc {};
decltype(&calloc) gCalloc {};
decltype(&realloc) gRealloc {};

void* __cdecl CountingMalloc(size_t size) {
  ++gAllocations;
  return gMalloc(size);
}
void* __cdecl CountingCalloc(size_t count, size_t size) {
  ++gAllocations;
  return gCalloc(count, size);
}
void* __cdecl CountingRealloc(void* block, size_t size) {
  ++gAllocations;
  return gRealloc(block, size);
}

// Routes the module's imports of one function to its counter, keeping the
// first original seen.
template <class Function>
void Route(HMODULE module, const char* name, Function counter, Function& original) {
  // The redirections last as long as the program.
  static std::deque<ImportReplacement> replacements;
  const auto& replacement
    = replacements.emplace_back(module, name, reinterpret_cast<void*>(counter));
  if (!original) {
    original = replacement.Original<Function>();
  }
}

}// namespace

void CountAllocationsOf(HMODULE module) {
  Route(module, "malloc", &CountingMalloc, gMalloc);
  Route(module, "calloc", &CountingCalloc, gCalloc);
  Route(module, "realloc", &CountingRealloc, gRealloc);
}

uint64_t CountedAllocations() {
  return gAllocations.load();
}
