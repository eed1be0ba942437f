/*
 * Checks how ARect is filled, converted, measured, resized and moved, and how the shared ring of
 * scratch rectangles hands out slots. Expected values are written with R in real numbers, or with
 * RawRect where single 16.16 steps matter. Many tests apply several calls to one rectangle, so a
 * later expectation depends on the state left by the earlier ones. The ring test also changes
 * global state and sets its index back to 0 at the end.
 */
#include <gtest/gtest.h>

#include "HookCounter.h"
#include "RectTestUtil.h"
#include "toolkit/geometry/Point3D.h"

namespace {

// The argument type decides the meaning: int and float are real units, scaled by 65536, while long
// is a raw value. So 1 stores 65536 but 1L stores 1, and changing a literal's suffix changes the
// rectangle.
TEST(ARectTest, SetTakesEachNumberByItsType) {
  ARect r;
  r.Set(1, -2, 3, 4);
  EXPECT_EQ(r, RawRect(65536, -131072, 196608, 262144));
  r.Set(1L, -2L, 3L, 4L);
  EXPECT_EQ(r, RawRect(1, -2, 3, 4));
  r.Set(0.5f, -0.25f, 1.5f, 2.0f);
  EXPECT_EQ(r, RawRect(32768, -16384, 98304, 131072));
  r.Set(AVar(1), AVar(2L), AVar(3.0f), AVar::FromRaw(4));
  EXPECT_EQ(r, RawRect(65536, 2, 196608, 4));
  ARect copy;
  copy.Set(r);
  EXPECT_EQ(copy, r);
  // Edges of the receiver itself may be passed in.
  r.Set(r.bottom, r.right, r.top, r.left);
  // Left now holds the old bottom 4, and bottom the old left 65536. That works only if the four
  // arguments are read before an edge is overwritten.
  EXPECT_EQ(r, RawRect(4, 196608, 2, 65536));
}

TEST(ARectTest, ConversionsToAndFromWholeUnitsAndPoints) {
  ARect r;
  r = IRect{-1, 2, 3, 4};
  EXPECT_EQ(r, R(-1, 2, 3, 4));
  r = APoint(AVar(2.5f), AVar(3.0f));
  EXPECT_EQ(r, R(0, 0, 2.5f, 3));

  const ARect a = R(-0.5f, 1.75f, 2.0f, 3.25f);
  EXPECT_EQ(IRect(a), (IRect{-1, 1, 2, 3}));
  EXPECT_EQ(a.Area(), 6);

  const ARect b = R(0.5f, 0.5f, 2.25f, 3.0f);
  EXPECT_EQ(APoint(b), APoint(2, 3));
  EXPECT_EQ(b.Size(), APoint(AVar(1.75f), AVar(2.5f)));
  EXPECT_EQ(IPoint(b), (IPoint{2, 3}));
}

// Both edges are rounded down before subtracting. 0.5..2.25 measures 2 although the exact width is
// 1.75, and -0.5..0.5 measures 0 - -1 = 1.
TEST(ARectTest, WidthAndHeightUseIntegerParts) {
  struct Case {
    ARect r;
    int width, height;
  };
  const Case cases[] = {
      {R(0.5f, 0, 2.25f, 1), 2, 1},
      {R(-0.5f, 0, 0.5f, 1), 1, 1},
      {R(0, -1.5f, 1, -0.25f), 1, 1},
      {R(3, 3, 3, 3), 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.r));
    HookCounter hooks;
    EXPECT_EQ(c.r.Width(), c.width);
    EXPECT_EQ(c.r.Height(), c.height);
    EXPECT_EQ(hooks.Count(), 0);
  }
}

TEST(ARectTest, MeasuresOfAnInvertedRectangleSignal) {
  const ARect inverted = R(4, 0, 1, 1);
  HookCounter hooks;
  EXPECT_EQ(inverted.Width(), -3);
  EXPECT_EQ(hooks.Count(), 1);
  // The height is fine, yet this signals too: an inversion on either axis is enough.
  EXPECT_EQ(inverted.Height(), 1);
  EXPECT_EQ(hooks.Count(), 2);
  EXPECT_EQ(inverted.Size(), APoint(-3, 1));
  EXPECT_EQ(hooks.Count(), 3);
  EXPECT_EQ(IPoint(inverted), (IPoint{-3, 1}));
  EXPECT_EQ(hooks.Count(), 5);
  // These do not check.
  EXPECT_EQ(APoint(inverted), APoint(-3, 1));
  EXPECT_EQ(inverted.Area(), -3);
  EXPECT_EQ(hooks.Count(), 5);
}

// Width and height are 65535, and the product 4294836225 does not fit in 32 signed bits, so it
// wraps to -131071.
TEST(ARectTest, AreaIsAWrappingProduct) {
  EXPECT_EQ(R(-32768, -32768, 32767, 32767).Area(), int32_t(65535u * 65535u));
}

