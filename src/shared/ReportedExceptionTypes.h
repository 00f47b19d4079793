#pragma once

// The types of the exceptions already reported, so that one that recurs (at
// every frame, at every event) fills no log. The type, not the text: the
// text may differ each time (an index, a size).

#include <typeinfo>
#include <vector>

class ReportedExceptionTypes {
 public:
  // Only inside a handler: whether the type of the exception being handled
  // is new; from now on it is not. Exceptions of no standard type count as
  // one type. Out of memory, the type is new and stays new.
  bool Add() noexcept;
  void Clear() noexcept {
    mTypes.clear();
  }

 private:
  // Null for an exception of no standard type.
  std::vector<const std::type_info*> mTypes;
};
