/*
 * Each of the three entry points is looked up by name in gdi32, and a stub with the same signature
 * stands in when the lookup fails, so the table never holds a null pointer. The table is built
 * once, on the first call, and every later call returns that same table.
 */
#include "D3DKMTAdapter.h"

namespace {

constexpr NTSTATUS ProcedureNotFound = static_cast<NTSTATUS>(0xC000007A);

template <class Function>
Function* Gdi32Function(const char* name) {
  // Each call takes a new reference on gdi32, so building the table takes three.
  const HMODULE gdi32 = LoadLibraryW(L"gdi32.dll");
  if (!gdi32) {
    return nullptr;
  }
  // gdi32 stays loaded: this reference is never released.
  return reinterpret_cast<Function*>(reinterpret_cast<void*>(GetProcAddress(gdi32, name)));
}

template <class Function>
Function* Gdi32FunctionOr(const char* name, Function* missing) {
  const auto function = Gdi32Function<Function>(name);
  return function ? function : missing;
}

NTSTATUS APIENTRY MissingOpenAdapterFromLuid(D3DKMT_OPENADAPTERFROMLUID*) {
  return ProcedureNotFound;
}

NTSTATUS APIENTRY MissingQueryAdapterInfo(const D3DKMT_QUERYADAPTERINFO*) {
  return ProcedureNotFound;
}

NTSTATUS APIENTRY MissingCloseAdapter(const D3DKMT_CLOSEADAPTER*) {
  return ProcedureNotFound;
}

}// namespace

const D3DKMTFunctions& Gdi32D3DKMTFunctions() {
  // A function-local static is initialized once, even when threads race on the first call.
  static const D3DKMTFunctions functions {
    Gdi32FunctionOr("D3DKMTOpenAdapterFromLuid", &MissingOpenAdapterFromLuid),
    Gdi32FunctionOr("D3DKMTQueryAdapterInfo", &MissingQueryAdapterInfo),
    Gdi32FunctionOr("D3DKMTCloseAdapter", &MissingCloseAdapter),
  };
  return functions;
}
