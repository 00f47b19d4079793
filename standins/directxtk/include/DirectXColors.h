/*
 * Colour constants in the DirectX Tool Kit's form; only white is defined.
 */
#pragma once

#include "DirectXMath.h"

namespace DirectX::Colors {

inline constexpr XMVECTORF32 White {{{1.0f, 1.0f, 1.0f, 1.0f}}};

}// namespace DirectX::Colors
