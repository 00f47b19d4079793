/*
 * Decodes base64 text into bytes, and decodes 8-bit RGB or RGBA PNGs without interlacing into BGRA
 * pixels. Decode first checks the IHDR header. It then inflates every IDAT chunk into mRaw, which
 * is sized to exactly one filter byte plus the pixel bytes for each row. Next it reverses each
 * row's filter in place, top to bottom. Last, it swaps the channels into the caller's buffer, with
 * alpha 0xFF for RGB. mRaw is a member, so its capacity carries over from one Decode to the next.
 */
#include "PngDecoder.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <cstdlib>

namespace cef_standin {

namespace {

// The eight bytes every PNG starts with, compared byte for byte.
constexpr uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

uint32_t ReadBigEndian(const uint8_t* bytes) {
  // Most significant byte first: {0, 0, 1, 0} gives 256.
  return (uint32_t {bytes[0]} << 24) | (uint32_t {bytes[1]} << 16) | (uint32_t {bytes[2]} << 8) | bytes[3];
}

struct Header {
  int mWidth {0};
  int mHeight {0};
  int mChannels {0};
};

// IHDR must be the first chunk: the type sits at offset 12 and its data at 16. The 33-byte minimum
// is 8 for the signature plus 4 for the length, 4 for the type, 13 for the data and 4 for the CRC,
// though the CRC is not read.
bool ParseHeader(const std::vector<uint8_t>& png, Header& header) {
  if (png.size() < 33 || std::memcmp(png.data(), kSignature, sizeof(kSignature)) != 0 ||
      std::memcmp(png.data() + 12, "IHDR", 4) != 0) {
    return false;
  }
  const uint8_t* data = png.data() + 16;
  const uint32_t width = ReadBigEndian(data);
  const uint32_t height = ReadBigEndian(data + 4);
  const uint8_t bitDepth = data[8];
  const uint8_t colourType = data[9];
  const uint8_t interlace = data[12];
  // The 16384 limit keeps the int casts exact and caps the raw buffer at 16384 rows of 16384 × 4 +
  // 1 bytes.
  if (width == 0 || height == 0 || width > 16384 || height > 16384 || bitDepth != 8 || interlace != 0 ||
      (colourType != 2 && colourType != 6)) {
    return false;
  }
  // Colour type 6 is RGBA (4 channels) and 2 is RGB (3).
  header = {static_cast<int>(width), static_cast<int>(height), colourType == 6 ? 4 : 3};
  return true;
}

// Returns whichever of a (left), b (up) and c (up-left) is closest to a + b - c, preferring a and
// then b on ties. For example, a=10, b=20, c=15 gives p=15 and distances 5, 5 and 0, so it returns
// 15.
int Paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a);
  const int pb = std::abs(p - b);
  const int pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) {
    return a;
  }
  return pb <= pc ? b : c;
}

}// namespace

bool PngDecoder::DecodeBase64(std::string_view text, std::vector<uint8_t>& out) {
  // Built once: each byte outside the 64-character alphabet maps to -1.
  static const auto kValues = [] {
    std::array<int8_t, 256> values {};
    values.fill(-1);
    const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 64; ++i) {
      values[static_cast<uint8_t>(alphabet[i])] = static_cast<int8_t>(i);
    }
    return values;
  }();
  // Every 4 characters give 3 bytes, and the extra 3 covers a trailing partial group. For example,
  // "TWE" (3 characters) reserves 3 bytes and writes 2. The vector is trimmed to the written count
  // at the end.
  out.resize(text.size() / 4 * 3 + 3);
  size_t written = 0;
  uint32_t bits = 0;
  int count = 0;
  for (const char c : text) {
    // The first '=' ends the input; anything after it is ignored. Whitespace and line breaks are
    // rejected, not skipped.
    if (c == '=') {
      break;
    }
    const int value = kValues[static_cast<uint8_t>(c)];
    if (value < 0) {
      return false;
    }
    bits = (bits << 6) | static_cast<uint32_t>(value);
    if (++count == 4) {
      out[written++] = static_cast<uint8_t>(bits >> 16);
      out[written++] = static_cast<uint8_t>(bits >> 8);
      out[written++] = static_cast<uint8_t>(bits);
      bits = 0;
      count = 0;
    }
  }
  // Leftover characters: 3 hold 18 bits and give 2 bytes, 2 hold 12 bits and give 1 byte, and a
  // single one (6 bits) gives nothing.
  if (count == 3) {
    out[written++] = static_cast<uint8_t>(bits >> 10);
    out[written++] = static_cast<uint8_t>(bits >> 2);
  } else if (count == 2) {
    out[written++] = static_cast<uint8_t>(bits >> 4);
  }
  out.resize(written);
  return true;
}

bool PngDecoder::ReadHeader(const std::vector<uint8_t>& png, int& width, int& height) {
  Header header;
  if (!ParseHeader(png, header)) {
    return false;
  }
  width = header.mWidth;
  height = header.mHeight;
  return true;
}

