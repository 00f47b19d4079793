// One sprite: a rectangle in clip space drawn as a four-vertex triangle strip
// generated from the vertex index, textured and multiplied by a tint.

cbuffer Sprite : register(b0) {
  float4 gRect;// left, top, right, bottom in clip space
  float4 gColor;
};

Texture2D gTexture : register(t0);
SamplerState gSampler : register(s0);

struct Vertex {
  float4 position : SV_Position;
  float2 texCoord : TEXCOORD0;
};

Vertex SpriteVertexShader(uint id : SV_VertexID) {
  // Top left, top right, bottom left, bottom right.
  const float2 corner = float2(id & 1, id >> 1);
  Vertex result;
  result.position = float4(lerp(gRect.xy, gRect.zw, corner), 0, 1);
  result.texCoord = corner;
  return result;
}

float4 SpritePixelShader(Vertex input) : SV_Target {
  return gTexture.Sample(gSampler, input.texCoord) * gColor;
}
