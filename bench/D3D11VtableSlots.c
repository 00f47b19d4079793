/* The places of a few Direct3D 11 and DXGI methods in their interfaces'
   tables of functions, from the C declarations of the Windows headers. */

#include <stddef.h>

#include <d3d11_4.h>

#include "D3D11VtableSlots.h"

#define SLOT(table, method) (offsetof(table, method) / sizeof(void*))

const size_t kOpenSharedResource1Slot = SLOT(ID3D11Device5Vtbl, OpenSharedResource1);
const size_t kCopySubresourceRegionSlot = SLOT(ID3D11DeviceContext4Vtbl, CopySubresourceRegion);
const size_t kSignalSlot = SLOT(ID3D11DeviceContext4Vtbl, Signal);
const size_t kQueryInterfaceSlot = SLOT(IUnknownVtbl, QueryInterface);
const size_t kReleaseSlot = SLOT(IUnknownVtbl, Release);
const size_t kAcquireSyncSlot = SLOT(IDXGIKeyedMutexVtbl, AcquireSync);
const size_t kReleaseSyncSlot = SLOT(IDXGIKeyedMutexVtbl, ReleaseSync);