TEST(ARectTest, SetSizeKeepsTheTopLeftAndReportsEmptiness) {
  struct Case {
    const char* what;
    // Lambdas without captures convert to a plain function pointer, so one table can reach the
    // different overloads through the types of their literals.
    bool (*resize)(ARect&);
    ARect result;
    bool empty;
  };
  const Case cases[] = {
      {"int square 0", [](ARect& r) { return r.SetSize(0); }, R(5, 5, 5, 5), true},
      {"int square 1", [](ARect& r) { return r.SetSize(1); }, R(5, 5, 6, 6), false},
      {"int 2 by 3", [](ARect& r) { return r.SetSize(2, 3); }, R(5, 5, 7, 8), false},
      {"int 2 by 0", [](ARect& r) { return r.SetSize(2, 0); }, R(5, 5, 7, 5), true},
      {"int -1 by 2", [](ARect& r) { return r.SetSize(-1, 2); }, R(5, 5, 4, 7), true},
      {"long square", [](ARect& r) { return r.SetSize(32768L); }, R(5, 5, 5.5f, 5.5f), false},
      {"long 1 by 2", [](ARect& r) { return r.SetSize(65536L, 131072L); }, R(5, 5, 6, 7), false},
      {"float square", [](ARect& r) { return r.SetSize(0.25f); }, R(5, 5, 5.25f, 5.25f), false},
      {"float 1.5 by 2.5", [](ARect& r) { return r.SetSize(1.5f, 2.5f); }, R(5, 5, 6.5f, 7.5f), false},
      {"AVar square", [](ARect& r) { return r.SetSize(AVar(3)); }, R(5, 5, 8, 8), false},
      {"AVar 1 by 2",
       [](ARect& r) {
         AVar h(2);
         return r.SetSize(AVar(1), h);
       },
       R(5, 5, 6, 7), false},
      {"point", [](ARect& r) { return r.SetSize(APoint(4, 1)); }, R(5, 5, 9, 6), false},
      {"rect", [](ARect& r) { return r.SetSize(R(-10, -10, -9.5f, -7)); }, R(5, 5, 5.5f, 8), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ARect r = R(5, 5, 100, 100);
    // The return value is true for an empty result, and a negative size such as -1 by 2 counts as
    // empty.
    EXPECT_EQ(c.resize(r), c.empty);
    EXPECT_EQ(r, c.result);
  }
}

TEST(ARectTest, FloatSizeGoesThroughSinglePrecision) {
  // Near 20000 units a float keeps only 1/512 of a unit.
  ARect r = RawRect(20000 * 65536 + 1, 0, 0, 0);
  r.SetSize(0.0f, 0.0f);
  // The extra raw step in left is lost on the way through float, so right ends one step below left
  // even though the requested width is 0.
  EXPECT_EQ(r.right.raw, 20000 * 65536);
  EXPECT_EQ(r.bottom.raw, 0);
}

TEST(ARectTest, MoveTopLeftKeepsTheSize) {
  ARect r = R(1, 2, 4, 8);
  r.MoveTopLeftTo(AVar(-1.5f), AVar(10));
  EXPECT_EQ(r, R(-1.5f, 10, 1.5f, 16));
  r.MoveTopLeftTo(APoint(0, 0));
  EXPECT_EQ(r, R(0, 0, 3, 6));
  // The new corner may be one of the rectangle's own edges.
  r.MoveTopLeftTo(r.right, r.bottom);
  // The size, 3 by 6, has to be taken before left and top change, because the arguments are the
  // edges being moved.
  EXPECT_EQ(r, R(3, 6, 6, 12));
}

// Half the size is rounded down: for a raw width of 3 it is 1, so centre 10 gives 9..12, with the
// spare step on the right.
TEST(ARectTest, MoveCenterPutsAnOddRawUnitToTheRight) {
  ARect r = R(0, 0, 3, 3);
  r.MoveCenterTo(AVar(10), AVar(10));
  EXPECT_EQ(r, R(8.5f, 8.5f, 11.5f, 11.5f));
  ARect odd = RawRect(0, 0, 3, 5);
  odd.MoveCenterTo(APoint(10L, 20L));
  EXPECT_EQ(odd, RawRect(9, 18, 12, 23));
}

TEST(ARectTest, FloorAndAlignToGrid) {
  ARect f = R(-0.25f, 0.75f, 1.5f, 2.0f);
  f.Floor();
  EXPECT_EQ(f, R(-1, 0, 1, 2));

  ARect g = R(1.5f, 9.0f, 17.9f, 23.0f);
  g.AlignToGrid(3);
  EXPECT_EQ(g, R(8, 16, 16, 16));
  EXPECT_TRUE(g.IsEmpty());
  ARect h = R(1, 1, 5, 5);
  h.AlignToGrid(3);
  EXPECT_EQ(h, R(8, 8, 0, 0));
  EXPECT_TRUE(h.IsInverted());
}

// A call returns the current slot and then advances the index, wrapping after 15. A reference is
// thus handed out again 16 calls later, and its contents may change then. An index of -3 is taken
// modulo 16 as 13.
TEST(ARectTest, ScratchRingCyclesThroughSixteenSlots) {
  _nxtTempRectIndex = 0;
  ARect* first = &ARect_NextTempRect();
  EXPECT_EQ(first, &_tempRect[0]);
  for (int i = 1; i < 16; ++i) EXPECT_EQ(&ARect_NextTempRect(), &_tempRect[i]);
  EXPECT_EQ(_nxtTempRectIndex, 0);
  EXPECT_EQ(&ARect_NextTempRect(), first);
  // An index set from outside still names a slot.
  _nxtTempRectIndex = -3;
  EXPECT_EQ(&ARect_NextTempRect(), &_tempRect[13]);
  EXPECT_EQ(_nxtTempRectIndex, 14);
  _nxtTempRectIndex = 0;
}

}  // namespace
