/*
 * Manages a bitmap record and its pixel buffer: allocation, release, import of host bitmaps,
 * padding out to full size and single-pixel reads. The import and padding methods either point the
 * record at host memory or build a new buffer from a stored rectangle, filling the rest with the
 * default value row by row. Reads go the other way, turning full-image coordinates into a buffer
 * index or falling back to the default value. Since the record has no constructor, Reset must come
 * before any method that may free the old buffer.
 */
#include "toolkit/bitmap/BitMap.h"

#include <algorithm>
#include <cstring>

#include "platform/Memory.h"
#include "toolkit/bitmap/BitMap_internal.h"

using namespace qobj::bitmap;

namespace {

// Zero or negative counts write nothing, so callers can pass an empty border as it is.
void FillWords(uint32_t* p, int64_t count, uint32_t value) {
  if (count > 0) std::fill(p, p + count, value);
}

void CopyWords(uint32_t* to, const uint32_t* from, int64_t count) {
  if (count > 0) std::memcpy(to, from, size_t(count) * 4);
}

}  // namespace

// Drops the pointer without freeing it, because in a new record it is still indeterminate. A
// buffer already owned must be freed first.
void ABitMap::Reset() {
  fullWidth = fullHeight = bitsPerPixel = 0;
  bufWidth = bufHeight = 0;
  leftCrop = rightCrop = topCrop = bottomCrop = 0;
  defaultValue = 0;
  pixels = nullptr;
}

// Nulls the pointer afterwards, so a second call does nothing.
void ABitMap::Free() {
  if (pixels == nullptr) return;
  MY_MEM_FREE(pixels);
  pixels = nullptr;
}

// Buffer sizes, crops and the default value keep their old contents.
void ABitMap::FreeAndClear() {
  Free();
  bitsPerPixel = fullHeight = fullWidth = 0;
}

// Zeroes the stored rectangle only; defaultValue, which the cropped area reads as, is untouched.
void ABitMap::ClearBuffer() {
  int32_t bytes = 0;
  if (pixels != nullptr && BufferBytes(bufWidth, bufHeight, PixelBytes(*this), bytes))
    Sys_MemSet(pixels, 0, bytes);
}

void* ABitMap::Allocate(int width, int height, int bits) {
  // A cropped buffer is smaller than its full size and is never handed out
  // for it.
  if (pixels != nullptr && width == fullWidth && height == fullHeight && bufWidth == width &&
      bufHeight == height)
    return pixels;
  Free();
  bufWidth = fullWidth = width;
  bufHeight = fullHeight = height;
  bitsPerPixel = bits;
  int32_t bytes = 0;
  // Free left pixels null, so a size BufferBytes refuses returns null, with the requested sizes
  // already in the record.
  if (BufferBytes(width, height, bits >> 3, bytes)) pixels = MY_MEM_MALLOC(bytes, "ABitMap::Allocate");
  return pixels;
}

void* ABitMap::AllocateCropped(int full_width, int full_height, int top, int left, int bottom,
                               int right, int bits) {
  fullWidth = full_width;
  fullHeight = full_height;
  bitsPerPixel = bits;
  // Differences wrap rather than overflow; a nonsensical size is refused below.
  auto minus = [](int a, int b) { return int32_t(uint32_t(a) - uint32_t(b)); };
  // With full_width 100, left 10 and right 60, bufWidth is 50 and rightCrop 40: right and bottom
  // are exclusive edges.
  bufWidth = minus(right, left);
  bufHeight = minus(bottom, top);
  leftCrop = left;
  topCrop = top;
  rightCrop = minus(full_width, right);
  bottomCrop = minus(full_height, bottom);
  Free();
  int32_t bytes = 0;
  if (bufWidth > 0 && bufHeight > 0 && BufferBytes(bufWidth, bufHeight, bits >> 3, bytes))
    pixels = MY_MEM_MALLOC(bytes, "ABitMap::AllocateCropped");
  return pixels;
}

// Takes over the host's pointer without copying or freeing what pixels held before. The fields are
// filled in even when the result is -1 for a null host buffer.
int ABitMap::InitFromABMap(ABMap* map) {
  if (map == nullptr) return -1;
  const HostBitmap h = ReadHostBitmap(map);
  bufWidth = h.width;
  bufHeight = h.height;
  fullWidth = h.fullWidth;
  fullHeight = h.fullHeight;
  bitsPerPixel = h.bitsPerPixel;
  pixels = h.pixels;
  leftCrop = h.left;
  topCrop = h.top;
  rightCrop = fullWidth - (leftCrop + bufWidth);
  bottomCrop = fullHeight - (topCrop + bufHeight);
  defaultValue = h.defaultValue;
  return pixels == nullptr ? -1 : 0;
}

int ABitMap::CreateFromABMap(ABMap* map) {
  Free();
  if (map == nullptr) return -1;
  const HostBitmap h = ReadHostBitmap(map);
  if (h.pixels == nullptr) return -1;
  if (Allocate(h.width, h.height, h.bitsPerPixel) == nullptr) return -1;
  int32_t bytes = 0;
  // Allocate made the full size equal to the host's stored rectangle, so this is the byte count of
  // that rectangle, not of the host's full image.
  BufferBytes(fullWidth, fullHeight, PixelBytes(*this), bytes);
  Sys_MemCopy(pixels, h.pixels, bytes);
  return 0;
}