// Walks the chunks from offset 8 and feeds each IDAT payload into one zlib stream; every chunk
// carries 12 bytes of length, type and CRC. The result is true only when exactly `size` bytes came
// out. A short stream, a truncated file or an early IEND leaves avail_out above zero and sets
// `error`.
bool PngDecoder::Inflate(const std::vector<uint8_t>& png, size_t size, std::string& error) {
  mRaw.resize(size);
  z_stream stream {};
  if (inflateInit(&stream) != Z_OK) {
    error = "zlib failed to start";
    return false;
  }
  stream.next_out = mRaw.data();
  stream.avail_out = static_cast<uInt>(mRaw.size());
  size_t position = 8;
  int status = Z_OK;
  while (position + 12 <= png.size() && status != Z_STREAM_END) {
    const uint32_t length = ReadBigEndian(png.data() + position);
    const uint8_t* type = png.data() + position + 4;
    // Written as a subtraction so that position + 12 + length cannot overflow; the loop condition
    // already ensures position + 12 <= png.size().
    if (length > png.size() - position - 12) {
      break;
    }
    if (std::memcmp(type, "IDAT", 4) == 0) {
      // zlib's next_in is not const, but inflate only reads from it.
      stream.next_in = const_cast<uint8_t*>(png.data() + position + 8);
      stream.avail_in = length;
      status = inflate(&stream, Z_NO_FLUSH);
      if (status != Z_OK && status != Z_STREAM_END) {
        break;
      }
    } else if (std::memcmp(type, "IEND", 4) == 0) {
      break;
    }
    position += 12 + length;
  }
  const bool complete = stream.avail_out == 0;
  inflateEnd(&stream);
  if (!complete) {
    error = "the image data is incomplete or damaged";
  }
  return complete;
}

// Runs in place, row by row from the top, because each filter may refer to the row above after
// that row has been unfiltered. On the first row `previous` is null and counts as zeros, so Up
// leaves that row unchanged. With 8-bit samples, the bytes per pixel equal the channel count.
// Filter 0 and unknown filter values leave the row as it is.
void PngDecoder::Unfilter(int imageWidth, int imageHeight, int channels) {
  const size_t rowBytes = static_cast<size_t>(imageWidth) * channels;
  const size_t stride = rowBytes + 1;
  const uint8_t* previous = nullptr;
  for (int y = 0; y < imageHeight; ++y) {
    uint8_t* row = mRaw.data() + y * stride;
    const uint8_t filter = row[0];
    uint8_t* pixels = row + 1;
    const size_t bpp = static_cast<size_t>(channels);
    switch (filter) {
      case 1:// Sub
        // The first pixel has no left neighbour, which counts as 0, so the loop starts one pixel
        // in.
        for (size_t i = bpp; i < rowBytes; ++i) {
          pixels[i] = static_cast<uint8_t>(pixels[i] + pixels[i - bpp]);
        }
        break;
      case 2:// Up
        if (previous) {
          for (size_t i = 0; i < rowBytes; ++i) {
            pixels[i] = static_cast<uint8_t>(pixels[i] + previous[i]);
          }
        }
        break;
      case 3:// Average
        for (size_t i = 0; i < rowBytes; ++i) {
          const int left = i >= bpp ? pixels[i - bpp] : 0;
          const int up = previous ? previous[i] : 0;
          // The sum is taken in int, so it does not wrap at 8 bits: left 200 and up 100 add 150.
          pixels[i] = static_cast<uint8_t>(pixels[i] + ((left + up) >> 1));
        }
        break;
      case 4:// Paeth
        for (size_t i = 0; i < rowBytes; ++i) {
          const int left = i >= bpp ? pixels[i - bpp] : 0;
          const int up = previous ? previous[i] : 0;
          const int upLeft = previous && i >= bpp ? previous[i - bpp] : 0;
          pixels[i] = static_cast<uint8_t>(pixels[i] + Paeth(left, up, upLeft));
        }
        break;
      default:
        break;
    }
    previous = pixels;
  }
}

// Header, inflate, unfilter and convert must run in this order, because each step relies on mRaw
// as the previous step left it. The output has 4 bytes per pixel, rows from the top, with no
// padding.
bool PngDecoder::Decode(const std::vector<uint8_t>& png, std::vector<uint8_t>& bgra, std::string& error) {
  Header header;
  if (!ParseHeader(png, header)) {
    error = "not an 8-bit RGB or RGBA PNG without interlacing";
    return false;
  }
  const size_t stride = static_cast<size_t>(header.mWidth) * header.mChannels + 1;
  if (!Inflate(png, stride * header.mHeight, error)) {
    return false;
  }
  Unfilter(header.mWidth, header.mHeight, header.mChannels);

  bgra.resize(static_cast<size_t>(header.mWidth) * header.mHeight * 4);
  uint8_t* target = bgra.data();
  for (int y = 0; y < header.mHeight; ++y) {
    // The +1 skips the row's filter byte.
    const uint8_t* source = mRaw.data() + y * stride + 1;
    // Swapping bytes 0 and 2 turns PNG's R, G, B order into B, G, R.
    if (header.mChannels == 4) {
      for (int x = 0; x < header.mWidth; ++x, source += 4, target += 4) {
        target[0] = source[2];
        target[1] = source[1];
        target[2] = source[0];
        target[3] = source[3];
      }
    } else {
      for (int x = 0; x < header.mWidth; ++x, source += 3, target += 4) {
        target[0] = source[2];
        target[1] = source[1];
        target[2] = source[0];
        target[3] = 0xFF;
      }
    }
  }
  return true;
}

}// namespace cef_standin
