#include <cstring>

#include "platform/SystemHooks.h"
#include "toolkit/bitmap/BitMap.h"
#include "toolkit/bitmap/BitMap_internal.h"

using namespace qobj::bitmap;

namespace {

// A copy of w x h pixels from (sx, sy) in the source to (dx, dy) in the
// destination.
struct BlitArea {
  int64_t sx, sy, dx, dy, w, h;
};

// Clips the area against the destination image. The source area is not
// clipped: what is left of it must lie inside the source, or nothing is
// done. Both bitmaps must hold their full images.
bool ClipBlit(BlitArea& a, const ABitMap& source, const ABitMap& destination) {
  if (!HoldsFullImage(source) || !HoldsFullImage(destination)) return false;
  if (a.dx < 0) {
    a.w += a.dx;
    a.sx -= a.dx;
    a.dx = 0;
    if (a.w <= 0) return false;
  }
  if (a.dy < 0) {
    a.h += a.dy;
    a.sy -= a.dy;
    a.dy = 0;
    if (a.h <= 0) return false;
  }
  if (a.dx + a.w > destination.fullWidth) a.w = destination.fullWidth - a.dx;
  if (a.dy + a.h > destination.fullHeight) a.h = destination.fullHeight - a.dy;
  if (a.w <= 0 || a.h <= 0) return false;
  return a.sx >= 0 && a.sy >= 0 && a.sx + a.w <= source.fullWidth &&
         a.sy + a.h <= source.fullHeight;
}

bool AreaFromRect(BlitArea& a, const ARect* sourceRect, const APoint* position) {
  if (sourceRect == nullptr || position == nullptr) return false;
  a = BlitArea{sourceRect->left.IntPart(), sourceRect->top.IntPart(), position->x.IntPart(),
               position->y.IntPart(),     sourceRect->Width(),        sourceRect->Height()};
  return true;
}

bool Both32(const ABitMap& a, const ABitMap& b) {
  return a.bitsPerPixel == 32 && b.bitsPerPixel == 32;
}

void CopyArea(const ABitMap& source, const ABitMap& destination, const BlitArea& a, int bytes) {
  const auto* s = static_cast<const uint8_t*>(source.pixels);
  auto* d = static_cast<uint8_t*>(destination.pixels);
  const size_t rowBytes = size_t(a.w) * bytes;
  for (int64_t j = 0; j < a.h; ++j) {
    std::memmove(d + ((a.dy + j) * destination.fullWidth + a.dx) * bytes,
                 s + ((a.sy + j) * source.fullWidth + a.sx) * bytes, rowBytes);
  }
}

// One byte of the auto-opacity blend, old + ((target - old) x w + 32768)
// >> 16, written as a sum of two non-negative products (old x 65536 is a
// multiple of 65536, so the floor is the same); with w below 65536 the
// result is a byte and the sum fits 32 bits.
inline uint32_t BlendByte16(uint32_t old, uint32_t target, uint32_t w) {
  return (old * (65536u - w) + target * w + 32768u) >> 16;
}

// Blends source row s into destination row d over n pixels, each source
// value blended with the weight of its own low 16 bits.
inline void AutoOpacityRow(uint32_t* d, const uint32_t* s, int64_t n) {
  BlockedPair(d, s, n, [](uint32_t o, uint32_t v) {
    const uint32_t w = v & 0xFFFFu;
    return (o & 0xFFu) | (BlendByte16((o >> 8) & 0xFFu, (v >> 16) & 0xFFu, w) << 8) |
           (BlendByte16((o >> 16) & 0xFFu, (v >> 8) & 0xFFu, w) << 16) |
           (BlendByte16(o >> 24, v & 0xFFu, w) << 24);
  });
}

void AutoOpacityArea(const ABitMap& source, const ABitMap& destination, const BlitArea& a,
                     bool flip) {
  const uint32_t* s = Words(source);
  uint32_t* d = Words(destination);
  for (int64_t j = 0; j < a.h; ++j) {
    const int64_t sourceRow = a.sy + (flip ? a.h - 1 - j : j);
    AutoOpacityRow(d + (a.dy + j) * destination.fullWidth + a.dx,
                   s + sourceRow * source.fullWidth + a.sx, a.w);
  }
}

// Mixes for the opacity bands of BltTransparentTo; every shift keeps to
// its own field.
template <uint32_t (*Part)(uint32_t)>
inline uint32_t MixTowardsSource(uint32_t d, uint32_t s) {
  return (s & kHighByte) | (Part(d) + (s & kFields) - Part(s));
}
template <uint32_t (*Part)(uint32_t)>
inline uint32_t MixTowardsDestination(uint32_t d, uint32_t s) {
  return (d & kHighByte) | ((d & kFields) - Part(d) + Part(s));
}

template <uint32_t (*Mix)(uint32_t, uint32_t)>
void TransparentArea(const ABitMap& source, const ABitMap& destination, const BlitArea& a) {
  for (int64_t j = 0; j < a.h; ++j) {
    const uint32_t* s = Words(source) + (a.sy + j) * source.fullWidth + a.sx;
    uint32_t* d = Words(destination) + (a.dy + j) * destination.fullWidth + a.dx;
    BlockedPair(d, s, a.w, [](uint32_t dv, uint32_t sv) { return sv == 0 ? dv : Mix(dv, sv); });
  }
}

// The 3 x 3 half-size filter; fields 0 and 2 are summed side by side in
// 16-bit lanes of one word, field 1 on its own.
inline uint32_t Lanes02(uint32_t v) { return v & 0x00FF00FFu; }
inline uint32_t Lane1(uint32_t v) { return (v >> 8) & 0xFFu; }

// Filters W x H destination pixels at (dl, dt) from centres (sl + 2i,
// st + 2j). Refuses areas that would read or write outside either image.
void HalfSizeFilter(const ABitMap& source, const ABitMap& destination, int64_t sl, int64_t st,
                    int64_t dl, int64_t dt, int64_t W, int64_t H) {
  if (W <= 0 || H <= 0) return;
  if (!Both32(source, destination) || !HoldsFullImage(source) || !HoldsFullImage(destination))
    return;
  const int64_t sw = source.fullWidth, sh = source.fullHeight;
  if (sl < 0 || st < 0 || sl + 2 * (W - 1) >= sw || st + 2 * (H - 1) >= sh) return;
  if (dl < 0 || dt < 0 || dl + W > destination.fullWidth || dt + H > destination.fullHeight)
    return;
  const uint32_t* s = Words(source);
  for (int64_t j = 0; j < H; ++j) {
    const int64_t y = st + 2 * j;
    const uint32_t* mid = s + y * sw;
    const uint32_t* up = y <= 0 ? mid : mid - sw;
    const uint32_t* down = y >= sh - 1 ? mid : mid + sw;
    uint32_t* out = Words(destination) + (dt + j) * destination.fullWidth + dl;
    for (int64_t i = 0; i < W; ++i) {
      const int64_t x = sl + 2 * i;
      const int64_t l = x <= 0 ? 0 : -1, r = x >= sw - 1 ? 0 : 1;
      const uint32_t c = mid[x], n = up[x], so = down[x], we = mid[x + l], e = mid[x + r];
      const uint32_t nw = up[x + l], ne = up[x + r], sw_ = down[x + l], se = down[x + r];
      const uint32_t lanes = 4 * Lanes02(c) +
                             2 * (Lanes02(n) + Lanes02(so) + Lanes02(we) + Lanes02(e)) +
                             Lanes02(nw) + Lanes02(ne) + Lanes02(sw_) + Lanes02(se);
      const uint32_t lane1 = 4 * Lane1(c) + 2 * (Lane1(n) + Lane1(so) + Lane1(we) + Lane1(e)) +
                             Lane1(nw) + Lane1(ne) + Lane1(sw_) + Lane1(se);
      out[i] = ((lanes >> 4) & 0x00FF00FFu) | (((lane1 >> 4) & 0xFFu) << 8);
    }
  }
}

}  // namespace

