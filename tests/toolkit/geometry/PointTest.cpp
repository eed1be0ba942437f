/*
 * Pins construction, angle, length and clamping of the 2D fixed-point point, using exact raw
 * values. The rectangles come from the helper R, which takes edges in real units.
 */
#include <gtest/gtest.h>

#include "toolkit/geometry/Point.h"
#include "RectTestUtil.h"

namespace {

// The argument type picks the meaning: int 2 is stored as 2 * 65536, while long 5 is stored as it
// is.
TEST(APointTest, ConstructorsTakeWholeUnitsOrRawValues) {
  const APoint whole(2, -3);
  EXPECT_EQ(whole.x.raw, 131072);
  EXPECT_EQ(whole.y.raw, -196608);
  const APoint raw(5L, -6L);
  EXPECT_EQ(raw.x.raw, 5);
  EXPECT_EQ(raw.y.raw, -6);
}

// Raw 16384 is a quarter turn. Straight down gives plus half a turn, not minus, and the zero
// vector gives 0.
TEST(APointTest, AngleIsInTurnsFromPlusYTowardPlusX) {
  struct Case {
    int x, y;
    int32_t turns;
  };
  constexpr Case cases[] = {{0, 1, 0},       {1, 0, 16384}, {1, 1, 8192},
                            {-1, 0, -16384}, {0, -1, 32768}, {0, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
    APoint p(c.x, c.y);
    EXPECT_EQ(p.Angle().raw, c.turns);
    EXPECT_EQ(p.FAngle().raw, c.turns);
  }
}

TEST(APointTest, MagnitudeIsInRealUnits) {
  EXPECT_EQ(APoint(3, 4).FMagnitude(), 5.0f);
  EXPECT_EQ(APoint(32768L, 0L).FMagnitude(), 0.5f);
  EXPECT_EQ(APoint(0, 0).FMagnitude(), 0.0f);
}

TEST(APointTest, AssigningARectTakesItsRawSize) {
  APoint p(0, 0);
  p = R(0.5f, 0.5f, 2.25f, 3.0f);
  EXPECT_EQ(p, APoint(AVar(1.75f), AVar(2.5f)));
}

// The upper limit is one whole unit below the far edge, so 12.5 in 0..10 becomes 9. In bounds
// narrower than a unit that limit is 0.5 - 1 = -0.5, below the lower edge.
TEST(APointTest, PinClampsIntoTheHalfOpenBounds) {
  struct Case {
    const char* what;
    ARect bounds;
    float x, y;
    float pinnedX, pinnedY;
  };
  const Case cases[] = {
      {"right of and above", R(0, 0, 10, 10), 12.5f, -3.0f, 9.0f, 0.0f},
      {"inside", R(0, 0, 10, 10), 4.25f, 9.0f, 4.25f, 9.0f},
      {"just past the last unit", R(0, 0, 10, 10), 9.5f, 9.25f, 9.0f, 9.0f},
      {"lower bound wins in narrow bounds", R(0, 0, 0.5f, 0.5f), -1.0f, -1.0f, 0.0f, 0.0f},
      {"narrow bounds from the far side", R(0, 0, 0.5f, 0.5f), 2.0f, 2.0f, -0.5f, -0.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    APoint p(AVar(c.x), AVar(c.y));
    p.Pin(c.bounds);
    EXPECT_EQ(p, APoint(AVar(c.pinnedX), AVar(c.pinnedY)));
  }
}

}  // namespace
