#pragma once

// Points a module's imports of one function, found by name, at a
// replacement while the object lives, so that a test or a benchmark can see
// or steer the calls that the module's own code makes (its heap
// allocations, its kernel waits) without any hook in the module.

#include <windows.h>

#include <string_view>
#include <vector>

class ImportReplacement {
 public:
  // Replaces nothing when the module does not import the function.
  ImportReplacement(HMODULE module, std::string_view name, void* replacement);
  ImportReplacement(const ImportReplacement&) = delete;
  ImportReplacement& operator=(const ImportReplacement&) = delete;
  // Puts the module's imports back.
  ~ImportReplacement();

  // What the imports pointed to before, or null when the module does not
  // import the function.
  template <class Function>
  Function Original() const {
    return reinterpret_cast<Function>(mOriginal);
  }

 private:
  std::vector<ULONGLONG*> mSlots;
  void* mOriginal {nullptr};
};