void ABitMap::BltTo(ABitMap& destination, int x, int y) const {
  const int bytes = PixelBytes(*this);
  // Only whole 32- and 64-bit pixels are copied, into a destination of the
  // same pixel size.
  if ((bitsPerPixel != 32 && bitsPerPixel != 64) || destination.bitsPerPixel != bitsPerPixel) {
    Sys_SystemMsgOk("Incorrect bitmap format");
    return;
  }
  BlitArea a{0, 0, x, y, fullWidth, fullHeight};
  if (ClipBlit(a, *this, destination)) CopyArea(*this, destination, a, bytes);
}

void ABitMap::BltTo(const ABitMap& destination, const ARect* sourceRect,
                    const APoint* position) const {
  BlitArea a;
  if (!Both32(*this, destination) || !AreaFromRect(a, sourceRect, position)) return;
  if (ClipBlit(a, *this, destination)) CopyArea(*this, destination, a, 4);
}

void ABitMap::BltTransparentTo(ABitMap& destination, int x, int y, int32_t opacity) const {
  BlitArea a{0, 0, x, y, fullWidth, fullHeight};
  if (!Both32(*this, destination) || !ClipBlit(a, *this, destination)) return;
  if (opacity > 49151)
    TransparentArea<MixTowardsSource<Quarter>>(*this, destination, a);
  else if (opacity > 32767)
    TransparentArea<MixTowardsSource<Half>>(*this, destination, a);
  else if (opacity > 16383)
    TransparentArea<MixTowardsDestination<Quarter>>(*this, destination, a);
  else if (opacity > 8191)
    TransparentArea<MixTowardsDestination<Eighth>>(*this, destination, a);
  else
    TransparentArea<MixTowardsDestination<Sixteenth>>(*this, destination, a);
}

