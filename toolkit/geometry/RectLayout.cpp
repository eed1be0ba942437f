// Set and layout operations of ARect: intersection, unions, joining, point
// bounds, subtraction, lock-step clipping, pinning, fitting, alignment and
// mapping between frames.
#include <algorithm>
#include <initializer_list>

#include "platform/SystemHooks.h"
#include "toolkit/geometry/Fixed_internal.h"
#include "toolkit/geometry/Point3D.h"
#include "toolkit/geometry/Rect.h"

using namespace qobj::fixed;
namespace fx = qobj::fixed;

namespace {

ARect Make(AVar l, AVar t, AVar r, AVar b) {
  ARect rect;
  rect.Set(l, t, r, b);
  return rect;
}

// Grows an inclusive box by one point; each axis moves one edge at most.
void Include(ARect& r, AVar x, AVar y) {
  // The else is enough only while left <= right, since a point before left cannot then lie past
  // right. On an inverted 5..1, x = 3 would move left alone and leave 3..1.
  if (x < r.left) {
    r.left = x;
  } else if (x > r.right) {
    r.right = x;
  }
  if (y < r.top) {
    r.top = y;
  } else if (y > r.bottom) {
    r.bottom = y;
  }
}

void UnionPoint(ARect& r, AVar x, AVar y) {
  // Four zero edges stand for a box with no points yet, so the first point replaces them: (3, 4)
  // gives 3,4,3,4 and not 0,0,3,4. The test is not for zero size, so a box holding a single point
  // still grows from it.
  if (r.left.raw == 0 && r.top.raw == 0 && r.right.raw == 0 && r.bottom.raw == 0) {
    r.Set(x, y, x, y);
  } else {
    Include(r, x, y);
  }
}

// These overloads give both point types one AVar interface, so that Bounds can be written once.
// The 3D ones wrap raw coordinates.
AVar X(const APoint& p) { return p.x; }
AVar Y(const APoint& p) { return p.y; }
AVar X(const APoint3D& p) { return AVar::FromRaw(p.x); }
AVar Y(const APoint3D& p) { return AVar::FromRaw(p.y); }

template <class P>
void Bounds(ARect& r, const P* points, int count) {
  // With no points the array is not read, and the result is all zeros.
  if (count < 1) {
    r.Set(0L, 0L, 0L, 0L);
    return;
  }
  // Starting from a real point gives Include the ordered box it needs, and keeps the origin out of
  // the result unless it is one of the points.
  r.Set(X(points[0]), Y(points[0]), X(points[0]), Y(points[0]));
  for (int i = 1; i < count; ++i) Include(r, X(points[i]), Y(points[i]));
}

// The shift that centres a length inside a reference length, in raw units.
int32_t CentringShift(AVar refNear, AVar refFar, AVar nearEdge, AVar farEdge) {
  // Half the spare length. A length of 4 in a reference of 10 gives 3 units; a longer length gives
  // a negative shift, which the right shift rounds down.
  return Sub(Sub(refFar.raw, refNear.raw), Sub(farEdge.raw, nearEdge.raw)) >> 1;
}

// Moves one axis so that it is centred on the reference's, by a shift
// rounded down to a whole unit; the axis keeps its fraction.
void CentreAxis(AVar& nearEdge, AVar& farEdge, AVar refNear, AVar refFar) {
  // Lines up the near edges, then adds the centring shift. For 1.25..3.25 in 0..10 that is -1.25 +
  // 4 = 2.75, cut to 2, giving 3.25..5.25.
  const int32_t shift = Add(Sub(refNear.raw, nearEdge.raw), CentringShift(refNear, refFar, nearEdge, farEdge));
  const int32_t d = ClearFraction(shift);
  nearEdge.raw = Add(nearEdge.raw, d);
  farEdge.raw = Add(farEdge.raw, d);
}

// The one-axis centring of Align and AlignOutside; false when the flags
// name no axis.
bool CentreOneAxis(ARect& r, const ARect& ref, unsigned long flags) {
  // A top or bottom flag fixes the vertical place, so the horizontal axis is the one to centre. It
  // is tested first and wins if left or right is set too.
  if (flags & (kAlignTop | kAlignBottom)) {
    CentreAxis(r.left, r.right, ref.left, ref.right);
    return true;
  }
  if (flags & (kAlignRight | kAlignLeft)) {
    CentreAxis(r.top, r.bottom, ref.top, ref.bottom);
    return true;
  }
  return false;
}

// An edge mapped relative to the matching edges of the two frames.
AVar MapEdge(AVar edge, AVar fromEdge, AVar toEdge, AVar scale) {
  // Measuring from the matching edge makes an edge that lies on fromEdge land exactly on toEdge,
  // however the scale was rounded.
  return toEdge + AVar::FromRaw(FixMul(Sub(edge.raw, fromEdge.raw), scale.raw));
}

}  // namespace

