#pragma once

// PNG files of 8-bit B, G, R, A pixels, through the Windows Imaging
// Component. Failures throw wil::ResultException.

#include <cstdint>
#include <filesystem>
#include <vector>

struct PngImage {
  uint32_t mWidth {0};
  uint32_t mHeight {0};
  // B, G, R, A from the lowest byte, row by row from the top.
  std::vector<uint32_t> mPixels;
};

void WritePngFile(const std::filesystem::path& path, const PngImage& image);
PngImage ReadPngFile(const std::filesystem::path& path);
