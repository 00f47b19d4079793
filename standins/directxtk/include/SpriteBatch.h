#pragma once

// Draws textures as screen-space rectangles into the render target bound on
// a Direct3D 11 context, with the DirectX Tool Kit's defaults: positions in
// pixels from the top left of the current viewport, the texture at its own
// pixel size, colours multiplied by a tint, premultiplied-alpha blending,
// linear clamped sampling, no depth test.

#include <d3d11.h>

#include <memory>

#include "DirectXColors.h"
#include "DirectXMath.h"

namespace DirectX {

enum SpriteSortMode {
  // Sprites are queued by Draw and drawn in order by End.
  SpriteSortMode_Deferred,
};

class SpriteBatch {
 public:
  // Creates the shaders and states on the context's device; throws a
  // Windows-result exception on failure.
  explicit SpriteBatch(ID3D11DeviceContext* deviceContext);
  SpriteBatch(SpriteBatch&&) noexcept;
  SpriteBatch& operator=(SpriteBatch&&) noexcept;
  SpriteBatch(const SpriteBatch&) = delete;
  SpriteBatch& operator=(const SpriteBatch&) = delete;
  ~SpriteBatch();

  void XM_CALLCONV Begin(SpriteSortMode sortMode = SpriteSortMode_Deferred);
  // The texture must stay alive until End.
  void XM_CALLCONV Draw(
    ID3D11ShaderResourceView* texture,
    const XMFLOAT2& position,
    FXMVECTOR color = Colors::White);
  // Binds the batch's pipeline state on the context and draws the queue; the
  // bindings stay on the context afterwards.
  void End();

 private:
  struct Impl;
  std::unique_ptr<Impl> pImpl;
};

}// namespace DirectX
