/*
 * Checks the ARect operations that combine, clip, place and map rectangles. Many of the tests walk
 * a table of cases: a copy of the input is changed in place and then compared with the expected
 * rectangle, while SCOPED_TRACE names the case that failed. R and P build values from real
 * numbers, which are held as 16.16 fixed point. Where a HookCounter is present, its count shows
 * how often the calls made since its construction signalled a malformed argument, so it has to
 * exist before those calls. Edges follow screen order, with top smaller than bottom.
 */
#include <gtest/gtest.h>

#include "HookCounter.h"
#include "RectTestUtil.h"
#include "toolkit/geometry/Point3D.h"

namespace {

// The third coordinate is a constant 99 that appears in no expected rectangle, so a routine that
// mixed it into the bounds would fail here.
APoint3D P(float x, float y) { return {AVar(x).raw, AVar(y).raw, AVar(99).raw}; }

// The receiver takes the larger left and top and the smaller right and bottom. An axis that comes
// out inverted collapses to zero size at the argument's left or top: 0..10 with 20..30 would give
// 20..10 and becomes 20..20, while the swapped operands give 0..0. The operation is therefore not
// symmetric for disjoint rectangles.
TEST(ARectLayoutTest, IntersectionCollapsesAtTheOtherRectanglesEdge) {
  struct Case {
    ARect a, b, result;
  };
  const Case cases[] = {
      {R(0, 0, 10, 10), R(20, 20, 30, 30), R(20, 20, 20, 20)},
      {R(0, 0, 10, 10), R(5, -5, 15, 5), R(5, 0, 10, 5)},
      {R(20, 20, 30, 30), R(0, 0, 10, 10), R(0, 0, 0, 0)},
      {R(0, 0, 10, 10), R(10, 0, 20, 10), R(10, 0, 10, 10)},
      {R(0, 0, 10, 10), R(2, 3, 4, 5), R(2, 3, 4, 5)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.a) + " & " + testing::PrintToString(c.b));
    HookCounter hooks;
    ARect r = c.a;
    r &= c.b;
    EXPECT_EQ(r, c.result);
    // Disjoint or merely touching rectangles are ordinary input and must not signal.
    EXPECT_EQ(hooks.Count(), 0);
  }
}

// Both operands are inverted on both axes and each inverted axis signals once, so two rectangles
// times two axes make 4.
TEST(ARectLayoutTest, IntersectionSignalsEachInvertedAxis) {
  HookCounter hooks;
  ARect r = R(5, 5, 0, 0);
  r &= R(10, 10, 0, 0);
  EXPECT_EQ(hooks.Count(), 4);
  ARect self = R(0, 0, 4, 4);
  const ARect& alias = self;
  // Receiver and argument are one object here. The edges must survive that, and the count stays at
  // 4 because 0..4 is well formed.
  self &= alias;
  EXPECT_EQ(self, R(0, 0, 4, 4));
  EXPECT_EQ(hooks.Count(), 4);
}

// A point acts like the rectangle from the origin to that point, but without the collapse that a
// rectangle argument brings. With left 50 and right cut from 60 to 40, the result stays inverted
// at 50..40, so callers have to expect that.
TEST(ARectLayoutTest, ClampToAPointCanInvert) {
  ARect a = R(2, 3, 50, 60);
  a &= APoint(40, 40);
  EXPECT_EQ(a, R(2, 3, 40, 40));
  ARect b = R(50, 0, 60, 10);
  b &= APoint(40, 40);
  EXPECT_EQ(b, R(50, 0, 40, 10));
  ARect c = R(-5, -5, 5, 5);
  c &= APoint(10, 10);
  EXPECT_EQ(c, R(0, 0, 5, 5));
}

