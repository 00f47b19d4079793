#pragma once

/* The places of the Direct3D 11 and DXGI methods that the render handler
   calls on each frame, counted in pointers from the start of their
   interface's table of functions. */

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

extern const size_t kOpenSharedResource1Slot;
extern const size_t kCopySubresourceRegionSlot;
extern const size_t kSignalSlot;
extern const size_t kQueryInterfaceSlot;
extern const size_t kReleaseSlot;
extern const size_t kAcquireSyncSlot;
extern const size_t kReleaseSyncSlot;

#ifdef __cplusplus
}
#endif