ARect& ARect::operator&=(const ARect& o) {
  const ARect other = o;
  // Inverted operands are only signalled, not put in order.
  if (other.left > other.right) Sys_BreakToDebugger();
  if (other.top > other.bottom) Sys_BreakToDebugger();
  if (left > right) Sys_BreakToDebugger();
  if (top > bottom) Sys_BreakToDebugger();
  left = std::max(left, other.left);
  top = std::max(top, other.top);
  right = std::min(right, other.right);
  bottom = std::min(bottom, other.bottom);
  // Without overlap an axis shrinks to zero length at the other rectangle's near edge: 0..2 with
  // 5..8 becomes 5..5. The axes collapse separately, so the other may keep its length.
  if (right < left) left = right = other.left;
  if (bottom < top) top = bottom = other.top;
  return *this;
}

// Treats the point as the far corner of an area that starts at the origin.
ARect& ARect::operator&=(const APoint& p) {
  left = std::max(left, AVar(0));
  top = std::max(top, AVar(0));
  right = std::min(right, p.x);
  bottom = std::min(bottom, p.y);
  return *this;
}

void ARect::Union(const ARect& o) {
  // An empty operand must not count, since its edges would still stretch the result towards its
  // position. If both are empty, this one stays as it was.
  if (o.IsEmpty()) return;
  if (IsEmpty()) {
    *this = o;
    return;
  }
  Set(std::min(left, o.left), std::min(top, o.top), std::max(right, o.right), std::max(bottom, o.bottom));
}

void ARect::Union(const APoint& p) { UnionPoint(*this, p.x, p.y); }
void ARect::Union(AVar x, AVar y) { UnionPoint(*this, x, y); }
void ARect::Union(const APoint3D& p) { UnionPoint(*this, X(p), Y(p)); }

// Merges only when the two together form an exact rectangle: equal spans on one axis and a shared
// edge on the other. With equal heights, 0..4 and 4..9 join to 0..9, but the overlapping 0..4 and
// 3..9 do not. On false nothing has changed.
bool ARect::Join(const ARect& o) {
  if (top == o.top && bottom == o.bottom) {
    if (left == o.right) {
      left = o.left;
      return true;
    }
    if (right == o.left) {
      right = o.right;
      return true;
    }
    return false;
  }
  if (left == o.left && right == o.right) {
    if (top == o.bottom) {
      top = o.top;
      return true;
    }
    if (o.top == bottom) {
      bottom = o.bottom;
      return true;
    }
  }
  return false;
}

// The box is inclusive: right and bottom are the largest coordinates, not one past them.
void ARect::PointsUnion(const APoint* points, int count) { Bounds(*this, points, count); }
void ARect::PointsUnion(const APoint3D* points, int count) { Bounds(*this, points, count); }

void ARect::PointsUnion(const APoint3D* p1, const APoint3D* p2, const APoint3D* p3, const APoint3D* p4) {
  // All four pointers are read, so none may be null.
  const APoint3D* points[4] = {p1, p2, p3, p4};
  AVar xs[4], ys[4];
  for (int i = 0; i < 4; ++i) {
    xs[i] = X(*points[i]);
    ys[i] = Y(*points[i]);
  }
  Set(*std::min_element(xs, xs + 4), *std::min_element(ys, ys + 4), *std::max_element(xs, xs + 4),
      *std::max_element(ys, ys + 4));
}