// An empty or inverted argument adds nothing, and an empty receiver is replaced by the argument
// instead of stretching to include its own corner. Otherwise each edge takes the outer value: in
// the last case left is min(0, 1) = 0 and bottom is max(6, 2) = 6.
TEST(ARectLayoutTest, UnionWithARectangle) {
  struct Case {
    const char* what;
    ARect a, b, result;
  };
  const Case cases[] = {
      {"empty receiver", R(0, 0, 0, 0), R(1, 1, 2, 2), R(1, 1, 2, 2)},
      {"empty argument", R(1, 1, 2, 2), R(5, 5, 5, 9), R(1, 1, 2, 2)},
      {"inverted argument", R(1, 1, 2, 2), R(9, 9, 5, 5), R(1, 1, 2, 2)},
      {"both", R(0, 5, 2, 6), R(1, -1, 3, 2), R(0, -1, 3, 6)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ARect r = c.a;
    r.Union(c.b);
    EXPECT_EQ(r, c.result);
  }
}

// Right and bottom are the largest coordinates themselves, so a box around one point has zero
// size. Such a box still counts as started: after (3, 4) the point (1, 6) extends it to (1, 4, 3,
// 6) and does not replace it.
TEST(ARectLayoutTest, UnionWithPointsMakesAnInclusiveBox) {
  ARect r = R(0, 0, 0, 0);
  r.Union(APoint(3, 4));
  r.Union(APoint(1, 6));
  EXPECT_EQ(r, R(1, 4, 3, 6));

  ARect z = R(0, 0, 0, 0);
  // Adding the origin leaves four zeros, which look the same as a box without points. The next
  // point therefore starts afresh, and the result is (5, 5, 5, 5) and not (0, 0, 5, 5).
  z.Union(AVar(0), AVar(0));
  z.Union(AVar(5), AVar(5));
  EXPECT_EQ(z, R(5, 5, 5, 5));

  ARect d = R(0, 0, 0, 0);
  d.Union(P(-2, 3));
  d.Union(P(4, -1));
  d.Union(P(1, 1));
  EXPECT_EQ(d, R(-2, -1, 4, 3));
}

// Joining works only when the union is itself a rectangle made of two neighbours, on whichever
// side the argument lies. A shared edge that is offset (0..10 against 5..15), an identical
// rectangle or a gap returns false and leaves the receiver as it was.
TEST(ARectLayoutTest, JoinMergesNeighboursSharingAWholeEdge) {
  struct Case {
    ARect a, b;
    bool joined;
    ARect result;
  };
  const Case cases[] = {
      {R(0, 0, 10, 10), R(10, 0, 20, 10), true, R(0, 0, 20, 10)},
      {R(10, 0, 20, 10), R(0, 0, 10, 10), true, R(0, 0, 20, 10)},
      {R(0, 0, 10, 10), R(0, 10, 10, 20), true, R(0, 0, 10, 20)},
      {R(0, 10, 10, 20), R(0, 0, 10, 10), true, R(0, 0, 10, 20)},
      {R(0, 0, 10, 10), R(10, 5, 20, 15), false, R(0, 0, 10, 10)},
      {R(0, 0, 10, 10), R(0, 0, 10, 10), false, R(0, 0, 10, 10)},
      {R(0, 0, 10, 10), R(20, 0, 30, 10), false, R(0, 0, 10, 10)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.a) + " with " + testing::PrintToString(c.b));
    ARect r = c.a;
    EXPECT_EQ(r.Join(c.b), c.joined);
    EXPECT_EQ(r, c.result);
  }
}

// The count is signed, and zero or a negative count resets the receiver to zeros.
TEST(ARectLayoutTest, BoundsOfPointArrays) {
  const APoint points[] = {APoint(3, 3), APoint(-1, 5), APoint(4, -2), APoint(0, 0)};
  ARect r;
  r.PointsUnion(points, 4);
  EXPECT_EQ(r, R(-1, -2, 4, 5));
  // A call replaces the earlier bounds and does not extend them, so one point gives (3, 3, 3, 3)
  // despite the larger box left by the call before.
  r.PointsUnion(points, 1);
  EXPECT_EQ(r, R(3, 3, 3, 3));
  const APoint3D points3[] = {P(3, 3), P(-1, 5), P(4, -2)};
  r.PointsUnion(points3, 3);
  EXPECT_EQ(r, R(-1, -2, 4, 5));
  // Without points the box holds none.
  r.PointsUnion(points, 0);
  EXPECT_EQ(r, R(0, 0, 0, 0));
  r = R(1, 1, 2, 2);
  r.PointsUnion(points3, -3);
  EXPECT_EQ(r, R(0, 0, 0, 0));
}

