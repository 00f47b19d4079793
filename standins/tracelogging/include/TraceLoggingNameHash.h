/*
 * Computes at compile time the GUID that a provider definition must carry. A constexpr SHA-1
 * accumulator takes bytes one at a time through Update, compresses each full 64-byte block, and
 * Finish pads the message and yields the 20-byte digest. NameHashGuid feeds it the namespace bytes
 * and the upper-cased name, sets the version nibble and packs the first 16 digest bytes through
 * MakeGuid. GuidsEqual lets a static_assert compare that result with a declared id.
 */
#pragma once

// The ETW name-hash GUID of a provider name, computed at compile time so
// that a provider definition can be checked against its name: SHA-1 over
// the namespace 482C2DB2-C390-47C8-87F8-1A15BFC130FB (big-endian) and the
// upper-cased name in UTF-16 big-endian, the first 16 bytes of the digest
// with the version nibble 5, read in the little-endian field order of GUID.

#include <guiddef.h>

#include <array>
#include <cstdint>
#include <string_view>

namespace tlg {

// Streaming SHA-1 kept entirely constexpr. One instance hashes one message, since Finish pads into
// the same state and nothing resets it.
class Sha1 {
 public:
  // Bytes collect in mBlock until the 64th one triggers Compress, which also sets the block length
  // back to zero.
  constexpr void Update(uint8_t byte) {
    mBlock[mBlockLength++] = byte;
    mTotalLength += 1;
    if (mBlockLength == mBlock.size()) {
      Compress();
    }
  }

  // The bit length is taken before padding because the padding Updates also advance mTotalLength.
  // For 58 input bytes, 0x80 makes 59, zeros run to 64 (one Compress) and then to 56 of a new
  // block, and the 8 length bytes fill it for a second Compress.
  constexpr std::array<uint8_t, 20> Finish() {
    const uint64_t bits = mTotalLength * 8;
    Update(0x80);
    while (mBlockLength != 56) {
      Update(0);
    }
    for (int shift = 56; shift >= 0; shift -= 8) {
      Update(static_cast<uint8_t>(bits >> shift));
    }
    std::array<uint8_t, 20> digest {};
    for (size_t i = 0; i < digest.size(); ++i) {
      // Each state word is emitted big-endian, so five words give the 20 bytes.
      digest[i] = static_cast<uint8_t>(mState[i / 4] >> (24 - 8 * (i % 4)));
    }
    return digest;
  }

 private:
  static constexpr uint32_t RotateLeft(uint32_t value, int count) {
    return (value << count) | (value >> (32 - count));
  }

  constexpr void Compress() {
    std::array<uint32_t, 80> w {};
    for (size_t i = 0; i < 16; ++i) {
      w[i] = (uint32_t {mBlock[4 * i]} << 24) | (uint32_t {mBlock[4 * i + 1]} << 16)
        | (uint32_t {mBlock[4 * i + 2]} << 8) | uint32_t {mBlock[4 * i + 3]};
    }
    for (size_t i = 16; i < w.size(); ++i) {
      w[i] = RotateLeft(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    }
    // The round loop works on copies so the chaining values can be added back afterwards.
    auto [a, b, c, d, e] = mState;
    for (size_t i = 0; i < w.size(); ++i) {
      uint32_t f {};
      uint32_t k {};
      if (i < 20) {
        f = (b & c) | (~b & d);
        k = 0x5A827999;
      } else if (i < 40) {
        f = b ^ c ^ d;
        k = 0x6ED9EBA1;
      } else if (i < 60) {
        f = (b & c) | (b & d) | (c & d);
        k = 0x8F1BBCDC;
      } else {
        f = b ^ c ^ d;
        k = 0xCA62C1D6;
      }
      const uint32_t next = RotateLeft(a, 5) + f + e + k + w[i];
      e = d;
      d = c;
      c = RotateLeft(b, 30);
      b = a;
      a = next;
    }
    mState[0] += a;
    mState[1] += b;
    mState[2] += c;
    mState[3] += d;
    mState[4] += e;
    mBlockLength = 0;
  }

  std::array<uint32_t, 5> mState {
    0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
  std::array<uint8_t, 64> mBlock {};
  size_t mBlockLength {0};
  uint64_t mTotalLength {0};
};

constexpr GUID MakeGuid(
  unsigned long data1,
  unsigned short data2,
  unsigned short data3,
  unsigned char b0,
  unsigned char b1,
  unsigned char b2,
  unsigned char b3,
  unsigned char b4,
  unsigned char b5,
  unsigned char b6,
  unsigned char b7) {
  return GUID {data1, data2, data3, {b0, b1, b2, b3, b4, b5, b6, b7}};
}

// Written out field by field as a constexpr function so the provider definition's static_assert
// can use it.
constexpr bool GuidsEqual(const GUID& a, const GUID& b) {
  if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) {
    return false;
  }
  for (int i = 0; i < 8; ++i) {
    if (a.Data4[i] != b.Data4[i]) {
      return false;
    }
  }
  return true;
}

// Provider names are ASCII; anything else is rejected (at compile time when
// evaluated as a constant).
constexpr GUID NameHashGuid(std::string_view name) {
  constexpr uint8_t Namespace[] {
    0x48, 0x2C, 0x2D, 0xB2, 0xC3, 0x90, 0x47, 0xC8,
    0x87, 0xF8, 0x1A, 0x15, 0xBF, 0xC1, 0x30, 0xFB};
  Sha1 sha;
  for (const auto byte: Namespace) {
    sha.Update(byte);
  }
  for (const char c: name) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      // Throwing during constant evaluation makes the static_assert fail to compile; at run time
      // this throws a const char*.
      throw "provider names must be ASCII";
    }
    // A zero byte followed by the ASCII byte is that character in UTF-16 big-endian; only a to z
    // are upper-cased.
    sha.Update(0);
    sha.Update(
      static_cast<uint8_t>((c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c));
  }
  auto digest = sha.Finish();
  digest[7] = static_cast<uint8_t>((digest[7] & 0x0F) | 0x50);
  // Data1, Data2 and Data3 read the digest little-endian, so digest bytes EA A4 5F CE give Data1
  // 0xCE5FA4EA. Data4 takes bytes 8 to 15 in order.
  return MakeGuid(
    digest[0] | (digest[1] << 8) | (digest[2] << 16)
      | (static_cast<unsigned long>(digest[3]) << 24),
    static_cast<unsigned short>(digest[4] | (digest[5] << 8)),
    static_cast<unsigned short>(digest[6] | (digest[7] << 8)),
    digest[8],
    digest[9],
    digest[10],
    digest[11],
    digest[12],
    digest[13],
    digest[14],
    digest[15]);
}

}// namespace tlg
