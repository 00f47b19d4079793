#pragma once

// The product version; a host and a layer of different versions never share
// a block, because the block's name carries it.
namespace Version {
inline constexpr char String[] = "3.0.12.0";
inline constexpr wchar_t WideString[] = L"3.0.12.0";
inline constexpr char ReleaseName[] = "v3.0.12";
}// namespace Version