void ABitMap::BltToAutoOpacity(const ABitMap& destination) const {
  if (!Both32(*this, destination) || !HoldsFullImage(*this) || !HoldsFullImage(destination))
    return;
  const BlitArea a{0, 0, 0, 0, std::min(fullWidth, destination.fullWidth),
                   std::min(fullHeight, destination.fullHeight)};
  AutoOpacityArea(*this, destination, a, false);
}

void ABitMap::BltToAutoOpacity(const ABitMap& destination, const ARect* sourceRect,
                               const APoint* position) const {
  BlitArea a;
  if (!Both32(*this, destination) || !AreaFromRect(a, sourceRect, position)) return;
  if (ClipBlit(a, *this, destination)) AutoOpacityArea(*this, destination, a, false);
}

void ABitMap::BltToAutoOpacity_FlipV(const ABitMap& destination, const ARect* sourceRect,
                                     const APoint* position) const {
  BlitArea a;
  if (!Both32(*this, destination) || !AreaFromRect(a, sourceRect, position)) return;
  if (ClipBlit(a, *this, destination)) AutoOpacityArea(*this, destination, a, true);
}

void ABitMap::BltToWindow(void*, int, int) {}

int ABitMap::CreateHalfSizeBitMap(ABitMap& destination) const {
  if (pixels == nullptr || fullWidth < 2 || fullHeight < 2) return -1;
  // The filter reads the whole 32-bit image, and cannot write over it.
  if (bitsPerPixel != 32 || !HoldsFullImage(*this) || &destination == this ||
      destination.pixels == pixels)
    return -1;
  destination.Free();
  if (destination.Allocate(fullWidth / 2, fullHeight / 2, 32) == nullptr) return -1;
  HalfSizeFilter(*this, destination, 0, 0, 0, 0, destination.fullWidth, destination.fullHeight);
  return 0;
}

void ABitMap_BltRGBAHalfSizentialisedQubic(const ABitMap* source, const ABitMap* destination,
                                           const ARect* sourceRect, const ARect* destinationRect) {
  if (source == nullptr || destination == nullptr || sourceRect == nullptr ||
      destinationRect == nullptr)
    return;
  HalfSizeFilter(*source, *destination, sourceRect->left.IntPart(), sourceRect->top.IntPart(),
                 destinationRect->left.IntPart(), destinationRect->top.IntPart(),
                 destinationRect->Width(), destinationRect->Height());
}

void AMRGB::BlendRGB(uint32_t colour, int32_t weight) {
  b = uint8_t(BlendByte(b, colour & 0xFFu, weight));
  g = uint8_t(BlendByte(g, (colour >> 8) & 0xFFu, weight));
  r = uint8_t(BlendByte(r, (colour >> 16) & 0xFFu, weight));
}
