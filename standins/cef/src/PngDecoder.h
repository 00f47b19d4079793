#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace cef_standin {

// Decodes the PNG frames of Chromium's screencast into BGRA pixels. Those
// frames are 8-bit RGBA (or RGB) without interlacing, and their colour
// values are already premultiplied by alpha: Chromium encodes its
// premultiplied frame as it is. Buffers are kept between frames.
class PngDecoder {
 public:
  // Base64 text to bytes, into `out`; false on a character outside the
  // alphabet.
  static bool DecodeBase64(std::string_view text, std::vector<uint8_t>& out);

  // Reads the image's size; false when `png` is no PNG this decoder reads.
  bool ReadHeader(const std::vector<uint8_t>& png, int& width, int& height);
  // Decodes `png` into BGRA pixels at the image's size (rows from the top,
  // no padding).
  bool Decode(const std::vector<uint8_t>& png, std::vector<uint8_t>& bgra, std::string& error);

 private:
  bool Inflate(const std::vector<uint8_t>& png, size_t size, std::string& error);
  void Unfilter(int imageWidth, int imageHeight, int channels);

  std::vector<uint8_t> mRaw;
};

}// namespace cef_standin
