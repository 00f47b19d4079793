// Draws one layer's image into an eye's image: a full-screen rectangle for a
// projection layer, a quad at its pose for a quad layer. The corners come
// in clip space, so the texture is interpolated with perspective.

cbuffer Layer : register(b0) {
  // Top left, top right, bottom left, bottom right.
  float4 gCorners[4];
  // The sub-image: left, top, right, bottom in texture coordinates.
  float4 gImageRect;
  // 0: opaque, 1: premultiplied alpha, 2: alpha not premultiplied.
  uint gAlphaMode;
};

Texture2D gImage : register(t0);
SamplerState gSampler : register(s0);

struct Vertex {
  float4 position : SV_Position;
  float2 uv : TEXCOORD0;
};

Vertex LayerVertexShader(uint id : SV_VertexID) {
  Vertex result;
  // Wine's shader compiler cannot index the corners by the vertex.
  const float2 corner = float2(id & 1, id >> 1);
  const float4 top = gCorners[0] + (gCorners[1] - gCorners[0]) * corner.x;
  const float4 bottom = gCorners[2] + (gCorners[3] - gCorners[2]) * corner.x;
  result.position = top + (bottom - top) * corner.y;
  result.uv = lerp(gImageRect.xy, gImageRect.zw, corner);
  return result;
}

// The blend state adds the destination times one minus the result's alpha.
float4 LayerPixelShader(Vertex input) : SV_Target {
  float4 color = gImage.Sample(gSampler, input.uv);
  if (gAlphaMode == 0) {
    color.a = 1;
  } else if (gAlphaMode == 2) {
    color.rgb = color.rgb * color.a;
  }
  return color;
}
