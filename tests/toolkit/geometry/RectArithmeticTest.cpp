/*
 * Pins the rectangle's add, subtract, multiply and divide operators for each operand type, by
 * exact raw edges. The family tests hand tables of small lambdas to ExpectFamily, which applies
 * each one to a fresh Base() and compares all edges. The type of the operand decides both its
 * scale and its rounding: int counts whole units, long is a raw 16.16 value, and float and AVar
 * are real numbers. Later tests cover zero divisors, where a HookCounter tells the reporting path
 * from the saturating one, and the operators that return a new rectangle.
 */
#include <gtest/gtest.h>

#include <limits>

#include "HookCounter.h"
#include "RectTestUtil.h"
#include "toolkit/geometry/Point3D.h"

namespace {

// A plain function pointer is enough because the lambdas capture nothing, and it lets operators
// and named methods share one table.
struct FamilyCase {
  const char* what;
  void (*apply)(ARect&);
  ARect result;
};

// Raw edges chosen so that each rounding rule shows: 1.0, -1.5, 3.0 and
// raw -5.
ARect Base() { return RawRect(65536, -98304, 196608, -5); }

// Building the rectangle again for each case keeps one result from feeding the next.
void ExpectFamily(const FamilyCase* begin, const FamilyCase* end) {
  for (const FamilyCase* c = begin; c != end; ++c) {
    SCOPED_TRACE(c->what);
    ARect r = Base();
    c->apply(r);
    EXPECT_EQ(r, c->result);
  }
}

// For the bottom edge, raw -5, int 2 adds 131072 and gives 131067, while long 7 adds just 7 and
// gives 2. With two operands, h moves left and right and v moves top and bottom; with four, each
// edge has its own. Adding a rectangle to itself must double each edge even though the operand
// changes during the work.
TEST(ARectFamilyTest, AddTakesEachOperandByItsType) {
  const FamilyCase cases[] = {
      {"+= int 2", [](ARect& r) { r += 2; }, RawRect(196608, 32768, 327680, 131067)},
      {"+= long 7", [](ARect& r) { r += 7L; }, RawRect(65543, -98297, 196615, 2)},
      {"+= float 0.5", [](ARect& r) { r += 0.5f; }, RawRect(98304, -65536, 229376, 32763)},
      {"+= AVar 0.25", [](ARect& r) { r += AVar(0.25f); }, RawRect(81920, -81920, 212992, 16379)},
      {"Add int h, v", [](ARect& r) { r.Add(1, -1); }, RawRect(131072, -163840, 262144, -65541)},
      {"Add long h, v", [](ARect& r) { r.Add(1L, -1L); }, RawRect(65537, -98305, 196609, -6)},
      {"Add float h, v", [](ARect& r) { r.Add(1.0f, -1.0f); }, RawRect(131072, -163840, 262144, -65541)},
      {"Add AVar h, v", [](ARect& r) { r.Add(AVar(1), AVar(-1)); }, RawRect(131072, -163840, 262144, -65541)},
      {"Add int l, t, r, b", [](ARect& r) { r.Add(1, 2, 3, 4); }, RawRect(131072, 32768, 393216, 262139)},
      {"Add long l, t, r, b", [](ARect& r) { r.Add(1L, 2L, 3L, 4L); }, RawRect(65537, -98302, 196611, -1)},
      {"Add float l, t, r, b", [](ARect& r) { r.Add(1.0f, 2.0f, 3.0f, 4.0f); }, RawRect(131072, 32768, 393216, 262139)},
      {"Add AVar l, t, r, b", [](ARect& r) { r.Add(AVar(1), AVar(2), AVar(3), AVar(4)); },
       RawRect(131072, 32768, 393216, 262139)},
      {"+= point", [](ARect& r) { r += APoint(1, -1); }, RawRect(131072, -163840, 262144, -65541)},
      {"+= rect", [](ARect& r) { r += R(1, 2, 3, 4); }, RawRect(131072, 32768, 393216, 262139)},
      {"+= itself", [](ARect& r) { r += r; }, RawRect(131072, -196608, 393216, -10)},
  };
  ExpectFamily(std::begin(cases), std::end(cases));
}

// Same scales and same pairing of operands to edges as for adding, with the sign reversed: int 2
// takes the bottom edge from -5 to -131077, and long 7 takes it to -12.
TEST(ARectFamilyTest, SubtractTakesEachOperandByItsType) {
  const FamilyCase cases[] = {
      {"-= int 2", [](ARect& r) { r -= 2; }, RawRect(-65536, -229376, 65536, -131077)},
      {"-= long 7", [](ARect& r) { r -= 7L; }, RawRect(65529, -98311, 196601, -12)},
      {"-= float 0.5", [](ARect& r) { r -= 0.5f; }, RawRect(32768, -131072, 163840, -32773)},
      {"-= AVar 0.25", [](ARect& r) { r -= AVar(0.25f); }, RawRect(49152, -114688, 180224, -16389)},
      {"Sub int h, v", [](ARect& r) { r.Sub(1, -1); }, RawRect(0, -32768, 131072, 65531)},
      {"Sub long h, v", [](ARect& r) { r.Sub(1L, -1L); }, RawRect(65535, -98303, 196607, -4)},
      {"Sub float h, v", [](ARect& r) { r.Sub(1.0f, -1.0f); }, RawRect(0, -32768, 131072, 65531)},
      {"Sub AVar h, v", [](ARect& r) { r.Sub(AVar(1), AVar(-1)); }, RawRect(0, -32768, 131072, 65531)},
      {"Sub int l, t, r, b", [](ARect& r) { r.Sub(1, 2, 3, 4); }, RawRect(0, -229376, 0, -262149)},
      {"Sub long l, t, r, b", [](ARect& r) { r.Sub(1L, 2L, 3L, 4L); }, RawRect(65535, -98306, 196605, -9)},
      {"Sub float l, t, r, b", [](ARect& r) { r.Sub(1.0f, 2.0f, 3.0f, 4.0f); }, RawRect(0, -229376, 0, -262149)},
      {"Sub AVar l, t, r, b", [](ARect& r) { r.Sub(AVar(1), AVar(2), AVar(3), AVar(4)); },
       RawRect(0, -229376, 0, -262149)},
      {"-= point", [](ARect& r) { r -= APoint(1, -1); }, RawRect(0, -32768, 131072, 65531)},
      {"-= rect", [](ARect& r) { r -= R(1, 2, 3, 4); }, RawRect(0, -229376, 0, -262149)},
  };
  ExpectFamily(std::begin(cases), std::end(cases));
}

// Only the bottom edge tells the rounding rules apart, because halving the others leaves no
// remainder. Half of raw -5 is -2.5: the long and AVar products round down to -3, and the float
// product truncates to -2. An int factor multiplies the raw value directly, so 3 gives -15. A long
// factor is itself 16.16, so 32768L means 0.5.
TEST(ARectFamilyTest, MultiplyRoundsByOperandType) {
  const FamilyCase cases[] = {
      {"*= int 3 is a plain product", [](ARect& r) { r *= 3; }, RawRect(196608, -294912, 589824, -15)},
      {"*= long 0.5 rounds down", [](ARect& r) { r *= 32768L; }, RawRect(32768, -49152, 98304, -3)},
      {"*= float 0.5 truncates", [](ARect& r) { r *= 0.5f; }, RawRect(32768, -49152, 98304, -2)},
      {"*= AVar 0.5 rounds down", [](ARect& r) { r *= AVar(0.5f); }, RawRect(32768, -49152, 98304, -3)},
      {"Mul int h, v", [](ARect& r) { r.Mul(2, -1); }, RawRect(131072, 98304, 393216, 5)},
      {"Mul long h, v", [](ARect& r) { r.Mul(131072L, -65536L); }, RawRect(131072, 98304, 393216, 5)},
      {"Mul float h, v", [](ARect& r) { r.Mul(2.0f, -1.0f); }, RawRect(131072, 98304, 393216, 5)},
      {"Mul AVar h, v", [](ARect& r) { r.Mul(AVar(2), AVar(-1)); }, RawRect(131072, 98304, 393216, 5)},
      {"Mul int l, t, r, b", [](ARect& r) { r.Mul(1, 2, 0, -1); }, RawRect(65536, -196608, 0, 5)},
      {"Mul long l, t, r, b", [](ARect& r) { r.Mul(65536L, 131072L, 0L, -65536L); },
       RawRect(65536, -196608, 0, 5)},
      {"Mul float l, t, r, b", [](ARect& r) { r.Mul(1.0f, 2.0f, 0.0f, -1.0f); }, RawRect(65536, -196608, 0, 5)},
      {"Mul AVar l, t, r, b", [](ARect& r) { r.Mul(AVar(1), AVar(2), AVar(0), AVar(-1)); },
       RawRect(65536, -196608, 0, 5)},
      {"*= point", [](ARect& r) { r *= APoint(AVar(0.5f), AVar(0.5f)); }, RawRect(32768, -49152, 98304, -3)},
      {"*= rect", [](ARect& r) { r *= R(0.5f, 0.5f, 0.5f, 0.5f); }, RawRect(32768, -49152, 98304, -3)},
  };
  ExpectFamily(std::begin(cases), std::end(cases));
}

TEST(ARectFamilyTest, DivideRoundsByOperandType) {
  const FamilyCase cases[] = {
      {"/= int 2 truncates", [](ARect& r) { r /= 2; }, RawRect(32768, -49152, 98304, -2)},
      {"/= long 2.0", [](ARect& r) { r /= 131072L; }, RawRect(32768, -49152, 98304, -2)},
      {"/= float 2", [](ARect& r) { r /= 2.0f; }, RawRect(32768, -49152, 98304, -2)},
      {"/= AVar 3", [](ARect& r) { r /= AVar(3); }, RawRect(21845, -32768, 65536, -1)},
      {"Div int h, v", [](ARect& r) { r.Div(2, 2); }, RawRect(32768, -49152, 98304, -2)},
      {"Div long h, v", [](ARect& r) { r.Div(131072L, -65536L); }, RawRect(32768, 98304, 98304, 5)},
      {"Div float h, v", [](ARect& r) { r.Div(2.0f, -1.0f); }, RawRect(32768, 98304, 98304, 5)},
      {"Div AVar h, v", [](ARect& r) { r.Div(AVar(2), AVar(-1)); }, RawRect(32768, 98304, 98304, 5)},
      {"Div int l, t, r, b", [](ARect& r) { r.Div(1, 3, 4, 5); }, RawRect(65536, -32768, 49152, -1)},
      {"Div long l, t, r, b", [](ARect& r) { r.Div(65536L, 196608L, 262144L, 327680L); },
       RawRect(65536, -32768, 49152, -1)},
      {"Div float l, t, r, b", [](ARect& r) { r.Div(1.0f, 3.0f, 4.0f, 5.0f); }, RawRect(65536, -32768, 49152, -1)},
      {"Div AVar l, t, r, b", [](ARect& r) { r.Div(AVar(1), AVar(3), AVar(4), AVar(5)); },
       RawRect(65536, -32768, 49152, -1)},
      {"/= point", [](ARect& r) { r /= APoint(2, 2); }, RawRect(32768, -49152, 98304, -2)},
      {"/= rect", [](ARect& r) { r /= R(1, 3, 4, 5); }, RawRect(65536, -32768, 49152, -1)},
  };
  ExpectFamily(std::begin(cases), std::end(cases));
}

// Dividing by 2 and multiplying by one half are not interchangeable for negative odd values: -5
// gives -2 one way and -3 the other.
TEST(ARectFamilyTest, RoundingExamplesAndMovingScale) {
  ARect r = RawRect(-5, -5, -5, -5);
  r.Div(2, 2);
  EXPECT_EQ(r, RawRect(-2, -2, -2, -2));
  r = RawRect(-5, -5, -5, -5);
  r *= AVar(0.5f);
  EXPECT_EQ(r, RawRect(-3, -3, -3, -3));
  r = R(1, 1, 2, 2);
  // All edges scale about the origin, so the rectangle moves as well as grows: its corner goes
  // from (1, 1) to (2, 2).
  r *= 2;
  EXPECT_EQ(r, R(2, 2, 4, 4));
}

// An int divisor of zero leaves the edge as it was and calls the debug hook once for each edge
// affected. The other operand types saturate without calling it.
TEST(ARectFamilyTest, ZeroDivisors) {
  HookCounter hooks;
  ARect r = Base();
  r /= 0;
  EXPECT_EQ(r, Base());
  EXPECT_EQ(hooks.Count(), 4);
  // Only h is zero, so just left and right report, which takes the count from 4 to 6. Top and
  // bottom are divided by 1.
  r.Div(0, 1);
  EXPECT_EQ(r, Base());
  EXPECT_EQ(hooks.Count(), 6);

  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
  // The sign of each edge in Base() picks the limit: positive edges go to the maximum and negative
  // ones to the minimum.
  const ARect saturated = RawRect(kMax, kMin, kMax, kMin);
  const ARect withZero = RawRect(65536, -98304, 0, -5);
  // The unary plus turns each lambda into a function pointer. Without it the three have different
  // types and the braced list has no common element type to deduce.
  for (void (*divide)(ARect&) : {+[](ARect& x) { x /= AVar(0); }, +[](ARect& x) { x /= 0L; },
                                  +[](ARect& x) { x /= 0.0f; }}) {
    ARect s = Base();
    divide(s);
    EXPECT_EQ(s, saturated);
    ARect z = withZero;
    divide(z);
    // Zero divided by zero has no sign to saturate by and must give 0.
    EXPECT_EQ(z.right.raw, 0);
  }
  // Still 6, so none of the AVar, long and float divisions reached the hook.
  EXPECT_EQ(hooks.Count(), 6);
}

// The receiver is const, so these operators have to work on a copy. Points apply x to left and
// right and y to top and bottom: dividing by (2, 4) gives 1/2, 2/4, 3/2 and 4/4. Rectangles
// combine edge by edge, so the product with itself is 1, 4, 9, 16. The odd z values in the 3D rows
// would show up if z were used.
TEST(ARectFamilyTest, ValueOperatorsLeaveTheReceiverAlone) {
  const ARect r = R(1, 2, 3, 4);
  struct Case {
    const char* what;
    ARect result;
    ARect expected;
  };
  const Case cases[] = {
      {"+ point3D ignores z", r + APoint3D{65536, 131072, 999999}, R(2, 4, 4, 6)},
      {"+ point", r + APoint(1, 2), R(2, 4, 4, 6)},
      {"+ rect", r + R(1, 1, 1, 1), R(2, 3, 4, 5)},
      {"+ AVar", r + AVar(0.5f), R(1.5f, 2.5f, 3.5f, 4.5f)},
      {"- point3D ignores z", r - APoint3D{65536, 131072, -7}, R(0, 0, 2, 2)},
      {"- point", r - APoint(1, 2), R(0, 0, 2, 2)},
      {"- rect", r - R(1, 2, 3, 4), R(0, 0, 0, 0)},
      {"- AVar", r - AVar(1), R(0, 1, 2, 3)},
      {"* point", r * APoint(2, 3), R(2, 6, 6, 12)},
      {"* rect", r * R(1, 2, 3, 4), R(1, 4, 9, 16)},
      {"* AVar", r * AVar(0.5f), R(0.5f, 1, 1.5f, 2)},
      {"/ AVar", r / AVar(2), R(0.5f, 1, 1.5f, 2)},
      {"/ point", r / APoint(2, 4), R(0.5f, 0.5f, 1.5f, 1)},
      {"/ rect", r / R(1, 2, 3, 4), R(1, 1, 1, 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.result, c.expected);
  }
  EXPECT_EQ(r, R(1, 2, 3, 4));
}

}  // namespace
