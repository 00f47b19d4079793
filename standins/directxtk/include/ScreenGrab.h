#pragma once

// Saves the top-level image of a 2D texture as a DDS file.

#include <d3d11.h>

namespace DirectX {

// Copies the texture to a CPU-readable staging texture (unless it is one),
// waits for the copy and writes the file: the DDS header, with the DX10
// extension unless the format has a legacy pixel-format description, and the
// rows without padding. Returns S_OK or the failure; a partly written file is
// deleted.
HRESULT __cdecl SaveDDSTextureToFile(
  ID3D11DeviceContext* pContext,
  ID3D11Resource* pSource,
  const wchar_t* fileName) noexcept;

}// namespace DirectX