TEST(ARectLayoutTest, BoundsOfFourPoints) {
  const APoint3D a = P(2, 8), b = P(8, 2), c = P(5, 5), d = P(3, 7);
  ARect r;
  // The edges come from different points: left 2 from a, top 2 from b, right 8 from b and bottom 8
  // from a.
  r.PointsUnion(&a, &b, &c, &d);
  EXPECT_EQ(r, R(2, 2, 8, 8));
}

TEST(ARectLayoutTest, ClippedBoundsOfPoints) {
  struct Case {
    const char* what;
    APoint3D p1, p2, p3, p4;
    ARect clip;
    bool inside;
  };
  const Case cases[] = {
      {"overlapping the clip", P(2, 2), P(8, 2), P(8, 8), P(2, 8), R(0, 0, 5, 5), true},
      {"all right of the clip", P(6, 1), P(7, 1), P(7, 2), P(6, 2), R(0, 0, 5, 5), false},
      {"all left of the clip", P(-3, 1), P(-1, 1), P(-1, 2), P(-3, 2), R(0, 0, 5, 5), false},
      {"all below the clip", P(1, 6), P(2, 6), P(2, 7), P(1, 7), R(0, 0, 5, 5), false},
      {"all above the clip", P(1, -6), P(2, -6), P(2, -7), P(1, -7), R(0, 0, 5, 5), false},
      {"touching the right edge", P(5, 1), P(6, 1), P(6, 2), P(5, 2), R(0, 0, 5, 5), false},
      {"inside the clip", P(1, 1), P(3, 1), P(3, 4), P(1, 4), R(0, 0, 5, 5), true},
      {"a line is empty", P(1, 1), P(3, 1), P(3, 1), P(1, 1), R(0, 0, 5, 5), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HookCounter hooks;
    ARect r;
    EXPECT_EQ(r.PointsUnion(&c.p1, &c.p2, &c.p3, &c.p4, &c.clip), c.inside);
    ARect d;
    // The _DEBUG variant has to agree with the plain one on the same input, and neither may signal
    // when nothing is left.
    EXPECT_EQ(d.PointsUnion_DEBUG(&c.p1, &c.p2, &c.p3, &c.p4, &c.clip), c.inside);
    EXPECT_EQ(hooks.Count(), 0);
  }
  const APoint3D a = P(2, 2), b = P(8, 2), c = P(8, 8), d = P(2, 8);
  const ARect clip = R(0, 0, 5, 5);
  ARect r;
  EXPECT_TRUE(r.PointsUnion(&a, &b, &c, &d, &clip));
  EXPECT_EQ(r, R(2, 2, 5, 5));
  // With three points the fourth argument is the clip; its pointer type selects this overload over
  // the one that takes four points.
  EXPECT_TRUE(r.PointsUnion(&a, &b, &c, &clip));
  EXPECT_EQ(r, R(2, 2, 5, 5));
  const APoint3D e = P(3, 4);
  // The bounds are (2, 2, 8, 4). Only the right edge passes the clip, so it drops to 5 while
  // bottom stays at 4.
  EXPECT_TRUE(r.PointsUnion(&a, &e, &b, &clip));
  EXPECT_EQ(r, R(2, 2, 5, 4));
}

// The pieces come in a fixed order: below, above, right, left. The first two span the full source
// width and the last two only the height of the hole, so nothing overlaps. For the hole (2, 2, 5,
// 5) the areas are 50 + 20 + 15 + 6 = 91, which is 100 less the hole's 9. A hole that misses the
// source or only touches it yields the source whole.
TEST(ARectLayoutTest, RemoveRectTilesTheSourceOutsideTheHole) {
  struct Case {
    const char* what;
    ARect hole;
    int count;
    ARect pieces[4];
  };
  const ARect source = R(0, 0, 10, 10);
  const Case cases[] = {
      {"hole inside", R(2, 2, 5, 5), 4, {R(0, 5, 10, 10), R(0, 0, 10, 2), R(5, 2, 10, 5), R(0, 2, 2, 5)}},
      {"hole over the right half", R(5, -1, 20, 11), 1, {R(0, 0, 5, 10)}},
      {"hole over everything", R(-5, -5, 20, 20), 0, {}},
      {"hole outside", R(20, 20, 30, 30), 1, {R(0, 0, 10, 10)}},
      {"hole touching the right edge", R(10, 0, 12, 10), 1, {R(0, 0, 10, 10)}},
      {"hole across the top", R(-1, -1, 11, 3), 1, {R(0, 3, 10, 10)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HookCounter hooks;
    ARect pieces[4];
    // The marker value shows whether slots past the returned count were written; they must keep
    // it.
    for (ARect& p : pieces) p = R(-99, -99, -99, -99);
    // The receiver plays no part in the result, so its value is arbitrary.
    const ARect unused = R(7, 7, 7, 7);
    // A wrong count ends the test here, since comparing single pieces would then mean little.
    ASSERT_EQ(unused.RemoveRect(c.hole, source, pieces), c.count);
    for (int i = 0; i < c.count; ++i) EXPECT_EQ(pieces[i], c.pieces[i]) << "piece " << i;
    for (int i = c.count; i < 4; ++i) EXPECT_EQ(pieces[i], R(-99, -99, -99, -99)) << "piece " << i;
    EXPECT_EQ(hooks.Count(), 0);
  }
}

// What is cut from one rectangle is cut from the same side of the other. Clipping a moves its left
// by 2, so b starts at 12; clipping b takes 5 off its right, so a ends at 3. Both finish 3 by 10.
TEST(ARectLayoutTest, ClipRectsInLockStep) {
  ARect a = R(-2, 0, 8, 10);
  ARect b = R(10, 10, 20, 20);
  HookCounter hooks;
  ClipRects(a, R(0, 0, 100, 100), b, R(0, 0, 15, 100));
  EXPECT_EQ(a, R(0, 0, 3, 10));
  EXPECT_EQ(b, R(12, 10, 15, 20));
  EXPECT_EQ(hooks.Count(), 0);

  // Clipped away altogether: the collapse leaves both empty and equal.
  ARect c = R(0, 0, 10, 10);
  ARect d = R(50, 50, 60, 60);
  ClipRects(c, R(0, 0, 100, 100), d, R(0, 0, 20, 20));
  EXPECT_EQ(c.Width(), 0);
  EXPECT_EQ(d.Width(), 0);
  EXPECT_EQ(hooks.Count(), 0);
}

// The sizes are 10 by 10 and -1 by 15, so a keeps its left of -2 although its clip starts at 0.
// The closing checks still run and pull the inverted right edge of b from 4 to 5.
TEST(ARectLayoutTest, ClipRectsOfDifferentSizesSkipsTheClipping) {
  ARect a = R(-2, 0, 8, 10);
  ARect b = R(5, 5, 4, 20);
  HookCounter hooks;
  ClipRects(a, R(0, 0, 100, 100), b, R(0, 0, 15, 100));
  EXPECT_EQ(a, R(-2, 0, 8, 10));
  EXPECT_EQ(b, R(5, 5, 5, 20));
  // The size check, then the width and height checks at the end.
  EXPECT_EQ(hooks.Count(), 3);
}

// The left and top edges take precedence. A rectangle 20 wide in bounds 10 wide lands on 0..20 if
// its left was outside, and is not pulled back for its right edge. With left 2 already inside, the
// right edge decides and the result is -10..10.
TEST(ARectLayoutTest, PinMovesWithoutResizing) {
  struct Case {
    ARect r, bounds, result;
  };
  const Case cases[] = {
      {R(-2, 3, 4, 5), R(0, 0, 10, 10), R(0, 3, 6, 5)},
      {R(8, 9, 12, 13), R(0, 0, 10, 10), R(6, 6, 10, 10)},
      {R(-5, 0, 15, 1), R(0, 0, 10, 10), R(0, 0, 20, 1)},
      {R(-3, 0, 17, 1), R(0, 0, 10, 10), R(0, 0, 20, 1)},
      {R(2, 0, 22, 1), R(0, 0, 10, 10), R(-10, 0, 10, 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.r));
    ARect r = c.r;
    r.Pin(c.bounds);
    EXPECT_EQ(r, c.result);
  }
}

// The scale leaves two units of the target width unused: (22 - 2) / 10 = 2 and (12 - 2) / 3 =
// 10/3. The width is the tighter limit in these cases. The edges are multiplied by the scale, so a
// corner away from the origin moves too.
TEST(ARectLayoutTest, ResizeToFit) {
  HookCounter hooks;
  ARect r = R(0, 0, 10, 5);
  EXPECT_EQ(r.ResizeToFit(APoint(22, 22), false), AVar(2));
  EXPECT_EQ(r, R(0, 0, 20, 10));
  ARect s = R(1, 1, 4, 3);
  const AVar scale = s.ResizeToFit(APoint(12, 12), false);
  EXPECT_EQ(scale, AVar(10) / 3);
  EXPECT_EQ(s.left, AVar(1) * scale);
  ARect snapped = R(1, 1, 4, 3);
  snapped.ResizeToFit(APoint(12, 12), true);
  // Snapping drops the fraction. The scale 10/3 is held as raw 218453, and 3 times that is 655359,
  // one raw step below 10, so bottom becomes 9 and not 10.
  EXPECT_EQ(snapped, R(3, 3, 13, 9));
  EXPECT_EQ(hooks.Count(), 0);
}

// A zero width gives no usable scale, so the call signals once, returns 1 and changes nothing,
// even with snapping on.
TEST(ARectLayoutTest, ResizeToFitOfZeroSizesSignalsAndLeavesTheRectangle) {
  HookCounter hooks;
  ARect r = R(2, 2, 2, 7);
  EXPECT_EQ(r.ResizeToFit(APoint(20, 20), true), AVar(1));
  EXPECT_EQ(r, R(2, 2, 2, 7));
  EXPECT_EQ(hooks.Count(), 1);
  ARect s = R(0, 0, 4, 4);
  s.ResizeToFit(APoint(0, 0), false);
  // A target of zero size adds two more signals to the one already counted.
  EXPECT_EQ(hooks.Count(), 3);
}

// The rectangle moves to the chosen edge, then the inset is cut from that edge while the opposite
// one stays. Bottom right with inset 3 moves to (90, 80, 100, 100) and ends at (90, 80, 97, 97),
// so an inset shrinks it. Next to an edge flag, kAlignCenter governs just the other axis. In the
// fractional cases, centring alone lands on 45, while with kAlignBottom the shift is a whole 44
// and 0.5 becomes 44.5.
TEST(ARectLayoutTest, AlignInside) {
  struct Case {
    const char* what;
    ARect r;
    unsigned long flags;
    int inset;
    ARect result;
  };
  const ARect ref = R(0, 0, 100, 100);
  const Case cases[] = {
      {"centre", R(0, 0, 10, 20), kAlignCenter, 0, R(45, 40, 55, 60)},
      {"top left, inset 2", R(0, 0, 10, 20), kAlignTop | kAlignLeft, 2, R(2, 2, 10, 20)},
      {"centre bottom", R(0, 0, 10, 20), kAlignCenter | kAlignBottom, 0, R(45, 80, 55, 100)},
      {"bottom right, inset 3", R(0, 0, 10, 20), kAlignBottom | kAlignRight, 3, R(90, 80, 97, 97)},
      {"centre left", R(0, 0, 10, 20), kAlignCenter | kAlignLeft, 0, R(0, 40, 10, 60)},
      {"top wins over bottom", R(5, 5, 15, 25), kAlignTop | kAlignBottom, 0, R(5, 0, 15, 20)},
      {"right wins over left", R(5, 5, 15, 25), kAlignRight | kAlignLeft, 0, R(90, 5, 100, 25)},
      {"no flags", R(5, 5, 15, 25), 0x01 | 0x40, 0, R(5, 5, 15, 25)},
      {"centre, fractions", R(0.5f, 0.5f, 10.5f, 20.5f), kAlignCenter, 0, R(45, 40, 55, 60)},
      {"centre bottom, fractions", R(0.5f, 0.5f, 10.5f, 20.5f), kAlignCenter | kAlignBottom, 0,
       R(44.5f, 80, 54.5f, 100)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ARect r = c.r;
    r.Align(ref, c.flags, c.inset);
    EXPECT_EQ(r, c.result);
  }
}

// The rectangle goes beside the reference, and unlike the inset above, the gap keeps its size:
// with gap 5 a height of 20 spans -25..-5. Adding kAlignCenter centres it along the other axis.
TEST(ARectLayoutTest, AlignOutside) {
  struct Case {
    const char* what;
    unsigned long flags;
    int gap;
    ARect result;
  };
  const ARect ref = R(0, 0, 100, 100);
  const Case cases[] = {
      {"above", kAlignTop, 5, R(0, -25, 10, -5)},
      {"below", kAlignBottom, 5, R(0, 105, 10, 125)},
      {"right", kAlignRight, 1, R(101, 0, 111, 20)},
      {"left", kAlignLeft, 1, R(-11, 0, -1, 20)},
      {"above, centred", kAlignTop | kAlignCenter, 0, R(45, -20, 55, 0)},
      {"left, centred", kAlignLeft | kAlignCenter, 0, R(-10, 40, 0, 60)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HookCounter hooks;
    ARect r = R(0, 0, 10, 20);
    r.AlignOutside(ref, c.flags, c.gap);
    EXPECT_EQ(r, c.result);
    EXPECT_EQ(hooks.Count(), 0);
  }
  HookCounter hooks;
  ARect r = R(0, 0, 10, 20);
  // Centring alone names no side to go to, so the call signals once and leaves the rectangle in
  // place.
  r.AlignOutside(ref, kAlignCenter, 5);
  EXPECT_EQ(r, R(0, 0, 10, 20));
  EXPECT_EQ(hooks.Count(), 1);
}

// An edge maps to its offset in the source frame times the ratio of the frame sizes, plus the
// target origin: 5 * 20 / 10 + 100 = 110. The last case needs the division to come last. A ratio
// 3/10 cut to raw 19660 first would give 196600 for ten units, 8 raw steps short of 3.
TEST(ARectLayoutTest, MapRect) {
  struct Case {
    const char* what;
    ARect src, from, to, result;
  };
  const Case cases[] = {
      {"scaled", R(5, 5, 10, 10), R(0, 0, 10, 10), R(100, 100, 120, 120), R(110, 110, 120, 120)},
      {"translated", R(5, 5, 10, 10), R(0, 0, 10, 10), R(100, 100, 110, 110), R(105, 105, 110, 110)},
      {"halved", R(2, 4, 6, 8), R(0, 0, 10, 10), R(0, 0, 5, 5), R(1, 2, 3, 4)},
      {"edges on the frame land on the frame", R(0, 0, 10, 10), R(0, 0, 10, 10), R(3, 3, 6, 9), R(3, 3, 6, 9)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HookCounter hooks;
    ARect r;
    r.MapRect(c.src, c.from, c.to);
    EXPECT_EQ(r, c.result);
    EXPECT_EQ(hooks.Count(), 0);
  }
  HookCounter hooks;
  ARect r = R(1, 2, 3, 4);
  // The source frame has no width, so there is no ratio. The old contents are replaced by zeros on
  // both axes, with one signal.
  r.MapRect(R(5, 5, 10, 10), R(0, 0, 0, 10), R(100, 100, 120, 120));
  EXPECT_EQ(r, R(0, 0, 0, 0));
  EXPECT_EQ(hooks.Count(), 1);
  // The receiver may be the source.
  ARect self = R(5, 5, 10, 10);
  self.MapRect(self, R(0, 0, 10, 10), R(100, 100, 110, 110));
  EXPECT_EQ(self, R(105, 105, 110, 110));
}

}  // namespace
