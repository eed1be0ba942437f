// Bitmap geometry checks shared by the plane writers and the PSD savers
// and loaders.
#pragma once

#include <cstdint>

#include "toolkit/bitmap/BitMap.h"

namespace qobj::psd {

// In memory order a 32-bit pixel is alpha, red, green, blue: channel k
// (red, green, blue, alpha) is byte kChannelByte[k].
constexpr int kChannelByte[4] = {1, 2, 3, 0};

inline int PixelSize(const ABitMap& b) { return b.bitsPerPixel >> 3; }

inline int64_t StoredPixels(const ABitMap& b) {
  return b.bufWidth > 0 && b.bufHeight > 0 ? int64_t{b.bufWidth} * b.bufHeight : 0;
}

// A buffer to read when there are stored pixels.
inline bool HasPixels(const ABitMap& b) { return StoredPixels(b) == 0 || b.pixels != nullptr; }

// Full-size planes need the stored rectangle inside the full image, with
// the crops adding up: anything else would write more or fewer bytes than
// fullWidth x fullHeight.
inline bool HasFullGeometry(const ABitMap& b) {
  return b.leftCrop >= 0 && b.rightCrop >= 0 && b.topCrop >= 0 && b.bottomCrop >= 0 &&
         b.bufWidth >= 0 && b.bufHeight >= 0 &&
         int64_t{b.leftCrop} + b.bufWidth + b.rightCrop == b.fullWidth &&
         int64_t{b.topCrop} + b.bufHeight + b.bottomCrop == b.fullHeight && HasPixels(b);
}

inline const uint8_t* PixelData(const ABitMap& b) { return static_cast<const uint8_t*>(b.pixels); }
inline uint8_t* PixelData(ABitMap& b) { return static_cast<uint8_t*>(b.pixels); }

// Stored rows of byte `offset` of every pixel, framed by `outside` for the
// crops when `full` is set; `rowPadding` bytes are skipped after each row
// (BitMapPlanes.cpp).
uint8_t* WritePlane(const ABitMap& b, uint8_t* p, int offset, bool full, uint8_t outside,
                    int rowPadding);

// The loaders over a file image in memory: true when the bitmap was
// filled, false (the bitmap as it was) otherwise.
bool LoadMergedImage(ABitMap& bitmap, const uint8_t* data, size_t size, bool withAlpha);
bool LoadFirstLayer(ABitMap& bitmap, const uint8_t* data, size_t size, bool withAlpha);

}  // namespace qobj::psd
