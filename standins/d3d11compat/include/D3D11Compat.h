#pragma once

// Direct3D 11.4 for platforms whose Direct3D 11 device stops at 11.1/11.2:
// a device implementing ID3D11Device5 and an immediate context implementing
// ID3D11DeviceContext4 on top of such a device. They forward every call to
// it and add what it lacks: fences, including shared fences, and textures
// shared between devices and processes through NT handles (with or without
// a keyed mutex).
//
// Shared objects live in paging-file-backed sections that their NT handles
// name, so the handles can be duplicated into other processes. Texture
// contents cross through that memory: a device publishes the shared
// textures it wrote when it signals a fence (or releases the keyed mutex),
// and a device takes in the published contents when its context waits for
// a fence value that has been reached (or acquires the keyed mutex).
//
// Limits: a shared texture has one mip level, one array slice, one sample,
// default usage and no CPU access, in one of the formats B8G8R8A8,
// B8G8R8X8, R8G8B8A8 (UNORM, UNORM_SRGB or TYPELESS), R10G10B10A2_UNORM or
// R16G16B16A16_FLOAT. Shared handles carry no names. Signal and Wait are
// only accepted on the immediate context; a Wait for a value that has not
// been reached yet blocks the calling thread at the context's next call
// that does GPU work, until another device signals that value. Writes into
// a shared texture through render-target or unordered-access views or
// command lists are not tracked one by one: such a texture is published at
// every signal. Where the underlying device lacks them, the ID3D11Device3
// and ID3D11Device4 methods (other than creating a shared texture) and the
// tiled-resource methods report E_NOTIMPL or do nothing.

#include <d3d11_4.h>

// Wraps `device`, which lacks ID3D11Device5, and returns the wrapper; its
// immediate context implements ID3D11DeviceContext4. A device that already
// offers ID3D11Device5 (including a wrapper) is returned as it is. Queries
// for interfaces that the wrapper does not implement itself (IDXGIDevice*,
// ID3D10Multithread, ...) go to `device`.
HRESULT D3D11CompatCreateDevice5(ID3D11Device* device, ID3D11Device5** result);