// Writes the edges while it tests, so after false this rectangle may be only partly updated. clip
// must be another rectangle, because its edges are read after ours are written.
bool ARect::PointsUnion_DEBUG(const APoint3D* p1, const APoint3D* p2, const APoint3D* p3,
                              const APoint3D* p4, const ARect* clip) {
  const AVar xs[4] = {X(*p1), X(*p2), X(*p3), X(*p4)};
  const AVar ys[4] = {Y(*p1), Y(*p2), Y(*p3), Y(*p4)};
  left = *std::min_element(xs, xs + 4);
  // Equality also rejects, since a box that merely touches the clip shares no area with it.
  if (left >= clip->right) return false;
  right = *std::max_element(xs, xs + 4);
  if (right <= clip->left) return false;
  top = *std::min_element(ys, ys + 4);
  if (top >= clip->bottom) return false;
  bottom = *std::max_element(ys, ys + 4);
  if (bottom <= clip->top) return false;
  left = std::max(left, clip->left);
  top = std::max(top, clip->top);
  right = std::min(right, clip->right);
  bottom = std::min(bottom, clip->bottom);
  // Still needed after the four rejections: points all at x = 3 inside the clip pass them, yet
  // their box has no width.
  return left < right && top < bottom;
}

bool ARect::PointsUnion(const APoint3D* p1, const APoint3D* p2, const APoint3D* p3, const APoint3D* p4,
                        const ARect* clip) {
  // Builds the same box a second way as a check on PointsUnion_DEBUG, whose answer is the one
  // returned and stored. Starting from one point keeps the box ordered for the else branches.
  ARect box = Make(X(*p1), Y(*p1), X(*p1), Y(*p1));
  for (const APoint3D* p : {p2, p3, p4}) {
    if (X(*p) < box.left) {
      box.left = X(*p);
    } else {
      box.right = std::max(box.right, X(*p));
    }
    if (Y(*p) < box.top) {
      box.top = Y(*p);
    } else {
      box.bottom = std::max(box.bottom, Y(*p));
    }
  }
  box &= *clip;
  const bool result = PointsUnion_DEBUG(p1, p2, p3, p4, clip);
  // On true both boxes must agree edge for edge. On false this rectangle may be half written, so
  // only the emptiness of the check box is compared.
  if (result ? box != *this : !box.IsEmpty()) Sys_BreakToDebugger();
  return result;
}

bool ARect::PointsUnion(const APoint3D* p1, const APoint3D* p2, const APoint3D* p3, const ARect* clip) {
  // Repeating p1 turns the triangle into four points without changing any minimum or maximum.
  return PointsUnion(p1, p1, p2, p3, clip);
}

// Splits source minus hole into at most four pieces, so pieces needs room for four; this
// rectangle's own edges are not used. Source 0,0,10,10 with hole 3,3,6,6 gives 0,6,10,10, then
// 0,0,10,3, then 6,3,10,6, then 0,3,3,6. A hole that covers source gives 0.
int ARect::RemoveRect(const ARect& hole, const ARect& source, ARect* pieces) const {
  if (hole.right <= source.left || hole.left >= source.right || hole.bottom <= source.top ||
      hole.top >= source.bottom) {
    pieces[0] = source;
    return 1;
  }
  // The copy lets source be an element of pieces. hole is read between writes, so it must not be
  // one.
  ARect r = source;
  int n = 0;
  // Each cut keeps the piece of r beyond one hole edge and moves r's edge there.
  auto cut = [&](bool beyond, const ARect& piece, AVar& edge, AVar holeEdge) {
    if (!beyond) return;
    pieces[n++] = piece;
    edge = holeEdge;
  };
  // The arguments are built before cut moves the edge, so the piece still has the old bottom. The
  // order matters: the bottom and top strips take the full width, and the side pieces then get
  // only the height that is left, so no pieces overlap.
  cut(hole.bottom < r.bottom, Make(r.left, hole.bottom, r.right, r.bottom), r.bottom, hole.bottom);
  cut(hole.top > r.top, Make(r.left, r.top, r.right, hole.top), r.top, hole.top);
  cut(hole.right < r.right, Make(hole.right, r.top, r.right, r.bottom), r.right, hole.right);
  cut(hole.left > r.left, Make(r.left, r.top, hole.left, r.bottom), r.left, hole.left);
  // What remains of r must now lie within the hole.
  if (r.left < hole.left || r.top < hole.top || r.right > hole.right || r.bottom > hole.bottom) {
    Sys_BreakToDebugger();
  }
  return n;
}

