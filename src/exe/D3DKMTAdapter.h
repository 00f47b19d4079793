#pragma once

// The few kernel-mode display (D3DKMT) declarations that the host uses to
// ask an adapter about hardware-accelerated GPU scheduling; the MinGW
// headers lack d3dkmthk.h.

#include <windows.h>
#include <winternl.h>

#include <cstddef>

using D3DKMT_HANDLE = UINT;

struct D3DKMT_OPENADAPTERFROMLUID {
  LUID AdapterLuid;
  D3DKMT_HANDLE hAdapter;
};

struct D3DKMT_CLOSEADAPTER {
  D3DKMT_HANDLE hAdapter;
};

enum KMTQUERYADAPTERINFOTYPE : int {
  KMTQAITYPE_WDDM_2_7_CAPS = 70,
  KMTQAITYPE_WDDM_2_9_CAPS = 75,
};

struct D3DKMT_QUERYADAPTERINFO {
  D3DKMT_HANDLE hAdapter;
  KMTQUERYADAPTERINFOTYPE Type;
  void* pPrivateDriverData;
  UINT PrivateDriverDataSize;
};

static_assert(sizeof(D3DKMT_OPENADAPTERFROMLUID) == 12);
static_assert(sizeof(D3DKMT_QUERYADAPTERINFO) == 24);
static_assert(offsetof(D3DKMT_QUERYADAPTERINFO, pPrivateDriverData) == 8);

struct D3DKMTFunctions {
  NTSTATUS(APIENTRY* OpenAdapterFromLuid)(D3DKMT_OPENADAPTERFROMLUID* args);
  NTSTATUS(APIENTRY* QueryAdapterInfo)(const D3DKMT_QUERYADAPTERINFO* args);
  NTSTATUS(APIENTRY* CloseAdapter)(const D3DKMT_CLOSEADAPTER* args);
};

// gdi32's D3DKMTOpenAdapterFromLuid, D3DKMTQueryAdapterInfo and
// D3DKMTCloseAdapter. They are looked up when first asked for rather than
// imported: some gdi32 builds (Wine's) lack D3DKMTQueryAdapterInfo, and a
// missing import would end the process at its first call. A function that
// gdi32 lacks fails with STATUS_PROCEDURE_NOT_FOUND.
const D3DKMTFunctions& Gdi32D3DKMTFunctions();
