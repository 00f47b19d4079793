/*
 * Rewrites the import address table slots of a loaded 64-bit image that import one function by
 * name, and writes the saved address back on destruction. The constructor walks the PE headers,
 * collects every matching slot and only then writes to them. Write changes one slot while its page
 * is temporarily writable.
 */
#include "ImportReplacement.h"

namespace {

void Write(ULONGLONG* slot, void* target) {
  DWORD protection {};
  // Makes the slot's page writable for the store, then puts its previous protection back.
  VirtualProtect(slot, sizeof(*slot), PAGE_READWRITE, &protection);
  *slot = reinterpret_cast<ULONGLONG>(target);
  VirtualProtect(slot, sizeof(*slot), protection, &protection);
}

}// namespace

ImportReplacement::ImportReplacement(
  HMODULE module,
  std::string_view name,
  void* replacement) {
  const auto base = reinterpret_cast<uint8_t*>(module);
  const auto nt = reinterpret_cast<IMAGE_NT_HEADERS64*>(
    base + reinterpret_cast<IMAGE_DOS_HEADER*>(base)->e_lfanew);
  const auto& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  // The descriptor list ends at the first entry with no DLL name. Within each descriptor, the name
  // table and the slot table are walked in step until a zero entry.
  for (auto imports = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + directory.VirtualAddress);
       imports->Name;
       ++imports) {
    auto names = reinterpret_cast<IMAGE_THUNK_DATA64*>(base + imports->OriginalFirstThunk);
    auto slots = reinterpret_cast<IMAGE_THUNK_DATA64*>(base + imports->FirstThunk);
    for (; names->u1.AddressOfData; ++names, ++slots) {
      // Imports by ordinal have no name to compare, so they are skipped.
      if (IMAGE_SNAP_BY_ORDINAL64(names->u1.Ordinal)) {
        continue;
      }
      const std::string_view imported {reinterpret_cast<const char*>(
        reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData)->Name)};
      if (imported != name) {
        continue;
      }
      mOriginal = reinterpret_cast<void*>(slots->u1.Function);
      mSlots.push_back(&slots->u1.Function);
    }
  }
  // Written only once every slot is found: the replacement may count the
  // allocations that finding them makes, before it knows the original.
  for (const auto slot: mSlots) {
    Write(slot, replacement);
  }
}

ImportReplacement::~ImportReplacement() {
  for (const auto slot: mSlots) {
    Write(slot, mOriginal);
  }
}