namespace {

// Moves the near edges of both rectangles in by what a's near edge lies
// outside bounds, and the far edges by what a's far edge does.
void ClipAxis(AVar ARect::*nearEdge, AVar ARect::*farEdge, ARect& a, const ARect& bounds, ARect& other) {
  const int32_t dNear = Sub((bounds.*nearEdge).raw, (a.*nearEdge).raw);
  // Both rectangles move by the same amount, which keeps them equal in size and in step. With a
  // 0..10, bounds 2..8 and other 100..110, the results are 2..8 and 102..108.
  if (dNear > 0) {
    (a.*nearEdge).raw = Add((a.*nearEdge).raw, dNear);
    (other.*nearEdge).raw = Add((other.*nearEdge).raw, dNear);
  }
  const int32_t dFar = Sub((bounds.*farEdge).raw, (a.*farEdge).raw);
  if (dFar < 0) {
    (a.*farEdge).raw = Add((a.*farEdge).raw, dFar);
    (other.*farEdge).raw = Add((other.*farEdge).raw, dFar);
  }
}

void ClipTo(ARect& clipped, const ARect& bounds, ARect& partner) {
  ClipAxis(&ARect::left, &ARect::right, clipped, bounds, partner);
  ClipAxis(&ARect::top, &ARect::bottom, clipped, bounds, partner);
}

void Uninvert(ARect& r) {
  // A rectangle clipped away completely has its far edge before its near edge; this makes it
  // zero-sized instead.
  if (r.left > r.right) r.right = r.left;
  if (r.top > r.bottom) r.bottom = r.top;
}

}  // namespace

void ClipRects(ARect& a, const ARect& aBounds, ARect& b, const ARect& bBounds) {
  // Clipping in step only makes sense for equal sizes, so a mismatch is signalled and neither is
  // clipped.
  if (a.right - a.left != b.right - b.left || a.bottom - a.top != b.bottom - b.top) {
    Sys_BreakToDebugger();
  } else {
    ClipTo(a, aBounds, b);
    // What b loses is taken from a as well. Edges only move inwards, so this cannot push a back
    // over the bounds it was just clipped to.
    ClipTo(b, bBounds, a);
  }
  // Waits until both clips are done, so that both rectangles have had the same shifts and are
  // corrected alike.
  Uninvert(a);
  Uninvert(b);
  if (a.Width() != b.Width()) Sys_BreakToDebugger();
  if (a.Height() != b.Height()) Sys_BreakToDebugger();
}

// Moves without resizing, by one shift per axis at most, with the near side tested first. A
// rectangle longer than bounds still sticks out: 2..15 in 0..10 becomes -3..10.
void ARect::Pin(const ARect& bounds) {
  const AVar dLeft = bounds.left - left;
  const AVar dRight = right - bounds.right;
  if (dLeft.raw > 0) {
    Add(dLeft, AVar(0));
  } else if (dRight.raw > 0) {
    Sub(dRight, AVar(0));
  }
  const AVar dTop = bounds.top - top;
  const AVar dBottom = bottom - bounds.bottom;
  if (dTop.raw > 0) {
    Add(AVar(0), dTop);
  } else if (dBottom.raw > 0) {
    Sub(AVar(0), dBottom);
  }
}

AVar ARect::ResizeToFit(const APoint& area, bool snap) {
  const int width = Width();
  const int height = Height();
  if (width == 0) Sys_BreakToDebugger();
  if (height == 0) Sys_BreakToDebugger();
  if (area.x.raw == 0) Sys_BreakToDebugger();
  if (area.y.raw == 0) Sys_BreakToDebugger();
  // No scale fits a zero extent; leave the rectangle alone.
  if (width == 0 || height == 0) return AVar(1);
  // Two units of each axis are held back. A 50 by 100 rectangle in an area of 102 by 52 gives
  // 100/50 = 2 and 50/100 = 0.5; the smaller, 0.5, fits both axes.
  const AVar sx = (area.x - AVar(2)) / width;
  const AVar sy = (area.y - AVar(2)) / height;
  const AVar s = sx < sy ? sx : sy;
  *this *= s;
  // Snapping comes after scaling, and the returned scale is the exact one used, not adjusted for
  // the snap.
  if (snap) Floor();
  return s;
}

