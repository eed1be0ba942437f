/*
 * Changes bitmap pixels in place by fills, masks, darkening, blends and vector rescaling, and
 * searches a 32-bit value map for its lowest entry under a colour map. Rectangle methods pack
 * their arguments into a PixelRect and hand ForEachInRect a function from old word to new word;
 * whole-image methods do the same through ForEachWord or ForEachPixel, or loop over the pixel
 * count themselves. The vector methods decode a word to 16.16 components, adjust them and encode
 * them again. The two searches leave the pixels alone and share one walk, which relies on the
 * layout checks made before it starts.
 */
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/Memory.h"
#include "toolkit/bitmap/BitMap.h"
#include "toolkit/bitmap/BitMap_internal.h"

using namespace qobj::bitmap;

namespace {

// Applies op to every pixel of the whole-image walk, by pixel size; the
// value given to op and taken back is the pixel's unsigned integer.
template <typename Op>
void ForEachPixel(ABitMap& b, Op op) {
  const int64_t n = WalkPixels(b);
  switch (PixelBytes(b)) {
    case 1: {
      auto* p = static_cast<uint8_t*>(b.pixels);
      for (int64_t i = 0; i < n; ++i) p[i] = uint8_t(op(uint64_t(p[i])));
      break;
    }
    case 2: {
      auto* p = static_cast<uint16_t*>(b.pixels);
      for (int64_t i = 0; i < n; ++i) p[i] = uint16_t(op(uint64_t(p[i])));
      break;
    }
    case 4: {
      auto* p = static_cast<uint32_t*>(b.pixels);
      for (int64_t i = 0; i < n; ++i) p[i] = uint32_t(op(uint64_t(p[i])));
      break;
    }
    case 8: {
      auto* p = static_cast<uint64_t*>(b.pixels);
      for (int64_t i = 0; i < n; ++i) p[i] = op(p[i]);
      break;
    }
    // Sizes with no matching unsigned integer, such as the 12-byte pixels of Paint(const
    // FPoint3D&), are left untouched.
    default:
      break;
  }
}

// Decodes fields 2, 1, 0 into a vector of 16.16 components from -1.0 to
// 0.9921875.
APoint3D DecodeNormal(uint32_t v) {
  // The unsigned subtraction wraps for bytes below 128, and the cast turns it back into a negative
  // number: byte 0 gives -128 * 512 = -65536, byte 255 gives 127 * 512 = 65024.
  return APoint3D{int32_t(((v >> 16) & 0xFF) - 128) * 512, int32_t(((v >> 8) & 0xFF) - 128) * 512,
                  int32_t((v & 0xFF) - 128) * 512};
}

// Reverses DecodeNormal for one component: 0 becomes 65536 >> 9 = 128. The 64-bit sum cannot
// overflow, and clamping to 0..131071 keeps the result within a byte, so 1.0 (65536) gives 255
// rather than 256.
uint32_t EncodeComponent(int32_t c) {
  const int64_t t = int64_t(c) + 65536;
  if (t < 0) return 0;
  return uint32_t(std::min<int64_t>(t, 131071) >> 9);
}

// Each encoded component fits in 8 bits, so the shifted fields cannot overlap; the high byte is
// carried over from old.
uint32_t EncodeNormal(const APoint3D& n, uint32_t old) {
  return (old & kHighByte) | (EncodeComponent(n.x) << 16) | (EncodeComponent(n.y) << 8) |
         EncodeComponent(n.z);
}

// A second bitmap read at the same indices as the first's whole-image walk.
bool CanPairWords(const ABitMap& b, const ABitMap& other) {
  // Pixels are paired by linear index, so the test compares counts, not widths or heights; other
  // may hold more pixels than the walk uses.
  return b.bitsPerPixel == 32 && other.bitsPerPixel == 32 && b.pixels != nullptr &&
         other.pixels != nullptr && StoredPixels(other) >= WalkPixels(b);
}

}  // namespace

void ABitMap::PaintZero() {
  if (pixels == nullptr) return;
  const int64_t bytes = WalkPixels(*this) * PixelBytes(*this);
  Sys_MemZero(pixels, int32_t(std::min<int64_t>(bytes, INT32_MAX)));
}

void ABitMap::Paint(uint32_t colour, int x, int y, int width, int height) {
  ForEachInRect(*this, PixelRect{x, y, width, height}, [colour](uint32_t) { return colour; });
}

