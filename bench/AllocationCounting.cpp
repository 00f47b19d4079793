#include "AllocationCounting.h"

#include <atomic>
#include <cstdlib>
#include <string_view>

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

template <class Function>
void Keep(Function& kept, ULONGLONG original) {
  if (!kept) {
    kept = reinterpret_cast<Function>(original);
  }
}

}// namespace

void CountAllocationsOf(HMODULE module) {
  const auto base = reinterpret_cast<uint8_t*>(module);
  const auto nt = reinterpret_cast<IMAGE_NT_HEADERS64*>(
    base + reinterpret_cast<IMAGE_DOS_HEADER*>(base)->e_lfanew);
  const auto& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  for (auto imports = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + directory.VirtualAddress);
       imports->Name;
       ++imports) {
    auto names = reinterpret_cast<IMAGE_THUNK_DATA64*>(base + imports->OriginalFirstThunk);
    auto slots = reinterpret_cast<IMAGE_THUNK_DATA64*>(base + imports->FirstThunk);
    for (; names->u1.AddressOfData; ++names, ++slots) {
      if (IMAGE_SNAP_BY_ORDINAL64(names->u1.Ordinal)) {
        continue;
      }
      const std::string_view name {reinterpret_cast<const char*>(
        reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData)->Name)};
      const auto original = slots->u1.Function;
      void* replacement {nullptr};
      if (name == "malloc") {
        Keep(gMalloc, original);
        replacement = reinterpret_cast<void*>(&CountingMalloc);
      } else if (name == "calloc") {
        Keep(gCalloc, original);
        replacement = reinterpret_cast<void*>(&CountingCalloc);
      } else if (name == "realloc") {
        Keep(gRealloc, original);
        replacement = reinterpret_cast<void*>(&CountingRealloc);
      } else {
        continue;
      }
      if (original == reinterpret_cast<ULONGLONG>(replacement)) {
        continue;
      }
      DWORD protection {};
      VirtualProtect(&slots->u1.Function, sizeof(slots->u1.Function), PAGE_READWRITE, &protection);
      slots->u1.Function = reinterpret_cast<ULONGLONG>(replacement);
      VirtualProtect(&slots->u1.Function, sizeof(slots->u1.Function), protection, &protection);
    }
  }
}

uint64_t CountedAllocations() {
  return gAllocations.load();
}
