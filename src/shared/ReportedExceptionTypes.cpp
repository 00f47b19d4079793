/*
 * Finds the dynamic type of the exception being handled by rethrowing it, and compares type_info
 * addresses against those already seen.
 */
#include "ReportedExceptionTypes.h"

#include <algorithm>
#include <exception>

bool ReportedExceptionTypes::Add() noexcept {
  const std::type_info* type {nullptr};
  try {
    throw;
  } catch (const std::exception& e) {
    type = &typeid(e);
  } catch (...) {
  }
  if (std::ranges::find(mTypes, type) != mTypes.end()) {
    return false;
  }
  try {
    mTypes.push_back(type);
  } catch (...) {
  }
  return true;
}