// Keeps only the low bits that fit the pixel: 0x1234 fills one-byte pixels with 0x34, and -1 sets
// every bit at each supported size.
void ABitMap::Paint(int64_t value) {
  const uint64_t v = uint64_t(value);
  const int64_t n = WalkPixels(*this);
  switch (PixelBytes(*this)) {
    case 1:
      std::fill_n(static_cast<uint8_t*>(pixels), n, uint8_t(v));
      break;
    case 2:
      std::fill_n(static_cast<uint16_t*>(pixels), n, uint16_t(v));
      break;
    case 4:
      std::fill_n(static_cast<uint32_t*>(pixels), n, uint32_t(v));
      break;
    case 8:
      std::fill_n(static_cast<uint64_t*>(pixels), n, v);
      break;
    default:
      break;
  }
}

void ABitMap::Paint(const FPoint3D& value) {
  if (PixelBytes(*this) != 12) return;
  // Copying the floats as bytes makes no demand on the alignment of the pixel buffer.
  const float xyz[3] = {value.x, value.y, value.z};
  auto* p = static_cast<uint8_t*>(pixels);
  const int64_t n = WalkPixels(*this);
  for (int64_t i = 0; i < n; ++i) std::memcpy(p + i * 12, xyz, 12);
}

// Adds to the word as a whole, so a carry moves into the next byte (0x000000FF + 1 gives
// 0x00000100) and the sum wraps at 32 bits.
void ABitMap::Mask_Add(uint32_t value) {
  ForEachWord(*this, [value](uint32_t v) { return v + value; });
}

void ABitMap::Mask_Add(uint32_t value, int x, int y, int width, int height) {
  ForEachInRect(*this, PixelRect{x, y, width, height}, [value](uint32_t v) { return v + value; });
}

// A negative mask is sign-extended, so -256 clears the low byte and keeps the higher ones at
// whatever pixel size.
void ABitMap::Mask_And(int64_t mask) {
  const uint64_t m = uint64_t(mask);
  ForEachPixel(*this, [m](uint64_t v) { return v & m; });
}

void ABitMap::Mask_Or(int64_t mask) {
  const uint64_t m = uint64_t(mask);
  ForEachPixel(*this, [m](uint64_t v) { return v | m; });
}

void ABitMap::Darken() {
  ForEachWord(*this, [](uint32_t v) { return Half(v); });
}

void ABitMap::Darken(int x, int y, int width, int height) {
  ForEachInRect(*this, PixelRect{x, y, width, height}, [](uint32_t v) { return Half(v); });
}

void ABitMap::DarkenQtr(int x, int y, int width, int height) {
  // One subtraction serves all fields at once, which depends on no field of Quarter(v) exceeding
  // the same field of v; otherwise a borrow would reach its neighbour.
  ForEachInRect(*this, PixelRect{x, y, width, height}, [](uint32_t v) { return v - Quarter(v); });
}

void ABitMap::DarkenAndAdd(uint32_t addend, int x, int y, int width, int height,
                           uint32_t skipValue) {
  ForEachInRect(*this, PixelRect{x, y, width, height}, [addend, skipValue](uint32_t v) {
    // skipValue must match all 32 bits, high byte included, for the pixel to be kept.
    return v == skipValue ? v : v + addend - Quarter(v);
  });
}

void ABitMap::Switch(uint32_t from, uint32_t to, int x, int y, int width, int height) {
  // A zero width or height stands for the full image's dimension, not for an empty rectangle.
  if (width == 0) width = fullWidth;
  if (height == 0) height = fullHeight;
  ForEachInRect(*this, PixelRect{x, y, width, height},
                [from, to](uint32_t v) { return v == from ? to : v; });
}

void ABitMap::BlendQtrIntensiy(const ABitMap& other) {
  if (!CanPairWords(*this, other)) return;
  uint32_t* d = Words(*this);
  const uint32_t* s = Words(other);
  const int64_t n = WalkPixels(*this);
  BlockedPair(d, s, n, [](uint32_t dv, uint32_t sv) {
    // The high byte stays the destination's. A field of 200 whose Quarter is 50, met by a source
    // Quarter of 25, becomes 200 - 50 + 25 = 175.
    return (dv & kHighByte) | ((dv & kFields) - Quarter(dv) + Quarter(sv));
  });
}

void ABitMap::Blend3QtrIntensiy(const ABitMap& other) {
  if (!CanPairWords(*this, other)) return;
  uint32_t* d = Words(*this);
  const uint32_t* s = Words(other);
  const int64_t n = WalkPixels(*this);
  BlockedPair(d, s, n, [](uint32_t dv, uint32_t sv) {
    // Here the high byte comes from the source, which also dominates the fields: a source field of
    // 160 with Sixteenth 10, met by a destination Sixteenth of 5, gives 155.
    return (sv & kHighByte) | (Sixteenth(dv) + (sv & kFields) - Sixteenth(sv));
  });
}

void ABitMap::InvertAlphaRGBA() {
  if (bitsPerPixel != 32) return;
  uint32_t* p = Words(*this);
  const int64_t n = StoredPixels(*this);
  // Flips the low byte only, so 0x40 becomes 0xBF, and a second call restores the image.
  Blocked(n, [p](int64_t i) { p[i] ^= 0xFFu; });
}