void ARect::Align(const ARect& ref, unsigned long flags, int inset) {
  const AVar in(inset);
  if (flags & kAlignCenter) {
    // With a side flag one axis is centred here and the code below places the other. Without one,
    // both are centred and the work is done.
    if (!CentreOneAxis(*this, ref, flags)) {
      const AVar width = right - left;
      const AVar height = bottom - top;
      // Drops the fraction of the position itself, not of the shift as CentreAxis does: width 3 in
      // 0..10 gives 3..6. The fx prefix is needed because the member Add hides the free function.
      left = AVar::FromRaw(ClearFraction(fx::Add(ref.left.raw, CentringShift(ref.left, ref.right, left, right))));
      right = left + width;
      top = AVar::FromRaw(ClearFraction(fx::Add(ref.top.raw, CentringShift(ref.top, ref.bottom, top, bottom))));
      bottom = top + height;
      return;
    }
  }
  const AVar height = bottom - top;
  if (flags & kAlignTop) {
    // The inset trims the edge next to ref and leaves the opposite one where it would be without
    // an inset. Height 10 at ref.top 0 with inset 2 gives 2..10. The other sides follow the same
    // pattern.
    bottom = ref.top + height;
    top = ref.top + in;
  } else if (flags & kAlignBottom) {
    top = ref.bottom - height;
    bottom = ref.bottom - in;
  }
  const AVar width = right - left;
  if (flags & kAlignRight) {
    left = ref.right - width;
    right = ref.right - in;
  } else if (flags & kAlignLeft) {
    right = ref.left + width;
    left = ref.left + in;
  }
}

void ARect::AlignOutside(const ARect& ref, unsigned long flags, int gap) {
  const AVar g(gap);
  // CentreOneAxis moves the rectangle as part of this test. Centring without a side names no
  // outside position, so it is signalled and the rectangle stays put.
  if ((flags & kAlignCenter) && !CentreOneAxis(*this, ref, flags)) {
    Sys_BreakToDebugger();
    return;
  }
  const AVar height = bottom - top;
  if (flags & kAlignTop) {
    // The gap moves the rectangle away at full size, unlike the inset of Align: ref.top 20, height
    // 5 and gap 2 give 13..18.
    top = ref.top - height - g;
    bottom = ref.top - g;
  } else if (flags & kAlignBottom) {
    top = ref.bottom + g;
    bottom = ref.bottom + height + g;
  }
  const AVar width = right - left;
  if (flags & kAlignRight) {
    left = ref.right + g;
    right = ref.right + width + g;
  } else if (flags & kAlignLeft) {
    left = ref.left - width - g;
    right = ref.left - g;
  }
}

void ARect::MapRect(const ARect& src, const ARect& from, const ARect& to) {
  // An empty frame could make the scale divide by zero.
  if (from.IsEmpty()) {
    Sys_BreakToDebugger();
    Set(0L, 0L, 0L, 0L);
    return;
  }
  // Copies, so that the operands hold still even if one is this rectangle.
  const ARect s = src;
  const ARect f = from;
  const ARect t = to;
  // Frames of equal size need only a shift, which avoids the rounding of a scale.
  if (t.Size() == f.Size()) {
    Set(s.left - f.left + t.left, s.top - f.top + t.top, s.right - f.right + t.right,
        s.bottom - f.bottom + t.bottom);
    return;
  }
  const AVar sx = (t.right - t.left) / (f.right - f.left);
  const AVar sy = (t.bottom - t.top) / (f.bottom - f.top);
  // Far edges are measured from far edges. Mapping 2..5 from 0..10 to 100..120 has scale 2: left
  // is 100 + 4 = 104 and right is 120 - 10 = 110.
  Set(MapEdge(s.left, f.left, t.left, sx), MapEdge(s.top, f.top, t.top, sy), MapEdge(s.right, f.right, t.right, sx),
      MapEdge(s.bottom, f.bottom, t.bottom, sy));
}
