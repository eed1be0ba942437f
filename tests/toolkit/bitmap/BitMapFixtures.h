// Small bitmaps for the bitmap tests. Images are drawn as rows of text:
// each character is one pixel whose value is the character's code, so an
// asymmetric letter shows a flip, a shifted row or a wrong stride at once.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "OwnedBitMap.h"
#include "hostapi/QStruct3.h"
#include "toolkit/bitmap/BitMap.h"

namespace qobj::test {

using Art = std::vector<std::string>;

inline uint64_t PixelAt(const ABitMap& b, int64_t i) {
  const auto* p = static_cast<const uint8_t*>(b.pixels);
  switch (b.bitsPerPixel) {
    case 8:
      return p[i];
    case 16: {
      uint16_t v;
      std::memcpy(&v, p + i * 2, 2);
      return v;
    }
    case 32: {
      uint32_t v;
      std::memcpy(&v, p + i * 4, 4);
      return v;
    }
    default: {
      uint64_t v;
      std::memcpy(&v, p + i * 8, 8);
      return v;
    }
  }
}

inline void SetPixel(ABitMap& b, int64_t i, uint64_t v) {
  auto* p = static_cast<uint8_t*>(b.pixels);
  std::memcpy(p + i * (b.bitsPerPixel / 8), &v, size_t(b.bitsPerPixel / 8));
}

// Allocates an uncropped bitmap of the art's size whose pixels are the
// characters' codes.
inline void Draw(ABitMap& b, const Art& art, int bits = 32) {
  const int h = int(art.size()), w = h == 0 ? 0 : int(art[0].size());
  ASSERT_NE(b.Allocate(w, h, bits), nullptr);
  for (int y = 0; y < h; ++y) {
    ASSERT_EQ(int(art[y].size()), w);
    for (int x = 0; x < w; ++x) SetPixel(b, int64_t(y) * w + x, uint8_t(art[y][x]));
  }
}

// The stored pixels as art, row by row of bufWidth; a value that is not a
// printable character shows as '?'.
inline Art Picture(const ABitMap& b) {
  Art art;
  for (int y = 0; y < b.bufHeight; ++y) {
    std::string row;
    for (int x = 0; x < b.bufWidth; ++x) {
      const uint64_t v = PixelAt(b, int64_t(y) * b.bufWidth + x);
      row += (v >= 32 && v < 127) ? char(v) : '?';
    }
    art.push_back(row);
  }
  return art;
}

inline std::vector<uint32_t> Words32(const ABitMap& b) {
  const auto* p = static_cast<const uint32_t*>(b.pixels);
  return std::vector<uint32_t>(p, p + int64_t(b.bufWidth) * b.bufHeight);
}

// A 32-bit bitmap of w x h pixels all of value v.
inline void Fill32(ABitMap& b, int w, int h, uint32_t v) {
  ASSERT_NE(b.Allocate(w, h, 32), nullptr);
  auto* p = static_cast<uint32_t*>(b.pixels);
  for (int64_t i = 0; i < int64_t(w) * h; ++i) p[i] = v;
}

// A host bitmap record built byte by byte at the host's offsets for this
// build's pointer width, with every unused byte set to a marker.
class HostBitmapRecord {
 public:
  HostBitmapRecord()
      : record_(host_layout::bitmap::kSize + 16, 0xEE),
        pixelRecord_(host_layout::bitmap_pixels::kSize + 16, 0xEE) {
    PutPointer(pixelRecord_, host_layout::bitmap_pixels::kAddress, nullptr);
    PutPointer(record_, host_layout::bitmap::kPixelRecord, pixelRecord_.data());
  }

  void Set(int left, int top, int width, int height, int bits, int fullWidth, int fullHeight,
           uint32_t defaultValue) {
    namespace hb = host_layout::bitmap;
    Put(record_, hb::kLeft, uint16_t(left), 2);
    Put(record_, hb::kTop, uint16_t(top), 2);
    Put(record_, hb::kWidth, uint16_t(width), 2);
    Put(record_, hb::kHeight, uint16_t(height), 2);
    Put(record_, hb::kBitsPerPixel, uint32_t(bits), 4);
    Put(record_, hb::kFullWidth, uint16_t(fullWidth), 2);
    Put(record_, hb::kFullHeight, uint16_t(fullHeight), 2);
    Put(record_, hb::kDefaultValue, defaultValue, 4);
  }
  void SetPixels(void* pixels) {
    PutPointer(pixelRecord_, host_layout::bitmap_pixels::kAddress, pixels);
  }
  void DropPixelRecord() { PutPointer(record_, host_layout::bitmap::kPixelRecord, nullptr); }

  ABMap* get() { return reinterpret_cast<ABMap*>(record_.data()); }

 private:
  // Little-endian, one byte at a time.
  static void Put(std::vector<unsigned char>& to, size_t offset, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) to.at(offset + i) = uint8_t(value >> (8 * i));
  }
  static void PutPointer(std::vector<unsigned char>& to, size_t offset, const void* p) {
    Put(to, offset, uint64_t(reinterpret_cast<uintptr_t>(p)), int(sizeof(void*)));
  }

  std::vector<unsigned char> record_;
  std::vector<unsigned char> pixelRecord_;
};

}  // namespace qobj::test