void ABitMap::Normalize() {
  ForEachWord(*this, [](uint32_t v) {
    // Zero fields would decode to (-1, -1, -1), so such a word is passed through as holding no
    // vector.
    if ((v & kFields) == 0) return v;
    APoint3D n = DecodeNormal(v);
    n.FUnified();
    return EncodeNormal(n, v);
  });
}

void ABitMap::NormalizeCavityShade() {
  ForEachWord(*this, [](uint32_t v) {
    const uint32_t h = v >> 24;
    if ((v & kFields) == 0 || h == 0) return v;
    APoint3D n = DecodeNormal(v);
    n.FUnified();
    // The high byte sets the scale: read as 16.16, h = 254 gives 65536, or 1.0, and h = 126 gives
    // 32768, or 0.5. At 255 the factor is slightly above one, and EncodeComponent clamps any
    // overshoot.
    n *= long((h + 2) * 256);
    return EncodeNormal(n, v);
  });
}

namespace {

// The shared walk of the two minimum searches: the colour map's stored
// pixels, with the full-image position of each in the value map. The
// colour map's stored rectangle must lie inside the value map's image.
template <typename Visit>
void WalkColourMap(const ABitMap& values, const ABitMap& colourMap, Visit visit) {
  // The edges are summed in 64 bits so that large crops cannot overflow and slip past the bounds
  // test.
  const int64_t right = int64_t(colourMap.leftCrop) + colourMap.bufWidth;
  const int64_t bottom = int64_t(colourMap.topCrop) + colourMap.bufHeight;
  if (colourMap.leftCrop < 0 || colourMap.topCrop < 0 || right > values.fullWidth ||
      bottom > values.fullHeight)
    return;
  const uint32_t* colours = Words(colourMap);
  for (int r = 0; r < colourMap.bufHeight; ++r) {
    // The value map is indexed by full-image position, the colour map by stored position. With
    // fullWidth 100, crops of 5 left and 10 top and bufWidth 20, stored row 2, column 3 reads
    // colour 43 and value 12 * 100 + 8 = 1208.
    const int64_t row = int64_t(colourMap.topCrop + r) * values.fullWidth;
    for (int c = 0; c < colourMap.bufWidth; ++c) {
      const uint32_t colour = colours[int64_t(r) * colourMap.bufWidth + c];
      // A colour whose top byte is zero takes no part in either search.
      if ((colour >> 24) == 0) continue;
      const int X = colourMap.leftCrop + c;
      visit(colour, row + X, X, r);
    }
  }
}

// The searches index the buffer by fullWidth, which is right only when the stored rectangle is the
// whole image.
bool IsUncropped32(const ABitMap& b) {
  return b.bitsPerPixel == 32 && b.pixels != nullptr && b.bufWidth == b.fullWidth &&
         b.bufHeight == b.fullHeight && b.fullWidth > 0 && b.fullHeight > 0;
}

}  // namespace

// Returns start when the bitmaps do not qualify or no accepted value is lower. Values compare as
// signed.
int32_t ABitMap::FullMinValue32ColorMap(int32_t start, ABitMap& colourMap, ABitMap* mask,
                                        uint8_t threshold) {
  if (!IsUncropped32(*this) || colourMap.pixels == nullptr || colourMap.bitsPerPixel != 32)
    return start;
  const auto* values = static_cast<const int32_t*>(pixels);
  int32_t m = start;
  WalkColourMap(*this, colourMap, [&](uint32_t, int64_t index, int X, int r) {
    const int32_t v = values[index];
    // Testing the value first limits mask reads to pixels that could lower the minimum.
    if (v >= m) return;
    if (mask == nullptr || mask->ReadValue8(X, r) >= threshold) m = v;
  });
  return m;
}

// Considers only pixels where the colour map and other differ within kFields. Since other is read
// at the full-image index, it must store at least as many pixels as this full image; start is
// returned otherwise.
int32_t ABitMap::FullMinValue32ColorMapDiffers(int32_t start, ABitMap& colourMap, ABitMap& other) {
  if (!IsUncropped32(*this) || colourMap.pixels == nullptr || colourMap.bitsPerPixel != 32 ||
      other.bitsPerPixel != 32 || StoredPixels(other) < FullPixels(*this))
    return start;
  const auto* values = static_cast<const int32_t*>(pixels);
  const uint32_t* others = Words(other);
  int32_t m = start;
  WalkColourMap(*this, colourMap, [&](uint32_t colour, int64_t index, int, int) {
    if (((colour ^ others[index]) & kFields) != 0) m = std::min(m, values[index]);
  });
  return m;
}
