// Sub-pixel readers of data maps. Coordinates are raw 16.16 values; all
// arithmetic is integer, with 64-bit intermediate products and 32-bit
// results that wrap.
#include "toolkit/bitmap/BitMap.h"
#include "toolkit/bitmap/BitMap_internal.h"

using namespace qobj::bitmap;

namespace {

// f (x) d: the fraction times a signed value, shifted right by 16.
inline int32_t FixMul(uint32_t f, int32_t d) { return int32_t((int64_t(f) * d) >> 16); }
inline int32_t Add(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }
inline int32_t Sub(int32_t a, int32_t b) { return int32_t(uint32_t(a) - uint32_t(b)); }
inline int32_t Step(int32_t c, int whole) { return int32_t(uint32_t(c) + uint32_t(whole) * 65536u); }

// The four neighbours of a wrapped sample: i00 at (ix, iy), i01 at
// (ix, iy1), i10 at (ix1, iy), i11 at (ix1, iy1), as buffer indices.
struct Cell {
  int64_t i00, i01, i10, i11;
  uint32_t fx, fy;
};

// Whole-pixel positions are taken modulo the image size, which for
// positions from minus one to plus one image size is the wrapping rule
// itself (one image size added to a negative position), and keeps every
// other position inside the buffer.
inline int64_t WrapIndex(int32_t c, int32_t size) {
  int64_t i = c >> 16;
  if (i < 0) i += size;
  if (i >= 0 && i < size) return i;
  i %= size;
  return i < 0 ? i + size : i;
}

// The map must hold its full image in pixels of the reader's size.
inline bool Readable(const ABitMap& b, int bytes) {
  return PixelBytes(b) == bytes && HoldsFullImage(b);
}

inline Cell WrapCell(const ABitMap& b, int32_t x, int32_t y) {
  const int64_t W = b.fullWidth, H = b.fullHeight;
  const int64_t ix = WrapIndex(x, b.fullWidth), iy = WrapIndex(y, b.fullHeight);
  const int64_t ix1 = ix + 1 > W - 1 ? ix + 1 - W : ix + 1;
  const int64_t iy1 = iy + 1 > H - 1 ? iy + 1 - H : iy + 1;
  return Cell{iy * W + ix, iy1 * W + ix, iy * W + ix1, iy1 * W + ix1, uint32_t(x) & 0xFFFFu,
              uint32_t(y) & 0xFFFFu};
}

// Bilinear interpolation on a = s00, b = s01, c = s10, d = s11: down the
// two columns first, then across.
inline int32_t Bilinear(int32_t a, int32_t b, int32_t c, int32_t d, uint32_t fx, uint32_t fy) {
  const int32_t left = Add(a, FixMul(fy, Sub(b, a)));
  const int32_t right = Add(c, FixMul(fy, Sub(d, c)));
  return Add(left, FixMul(fx, Sub(right, left)));
}

// Word k (1 to 3) of 64-bit pixel i.
inline int32_t Word64(const ABitMap& b, int64_t i, int k) {
  return static_cast<const uint16_t*>(b.pixels)[i * 4 + k];
}

inline int32_t Bilinear64(const ABitMap& b, const Cell& c, int k) {
  return Bilinear(Word64(b, c.i00, k), Word64(b, c.i01, k), Word64(b, c.i10, k),
                  Word64(b, c.i11, k), c.fx, c.fy);
}

// 4 x centre + 2 x edge neighbours + corners, over 16.
template <typename Read>
int NineSamples(int32_t x, int32_t y, Read read) {
  int32_t sum = 0;
  for (int j = -1; j <= 1; ++j) {
    for (int i = -1; i <= 1; ++i) {
      const int weight = (i == 0 ? 2 : 1) * (j == 0 ? 2 : 1);
      sum = Add(sum, int32_t(uint32_t(weight) * uint32_t(read(Step(x, i), Step(y, j)))));
    }
  }
  return sum >> 4;
}

}  // namespace

