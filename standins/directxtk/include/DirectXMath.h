#pragma once

// The parts of DirectXMath that the DirectX Tool Kit's call shapes use and
// that MinGW's <directxmath.h> (storage types only) lacks: the SIMD vector
// type and its constant initialiser.

#include <directxmath.h>
#include <xmmintrin.h>

#ifndef XM_CALLCONV
#define XM_CALLCONV
#endif

namespace DirectX {

using XMVECTOR = __m128;
using FXMVECTOR = const XMVECTOR;

struct alignas(16) XMVECTORF32 {
  union {
    float f[4];
    XMVECTOR v;
  };

  operator XMVECTOR() const noexcept {
    return v;
  }
  operator const float*() const noexcept {
    return f;
  }
};

}// namespace DirectX
