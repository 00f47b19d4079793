// The demo game's world, drawn per eye with one full-screen triangle: a sky
// that darkens towards the zenith, and a floor with a one-metre grid that
// fades into the haze at the horizon. (Wine's shader compiler lacks frac,
// sqrt and the derivatives, hence the plainer arithmetic.)

cbuffer Eye : register(b0) {
  // View rays through the image's corners: top left, top right, bottom
  // left, in the space the view was located in.
  float4 gRays[3];
  // The eye's position, and the floor's height in w.
  float4 gEye;
  // x: the width one pixel covers at one metre's distance.
  float4 gPixel;
};

struct Vertex {
  float4 position : SV_Position;
  float3 ray : TEXCOORD0;
};

Vertex SceneVertexShader(uint id : SV_VertexID) {
  // Texture coordinates (0, 0), (2, 0) and (0, 2) cover the image with
  // one triangle.
  const float2 uv = float2(id & 1, id & 2) * float2(2, 1);
  Vertex result;
  result.position = float4(uv.x * 2 - 1, 1 - uv.y * 2, 0, 1);
  result.ray = gRays[0].xyz + (gRays[1].xyz - gRays[0].xyz) * uv.x
    + (gRays[2].xyz - gRays[0].xyz) * uv.y;
  return result;
}

float4 ScenePixelShader(Vertex input) : SV_Target {
  const float3 horizon = float3(0.62, 0.70, 0.80);
  const float3 zenith = float3(0.05, 0.18, 0.52);
  const float3 direction = normalize(input.ray);
  const float3 skyColor = lerp(horizon, zenith, pow(saturate(direction.y), 0.5));
  // The floor as the ray would meet it from just below the horizon, so that
  // rays into the sky give finite values; they are not used there.
  const float down = min(direction.y, -0.0001);
  const float distance = (gEye.w - gEye.y) / down;
  const float2 ground = gEye.xz + direction.xz * distance;
  const float2 toLine = abs(ground - floor(ground + 0.5));
  const float lineWidth = 0.015 + distance * gPixel.x / -down;
  const float onLine = saturate(1 - min(toLine.x, toLine.y) / lineWidth);
  const float3 floorColor = lerp(
    lerp(float3(0.10, 0.16, 0.10), float3(0.85, 0.85, 0.80), onLine),
    horizon,
    saturate(distance / 60));
  // Wine's shader compiler mishandles an early return: choose arithmetically.
  const float isSky = saturate(direction.y * 100000 + 1);
  return float4(lerp(floorColor, skyColor, isSky), 1);
}
