// Helpers shared by the bitmap sources: the size rules that keep every walk
// inside its buffer, rectangle clipping and the word arithmetic of 32-bit
// pixels.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>

#include "hostapi/QStruct3.h"
#include "toolkit/bitmap/BitMap.h"

namespace qobj::bitmap {

inline int PixelBytes(const ABitMap& b) { return b.bitsPerPixel >> 3; }

// Pixels the buffer holds: bufWidth x bufHeight, 0 for a nonsensical
// (negative) size or no buffer.
inline int64_t StoredPixels(const ABitMap& b) {
  if (b.pixels == nullptr || b.bufWidth <= 0 || b.bufHeight <= 0) return 0;
  return int64_t(b.bufWidth) * b.bufHeight;
}

inline int64_t FullPixels(const ABitMap& b) {
  if (b.fullWidth <= 0 || b.fullHeight <= 0) return 0;
  return int64_t(b.fullWidth) * b.fullHeight;
}

// Operations that step rows by fullWidth over fullHeight rows stay inside
// the buffer only when it holds at least the full image.
inline bool HoldsFullImage(const ABitMap& b) {
  return b.pixels != nullptr && b.fullWidth > 0 && b.fullHeight > 0 &&
         StoredPixels(b) >= FullPixels(b);
}

// Pixels a whole-image walk may visit in buffer order: fullWidth x
// fullHeight, but never more than a cropped buffer holds.
inline int64_t WalkPixels(const ABitMap& b) { return std::min(FullPixels(b), StoredPixels(b)); }

// Crops that are non-negative and add up with the stored size to the full
// size, so that the full image can be walked area by area.
inline bool CropsConsistent(const ABitMap& b) {
  return b.leftCrop >= 0 && b.rightCrop >= 0 && b.topCrop >= 0 && b.bottomCrop >= 0 &&
         b.bufWidth >= 0 && b.bufHeight >= 0 &&
         int64_t(b.leftCrop) + b.bufWidth + b.rightCrop == b.fullWidth &&
         int64_t(b.topCrop) + b.bufHeight + b.bottomCrop == b.fullHeight;
}

// The byte size of width x height pixels, refused (false) when negative or
// beyond what one tracked block can hold.
inline bool BufferBytes(int64_t width, int64_t height, int pixelBytes, int32_t& bytes) {
  if (width < 0 || height < 0 || pixelBytes < 0) return false;
  if (width != 0 && height > std::numeric_limits<int32_t>::max() / width) return false;
  const int64_t count = width * height;
  if (pixelBytes != 0 && count > std::numeric_limits<int32_t>::max() / pixelBytes) return false;
  bytes = int32_t(count * pixelBytes);
  return true;
}

inline uint32_t* Words(const ABitMap& b) { return static_cast<uint32_t*>(b.pixels); }
inline uint8_t* Bytes(const ABitMap& b) { return static_cast<uint8_t*>(b.pixels); }

// A rectangle of pixels; Clip cuts it to 0..fullWidth x 0..fullHeight and
// answers whether anything is left.
struct PixelRect {
  int x, y, w, h;
};
inline bool ClipToImage(const ABitMap& b, PixelRect& r) {
  int64_t x = r.x, y = r.y, w = r.w, h = r.h;
  if (x < 0) {
    w += x;
    x = 0;
    if (w <= 0) return false;
  }
  if (y < 0) {
    h += y;
    y = 0;
    if (h <= 0) return false;
  }
  if (x + w > b.fullWidth) w = b.fullWidth - x;
  if (y + h > b.fullHeight) h = b.fullHeight - y;
  if (w <= 0 || h <= 0) return false;
  r = PixelRect{int(x), int(y), int(w), int(h)};
  return true;
}

// Calls body(i) for every i from 0 to n - 1: in blocks of 16 first, whose
// fixed trip count the compiler vectorises even at its cheapest cost
// model, then one by one.
template <typename Body>
inline void Blocked(int64_t n, Body body) {
  int64_t i = 0;
  for (; i + 16 <= n; i += 16)
    for (int k = 0; k < 16; ++k) body(i + k);
  for (; i < n; ++i) body(i);
}

// d[i] = op(d[i], s[i]) for i from 0 to n - 1, blocked likewise. Rows
// that do not overlap (or are the same row) are told so to the compiler,
// which lets the blocks vectorise without a run-time alias test.
template <typename Op>
inline void BlockedPairApart(uint32_t* __restrict d, const uint32_t* __restrict s, int64_t n,
                             Op op) {
  int64_t i = 0;
  for (; i + 16 <= n; i += 16)
    for (int k = 0; k < 16; ++k) d[i + k] = op(d[i + k], s[i + k]);
  for (; i < n; ++i) d[i] = op(d[i], s[i]);
}
template <typename Op>
inline void BlockedPair(uint32_t* d, const uint32_t* s, int64_t n, Op op) {
  if (d != s && d < s + n && s < d + n) {
    for (int64_t i = 0; i < n; ++i) d[i] = op(d[i], s[i]);
    return;
  }
  BlockedPairApart(d, s, n, op);
}

// Calls op(word&) for every pixel of the clipped rectangle of a 32-bit
// bitmap that holds its full image; anything else is left alone.
template <typename Op>
inline void ForEachInRect(const ABitMap& b, PixelRect r, Op op) {
  if (b.bitsPerPixel != 32 || !HoldsFullImage(b) || !ClipToImage(b, r)) return;
  uint32_t* row = Words(b) + int64_t(r.y) * b.fullWidth + r.x;
  for (int j = 0; j < r.h; ++j, row += b.fullWidth) {
    uint32_t* p = row;
    Blocked(r.w, [p, &op](int64_t i) { p[i] = op(p[i]); });
  }
}

// The same over the whole-image walk of a 32-bit bitmap.
template <typename Op>
inline void ForEachWord(const ABitMap& b, Op op) {
  if (b.bitsPerPixel != 32) return;
  uint32_t* p = Words(b);
  Blocked(WalkPixels(b), [p, &op](int64_t i) { p[i] = op(p[i]); });
}

// Fields 0-2 of a 32-bit pixel, and its high byte.
constexpr uint32_t kFields = 0x00FFFFFFu;
constexpr uint32_t kHighByte = 0xFF000000u;

// Each of fields 0-2 shifted right by 1 to 4 bits by itself; nothing of the
// high byte, nothing carried between fields.
constexpr uint32_t Half(uint32_t v) { return (v >> 1) & 0x7F7F7Fu; }
constexpr uint32_t Quarter(uint32_t v) { return (v >> 2) & 0x3F3F3Fu; }
constexpr uint32_t Eighth(uint32_t v) { return (v >> 3) & 0x1F1F1Fu; }
constexpr uint32_t Sixteenth(uint32_t v) { return (v >> 4) & 0x0F0F0Fu; }

// One byte of AMRGB::BlendRGB: old moved towards target by weight / 65536,
// rounded, kept to 8 bits.
constexpr uint32_t BlendByte(uint32_t old, uint32_t target, int64_t weight) {
  return uint32_t(int64_t(old) + ((((int64_t(target) - int64_t(old)) * weight) + 32768) >> 16)) &
         0xFFu;
}

// The fields of a host ABMap that the bitmap reads.
struct HostBitmap {
  int left, top, width, height;
  int fullWidth, fullHeight;
  int bitsPerPixel;
  uint32_t defaultValue;
  const void* pixelRecord;
  void* pixels;
};
inline HostBitmap ReadHostBitmap(const ABMap* map) {
  namespace hb = host_layout::bitmap;
  HostBitmap h{};
  h.left = host_layout::Read<int16_t>(map, hb::kLeft);
  h.top = host_layout::Read<int16_t>(map, hb::kTop);
  h.width = host_layout::Read<int16_t>(map, hb::kWidth);
  h.height = host_layout::Read<int16_t>(map, hb::kHeight);
  h.bitsPerPixel = host_layout::Read<int32_t>(map, hb::kBitsPerPixel);
  h.fullWidth = host_layout::Read<int16_t>(map, hb::kFullWidth);
  h.fullHeight = host_layout::Read<int16_t>(map, hb::kFullHeight);
  if (h.fullWidth == 0) h.fullWidth = h.width;
  if (h.fullHeight == 0) h.fullHeight = h.height;
  h.defaultValue = host_layout::Read<uint32_t>(map, hb::kDefaultValue);
  h.pixelRecord = host_layout::Read<const void*>(map, hb::kPixelRecord);
  h.pixels = h.pixelRecord == nullptr
                 ? nullptr
                 : host_layout::Read<void*>(h.pixelRecord, host_layout::bitmap_pixels::kAddress);
  return h;
}

}  // namespace qobj::bitmap