int ABitMap::CreateFullFromABMap(ABMap* map) {
  // The record must already be set to 32 bits before the call, as must the host bitmap; no depth
  // conversion is done.
  const int ownBits = bitsPerPixel;
  Free();
  if (map == nullptr) return -1;
  const HostBitmap h = ReadHostBitmap(map);
  if (h.pixels == nullptr || ownBits != 32 || h.bitsPerPixel != 32) return -1;
  const int W = h.fullWidth, H = h.fullHeight, w = h.width, hh = h.height;
  const int L = h.left, T = h.top;
  // The stored rectangle must lie inside the full image, or the rows
  // written below would run past the new buffer.
  if (L < 0 || T < 0 || w < 0 || hh < 0 || L + w > W || T + hh > H) return -1;
  if (Allocate(W, H, 32) == nullptr) return -1;
  const uint32_t D = h.defaultValue;
  uint32_t* out = Words(*this);
  const auto* in = static_cast<const uint32_t*>(h.pixels);
  FillWords(out, int64_t(T) * W, D);
  out += int64_t(T) * W;
  for (int r = 0; r < hh; ++r) {
    // Each row is left border, stored pixels, right border. With W 10, L 3 and w 4 that is 3
    // default words, 4 copied and 3 default.
    FillWords(out, L, D);
    CopyWords(out + L, in + int64_t(r) * w, w);
    FillWords(out + L + w, W - (w + L), D);
    out += W;
  }
  FillWords(out, int64_t(W) * (H - (hh + T)), D);
  leftCrop = rightCrop = topCrop = bottomCrop = 0;
  defaultValue = D;
  return 0;
}

int ABitMap::CreateUnpaddedFrom(ABitMap& source) {
  if (source.bitsPerPixel != 32) return -1;
  // Rows are rebuilt as leftCrop + bufWidth + rightCrop pixels; crops that
  // do not add up to the full size would overrun the new buffer.
  if (!CropsConsistent(source)) return -1;
  if (source.pixels == nullptr && source.bufWidth > 0 && source.bufHeight > 0) return -1;
  // Copied by value because source may be this same record, whose sizes and pointer are
  // overwritten below.
  const ABitMap src = source;
  // A bitmap unpadded from itself keeps its old buffer until the copy is done.
  void* const kept = (pixels != nullptr && pixels == src.pixels) ? pixels : nullptr;
  if (kept == nullptr) Free();
  pixels = nullptr;
  bufWidth = fullWidth = src.fullWidth;
  bufHeight = fullHeight = src.fullHeight;
  bitsPerPixel = src.bitsPerPixel;
  int32_t bytes = 0;
  if (BufferBytes(src.fullWidth, src.fullHeight, 4, bytes))
    pixels = MY_MEM_MALLOC(bytes, "ABitMap::Allocate");
  if (pixels == nullptr) {
    MY_MEM_FREE(kept);
    return -1;
  }
  const uint32_t D = src.defaultValue;
  const auto* in = static_cast<const uint32_t*>(src.pixels);
  uint32_t* out = Words(*this);
  FillWords(out, int64_t(src.topCrop) * src.fullWidth, D);
  out += int64_t(src.topCrop) * src.fullWidth;
  for (int r = 0; r < src.bufHeight; ++r) {
    FillWords(out, src.leftCrop, D);
    CopyWords(out + src.leftCrop, in + int64_t(r) * src.bufWidth, src.bufWidth);
    FillWords(out + src.leftCrop + src.bufWidth, src.rightCrop, D);
    out += src.fullWidth;
  }
  FillWords(out, int64_t(src.bottomCrop) * src.fullWidth, D);
  MY_MEM_FREE(kept);
  return 0;
}

namespace {

// The stored index of full-image pixel (x, y), or -1 when it reads as the
// default value.
int64_t StoredIndex(const ABitMap& b, int x, int y) {
  if (b.pixels == nullptr) return -1;
  // Widened to 64 bits so that extreme coordinates cannot overflow the subtraction. With leftCrop
  // 3, topCrop 2 and bufWidth 4, pixel (5, 3) gives sx 2, sy 1 and index 6.
  const int64_t sx = int64_t(x) - b.leftCrop, sy = int64_t(y) - b.topCrop;
  if (y < b.topCrop || int64_t(y) >= int64_t(b.fullHeight) - b.bottomCrop) return -1;
  if (x < b.leftCrop || int64_t(x) >= int64_t(b.fullWidth) - b.rightCrop) return -1;
  // Checked against the buffer as well, since crops that disagree with its size could otherwise
  // pass the tests above and index outside it.
  if (sx < 0 || sy < 0 || sx >= b.bufWidth || sy >= b.bufHeight) return -1;
  return sy * b.bufWidth + sx;
}

}  // namespace

int ABitMap::ReadValue8(int x, int y) {
  const int64_t i = PixelBytes(*this) >= 1 ? StoredIndex(*this, x, y) : -1;
  return i < 0 ? int(defaultValue & 0xFF) : Bytes(*this)[i];
}

int32_t ABitMap::ReadValue32(int x, int y) {
  // Narrower pixels would put the word past the end of the buffer.
  const int64_t i = PixelBytes(*this) >= 4 ? StoredIndex(*this, x, y) : -1;
  if (i < 0) return int32_t(defaultValue);
  int32_t v;
  std::memcpy(&v, Bytes(*this) + i * 4, 4);
  return v;
}

// Compares pixels as signed words, so one with its top bit set counts as negative. The result is
// never above start, which comes back unchanged for other depths.
int32_t ABitMap::MinValue32(int32_t start) {
  if (bitsPerPixel != 32) return start;
  const auto* p = static_cast<const int32_t*>(pixels);
  const int64_t n = StoredPixels(*this);
  int32_t m = start;
  Blocked(n, [p, &m](int64_t i) { m = std::min(m, p[i]); });
  return m;
}
