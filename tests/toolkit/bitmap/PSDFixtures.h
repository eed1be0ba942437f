// Bitmaps with known samples, big-endian builders for hand-made PSD bytes,
// and file helpers for the PSD tests and the sample writer.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "OwnedBitMap.h"
#include "toolkit/bitmap/BitMap.h"

namespace qobj::test {

// The sample of image `image`, channel `channel` (0 red, 1 green, 2 blue,
// 3 alpha) at (x, y). check_psd_tools.py computes the same numbers.
inline uint8_t Sample(int image, int channel, int x, int y) {
  return static_cast<uint8_t>(image * 53 + channel * 71 + x * 17 + y * 31 + 7);
}

inline uint8_t* Bytes(ABitMap& b) { return static_cast<uint8_t*>(b.pixels); }

// A 32-bit image whose pixel bytes are alpha, red, green, blue samples.
inline void MakeImage(ABitMap& b, int image, int width, int height) {
  b.Allocate(width, height, 32);
  uint8_t* p = Bytes(b);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x, p += 4) {
      p[0] = Sample(image, 3, x, y);
      p[1] = Sample(image, 0, x, y);
      p[2] = Sample(image, 1, x, y);
      p[3] = Sample(image, 2, x, y);
    }
  }
}

// A 32-bit value map whose value at (x, y) is x - 2y.
inline void MakeValueMap(ABitMap& b, int width, int height) {
  b.Allocate(width, height, 32);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const int32_t v = x - 2 * y;
      std::memcpy(Bytes(b) + (int64_t{y} * width + x) * 4, &v, 4);
    }
  }
}

inline int32_t MaskValue(int x, int y) { return x - 2 * y; }

// A bitmap of `bits` per pixel whose bytes are 0, 1, 2, ...
inline void MakeCounting(ABitMap& b, int width, int height, int bits) {
  b.Allocate(width, height, bits);
  const int64_t n = int64_t{width} * height * (bits / 8);
  for (int64_t i = 0; i < n; ++i) Bytes(b)[i] = static_cast<uint8_t>(i * 7 + 3);
}

// Hand-made big-endian bytes.
struct ByteWriter {
  std::string s;
  ByteWriter& u8(uint8_t v) { return s.push_back(static_cast<char>(v)), *this; }
  ByteWriter& u16(uint16_t v) { return u8(v >> 8).u8(v & 0xFF); }
  ByteWriter& u32(uint32_t v) { return u16(v >> 16).u16(v & 0xFFFF); }
  ByteWriter& text(const std::string& t) { return s += t, *this; }
  ByteWriter& zeros(size_t n) { return s.append(n, '\0'), *this; }
  ByteWriter& bytes(const std::vector<uint8_t>& b) {
    return s.append(b.begin(), b.end()), *this;
  }
  char* data() { return s.data(); }
  int size() const { return static_cast<int>(s.size()); }
};

// The 26 header bytes.
inline ByteWriter& PSDHeaderBytes(ByteWriter& w, int channels, uint32_t rows, uint32_t columns,
                                  int depth = 8, int mode = 3) {
  return w.text("8BPS").u16(1).zeros(6).u16(channels).u32(rows).u32(columns).u16(depth).u16(mode);
}

// PackBits, as the test writes it: repeats of 2 or more bytes as runs,
// the rest as literal runs of at most 128.
inline std::string PackBits(const std::string& in) {
  std::string out;
  size_t i = 0;
  while (i < in.size()) {
    size_t run = 1;
    while (i + run < in.size() && run < 128 && in[i + run] == in[i]) ++run;
    if (run > 1) {
      out += static_cast<char>(257 - run);
      out += in[i];
      i += run;
      continue;
    }
    size_t j = i + 1;
    while (j < in.size() && j - i < 128 && !(j + 1 < in.size() && in[j + 1] == in[j])) ++j;
    out += static_cast<char>(j - i - 1);
    out.append(in, i, j - i);
    i = j;
  }
  return out;
}

inline uint32_t BE32(const std::string& s, size_t at) {
  auto b = [&](size_t i) { return uint32_t{static_cast<uint8_t>(s[at + i])}; };
  return b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3);
}
inline uint16_t BE16(const std::string& s, size_t at) {
  return static_cast<uint16_t>(uint32_t{static_cast<uint8_t>(s[at])} << 8 |
                               static_cast<uint8_t>(s[at + 1]));
}

}  // namespace qobj::test
