/*
 * Sets, converts, resizes and moves rectangles, and hands out scratch ones from a shared ring.
 * Overloads turn their operands into AVar or raw values by type, then pass them to one common
 * routine, so int means whole units and long means raw 16.16. Resizing keeps the near edges and
 * rebuilds the far ones; moving keeps the raw size. Edge arithmetic wraps, except that float sizes
 * saturate when stored.
 */
#include "toolkit/geometry/Rect.h"

#include "toolkit/geometry/Fixed_internal.h"

using namespace qobj::fixed;
namespace fx = qobj::fixed;

ARect _tempRect[16];
int32_t _nxtTempRectIndex = 0;

namespace {

// Keeps left and top; true when the result is empty.
bool SizeTo(ARect& r, int32_t width, int32_t height) {
  r.right.raw = Add(r.left.raw, width);
  r.bottom.raw = Add(r.top.raw, height);
  return r.IsEmpty();
}

// The new far edge is recomputed from the near one through a float.
int32_t FarEdge(const AVar& nearEdge, float extent) { return Stored(Scaled(nearEdge.raw) + extent); }

bool SizeToReal(ARect& r, float width, float height) {
  r.right.raw = FarEdge(r.left, width);
  r.bottom.raw = FarEdge(r.top, height);
  return r.IsEmpty();
}

}  // namespace

// The slot keeps its old contents, so the caller must fill it. With the index left alone, the same
// slot is handed out again 16 calls later, which ends the use of the earlier reference.
ARect& ARect_NextTempRect() {
  // Masked, so that an index set from outside still names a slot.
  const uint32_t slot = uint32_t(_nxtTempRectIndex) & 15u;
  _nxtTempRectIndex = int32_t((slot + 1) & 15u);
  return _tempRect[slot];
}

void ARect::Set(const AVar& l, const AVar& t, const AVar& r, const AVar& b) {
  // The arguments may refer to this rectangle's own edges, as when swapping left and right, so all
  // four are read before one is written.
  const AVar edges[4] = {l, t, r, b};
  left = edges[0];
  top = edges[1];
  right = edges[2];
  bottom = edges[3];
}

void ARect::Set(long l, long t, long r, long b) { Set(AVar(l), AVar(t), AVar(r), AVar(b)); }
void ARect::Set(int l, int t, int r, int b) { Set(AVar(l), AVar(t), AVar(r), AVar(b)); }
void ARect::Set(float l, float t, float r, float b) { Set(AVar(l), AVar(t), AVar(r), AVar(b)); }
void ARect::Set(const ARect& o) { *this = o; }

ARect& ARect::operator=(const IRect& r) {
  // The int edges select the whole-unit overload.
  Set(r.left, r.top, r.right, r.bottom);
  return *this;
}

ARect& ARect::operator=(const APoint& p) {
  Set(AVar(0), AVar(0), p.x, p.y);
  return *this;
}

ARect::operator IRect() const { return {left.IntPart(), top.IntPart(), right.IntPart(), bottom.IntPart()}; }

ARect::operator IPoint() const { return {Width(), Height()}; }

ARect::operator APoint() const {
  // Each edge is rounded down before subtracting, so edges at 0.75 and 2.25 give a width of 2,
  // where Size gives 1.5.
  return APoint(right.IntPart() - left.IntPart(), bottom.IntPart() - top.IntPart());
}

APoint ARect::Size() const {
  if (IsInverted()) Sys_BreakToDebugger();
  return APoint(right - left, bottom - top);
}

bool ARect::SetSize(const ARect& o) { return SizeTo(*this, fx::Sub(o.right.raw, o.left.raw), fx::Sub(o.bottom.raw, o.top.raw)); }
bool ARect::SetSize(const APoint& p) { return SizeTo(*this, p.x.raw, p.y.raw); }
bool ARect::SetSize(const AVar& w, AVar& h) { return SizeTo(*this, w.raw, h.raw); }
bool ARect::SetSize(const AVar& side) { return SizeTo(*this, side.raw, side.raw); }
bool ARect::SetSize(long w, long h) { return SizeTo(*this, Raw(w), Raw(h)); }
bool ARect::SetSize(long side) { return SizeTo(*this, Raw(side), Raw(side)); }
bool ARect::SetSize(int w, int h) { return SizeTo(*this, Raw(w), Raw(h)); }
bool ARect::SetSize(int side) { return SizeTo(*this, Raw(side), Raw(side)); }
bool ARect::SetSize(float w, float h) { return SizeToReal(*this, w, h); }
bool ARect::SetSize(float side) { return SizeToReal(*this, side, side); }

void ARect::MoveTopLeftTo(const AVar& x, const AVar& y) {
  // Copied in case x or y is one of the edges changed below. Each far edge must move first, while
  // the old near edge still gives the distance.
  const AVar nx = x;
  const AVar ny = y;
  right = right + (nx - left);
  left = nx;
  bottom = bottom + (ny - top);
  top = ny;
}

void ARect::MoveTopLeftTo(const APoint& p) { MoveTopLeftTo(p.x, p.y); }

void ARect::MoveCenterTo(const AVar& cx, const AVar& cy) {
  const AVar centreX = cx;
  const AVar centreY = cy;
  const int32_t w = fx::Sub(right.raw, left.raw);
  // The shift rounds half the width down: a raw width of 3 puts left 1 below the centre and right
  // 2 above it. Taking right from the new left keeps the width exact.
  left.raw = fx::Sub(centreX.raw, w >> 1);
  right.raw = fx::Add(left.raw, w);
  const int32_t h = fx::Sub(bottom.raw, top.raw);
  top.raw = fx::Sub(centreY.raw, h >> 1);
  bottom.raw = fx::Add(top.raw, h);
}

void ARect::MoveCenterTo(const APoint& p) { MoveCenterTo(p.x, p.y); }

// Near and far edges both move inward, so they can cross when the rectangle is narrower than a
// grid cell.
void ARect::AlignToGrid(int n) {
  left.SnapGrow(n);
  top.SnapGrow(n);
  right.SnapShrink(n);
  bottom.SnapShrink(n);
}