int32_t ABitMap::InterpolateZData_Safe(int32_t x, int32_t y) const {
  if (!Readable(*this, 4) || fullWidth < 2 || fullHeight < 2) return 0;
  auto clamp = [](int32_t c, int32_t size, int64_t& i, uint32_t& f) {
    const int64_t limit = int64_t(size) * 65536 - 65537;
    if (c < 0) {
      i = 0;
      f = 0;
    } else if (c < limit) {
      i = c >> 16;
      f = uint32_t(c) & 0xFFFFu;
    } else {
      i = size - 2;
      f = 65535;
    }
  };
  int64_t ix, iy;
  uint32_t fx, fy;
  clamp(x, fullWidth, ix, fx);
  clamp(y, fullHeight, iy, fy);
  const auto* p = static_cast<const int32_t*>(pixels);
  const int64_t W = fullWidth;
  const int32_t s00 = p[iy * W + ix], s10 = p[iy * W + ix + 1];
  const int32_t s01 = p[(iy + 1) * W + ix], s11 = p[(iy + 1) * W + ix + 1];
  int32_t result = Add(s00, FixMul(fx, Sub(s10, s00)));
  result = Add(result, FixMul(fy, Sub(s01, s00)));
  return Add(result, FixMul((fx * fy) >> 16, Add(Sub(Sub(s00, s10), s01), s11)));
}

int ABitMap::InterpolateZData_FromAlpha8_Wrap(int32_t x, int32_t y) const {
  if (!Readable(*this, 1)) return 0;
  const Cell c = WrapCell(*this, x, y);
  const uint8_t* p = Bytes(*this);
  const int32_t a = p[c.i00], b = p[c.i01], s10 = p[c.i10], d = p[c.i11];
  const int32_t fy = int32_t(c.fy);
  // Both columns scale their upper sample by 256, the scale of the
  // interpolated differences, so that the surface is continuous; 255
  // reads as 65280.
  const int32_t left = a * 256 + (((b - a) * fy) >> 8);
  const int32_t right = s10 * 256 + (((d - s10) * fy) >> 8);
  return left + FixMul(c.fx, right - left);
}

int ABitMap::InterpolateZData_FromAlpha16_Wrap(int32_t x, int32_t y) const {
  if (!Readable(*this, 2)) return 0;
  const Cell c = WrapCell(*this, x, y);
  const auto* p = static_cast<const uint16_t*>(pixels);
  return Bilinear(p[c.i00], p[c.i01], p[c.i10], p[c.i11], c.fx, c.fy);
}

int ABitMap::InterpolateZData_9Samples_FromAlpha8_Wrap(int32_t x, int32_t y) const {
  if (!Readable(*this, 1)) return 0;
  return NineSamples(x, y, [this](int32_t sx, int32_t sy) {
    return InterpolateZData_FromAlpha8_Wrap(sx, sy);
  });
}

int ABitMap::InterpolateZData_9Samples_FromAlpha16_Wrap(int32_t x, int32_t y) const {
  if (!Readable(*this, 2)) return 0;
  return NineSamples(x, y, [this](int32_t sx, int32_t sy) {
    return InterpolateZData_FromAlpha16_Wrap(sx, sy);
  });
}

APoint3D ABitMap::InterpolateAPoint3D_FromMRGB_Wrap(int32_t x, int32_t y) const {
  if (!Readable(*this, 4)) return APoint3D{0, 0, 0};
  const Cell c = WrapCell(*this, x, y);
  const uint32_t* p = Words(*this);
  const uint32_t s00 = p[c.i00], s01 = p[c.i01], s10 = p[c.i10], s11 = p[c.i11];
  auto field = [&](int shift) {
    auto scaled = [shift](uint32_t v) { return int32_t((v >> shift) & 0xFFu) * 256; };
    return Bilinear(scaled(s00), scaled(s01), scaled(s10), scaled(s11), c.fx, c.fy);
  };
  return APoint3D{field(8), field(16), field(24)};
}

APoint3D ABitMap::InterpolateAPoint3D_FromMRGB64_Wrap(int32_t x, int32_t y) const {
  if (!Readable(*this, 8)) return APoint3D{0, 0, 0};
  const int64_t i = WrapIndex(y, fullHeight) * fullWidth + WrapIndex(x, fullWidth);
  return APoint3D{Word64(*this, i, 1), Word64(*this, i, 2), Word64(*this, i, 3)};
}

APoint3D ABitMap::InterpolateNormal_FromMRGB64_Wrap(int32_t x, int32_t y) const {
  if (!Readable(*this, 8)) return APoint3D{0, 0, 0};
  const Cell c = WrapCell(*this, x, y);
  auto component = [&](int k) { return 2 * Bilinear64(*this, c, k) - 65536; };
  return APoint3D{component(1), component(2), component(3)};
}
