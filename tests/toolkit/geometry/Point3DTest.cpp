/*
 * Pins the arithmetic of the fixed-point and float 3D vectors: products, normals, scaling to unit
 * length, angles, reflection, refraction and byte swapping. Fixed-point results are compared by
 * exact raw value, because the fixed and float routes to the same answer round differently and
 * that difference is part of what is tested. Float results are compared exactly where the inputs
 * allow it and through a tolerance elsewhere. Several tests fill the receiver with junk first, so
 * that a result that was never written shows up, and some count debug hook calls with a
 * HookCounter.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "HookCounter.h"
#include "toolkit/geometry/Point3D.h"

namespace {

// 1.0 as a raw 16.16 value.
constexpr int32_t kOne = 65536;

// A vector in whole units.
APoint3D V(int x, int y, int z) { return {AVar(x).raw, AVar(y).raw, AVar(z).raw}; }

// For results with square roots or chained float steps, where the last bits may differ.
void ExpectNear(const FPoint3D& actual, const FPoint3D& expected) {
  EXPECT_NEAR(actual.x, expected.x, 1e-6f);
  EXPECT_NEAR(actual.y, expected.y, 1e-6f);
  EXPECT_NEAR(actual.z, expected.z, 1e-6f);
}

// Swapping the operands flips the sign. For a and b the terms are 3*7 - 4*6 = -3, 4*5 - 2*7 = 6
// and 2*6 - 3*5 = -3, and the last call must give the same vector without scaling it to unit
// length.
TEST(APoint3DTest, CrossProducts) {
  const APoint3D x = V(1, 0, 0), y = V(0, 1, 0);
  APoint3D r;
  r.Cross(&x, &y);
  EXPECT_EQ(r, V(0, 0, 1));
  r.Cross(&y, &x);
  EXPECT_EQ(r, V(0, 0, -1));
  r.FCross(&x, &y);
  EXPECT_EQ(r, V(0, 0, 1));
  const APoint3D a = V(2, 3, 4), b = V(5, 6, 7);
  r.Cross(&a, &b);
  EXPECT_EQ(r, V(-3, 6, -3));
  r.FNormal_Ununified(a, b);
  EXPECT_EQ(r, V(-3, 6, -3));
}

// The fixed route ends slightly short of 1.0 where the float route reaches it. The unscaled
// variants keep the length of the cross product, so edges (1, 0, 0) and (3, 3, 0) give 3 along z.
TEST(APoint3DTest, TriangleNormalsFixedAndFloat) {
  const APoint3D p1 = V(0, 0, 0), p2 = V(1, 0, 0), p3 = V(1, 1, 0);
  APoint3D r;
  r.Normal(&p1, &p2, &p3);
  EXPECT_EQ(r, (APoint3D{0, 0, 65535}));
  r.FNormal(&p1, &p2, &p3);
  EXPECT_EQ(r, (APoint3D{0, 0, kOne}));
  r.Normal_Ununified(&p1, &p2, &p3);
  EXPECT_EQ(r, V(0, 0, 1));
  const APoint3D q3 = V(3, 3, 0);
  r.FNormal_Ununified(&p1, &p2, &q3);
  EXPECT_EQ(r, V(0, 0, 3));
  r.Normal(V(3, 0, 0), V(0, 2, 0));
  // The cross product is 6 long. A reciprocal cut to 65535 / 6 = 10922 raw, times 6, makes 65532,
  // so the error grows with the length.
  EXPECT_EQ(r, (APoint3D{0, 0, 65532}));
  r.FNormal(V(3, 0, 0), V(0, 2, 0));
  EXPECT_EQ(r, V(0, 0, 1));

  FPoint3D f;
  f.Normal(p1, p2, p3);
  EXPECT_EQ(f, (FPoint3D{0, 0, 1}));
  f.Normal(FPoint3D{0, 0, 0}, FPoint3D{0, 1, 0}, FPoint3D{0, 1, 1});
  EXPECT_EQ(f, (FPoint3D{1, 0, 0}));
}

// The float corners span a square of side 2 and the normal must still have length 1, so the area
// does not leak into the result.
TEST(APoint3DTest, QuadrilateralNormals) {
  const APoint3D a = V(0, 0, 0), b = V(1, 0, 0), c = V(1, 1, 0), d = V(0, 1, 0);
  APoint3D r;
  r.FNormal(&a, &b, &c, &d);
  EXPECT_EQ(r, V(0, 0, 1));
  const FPoint3D fa{0, 0, 0}, fb{0, 2, 0}, fc{0, 2, 2}, fd{0, 0, 2};
  r.Normal(&fa, &fb, &fc, &fd);
  EXPECT_EQ(r, V(1, 0, 0));
}

// Points on one line span no area, so there is no direction to scale. The nines show that zero is
// really written and not just left in place.
TEST(APoint3DTest, DegenerateNormalsAreZero) {
  const APoint3D a = V(0, 0, 0), b = V(1, 1, 1), c = V(2, 2, 2), d = V(3, 3, 3);
  APoint3D r = V(9, 9, 9);
  r.FNormal(&a, &b, &c);
  EXPECT_EQ(r, V(0, 0, 0));
  r = V(9, 9, 9);
  r.FNormal(&a, &b, &c, &d);
  EXPECT_EQ(r, V(0, 0, 0));
  const FPoint3D fa{0, 0, 0}, fb{1, 0, 0}, fc{2, 0, 0}, fd{3, 0, 0};
  r = V(9, 9, 9);
  r.Normal(&fa, &fb, &fc, &fd);
  EXPECT_EQ(r, V(0, 0, 0));
  r = V(9, 9, 9);
  r.Normal(&a, &b, &c);
  EXPECT_EQ(r, V(0, 0, 0));
  r.FNormal(b, c);
  EXPECT_EQ(r, V(0, 0, 0));
}

// A zero vector has no direction, and dividing by its length would fail, so each scaling method
// must return it unchanged.
TEST(APoint3DTest, ScalingToLengthLeavesZeroVectorsAlone) {
  const APoint3D zero = V(0, 0, 0);
  for (void (APoint3D::*scale)() : {&APoint3D::Unified, &APoint3D::FUnified, &APoint3D::FUnifiedL24}) {
    APoint3D r = zero;
    (r.*scale)();
    EXPECT_EQ(r, zero);
  }
  FPoint3D f{0, 0, 0};
  f.Unified();
  EXPECT_EQ(f, (FPoint3D{0, 0, 0}));
  // Tiny components whose squares underflow have no length either.
  FPoint3D tiny{1e-30f, 0, 0};
  // 1e-30 squared is 1e-60, below what a float can hold, so the computed length is 0 though the
  // vector is not.
  tiny.Unified();
  EXPECT_EQ(tiny, (FPoint3D{1e-30f, 0, 0}));
}

// The fixed rows fit a reciprocal of 65535 / length cut to an integer: length 5 gives 13107, hence
// 39321 and 52428, and length 200 gives 327, hence 65400. The float rows truncate only the final
// value: 0.6 * 65536 = 39321.6 becomes 39321. The L24 variant scales to 1 << 24 in place of 1 <<
// 16.
TEST(APoint3DTest, ScalingToLengthRoundsAsStated) {
  struct Case {
    const char* what;
    void (APoint3D::*scale)();
    APoint3D in;
    APoint3D out;
  };
  const Case cases[] = {
      {"Unified (3, 4, 0)", &APoint3D::Unified, V(3, 4, 0), {39321, 52428, 0}},
      {"Unified (0, 0, 1)", &APoint3D::Unified, V(0, 0, 1), {0, 0, 65535}},
      {"Unified (0, -2, 0)", &APoint3D::Unified, V(0, -2, 0), {0, -65534, 0}},
      {"FUnified (3, 4, 0)", &APoint3D::FUnified, V(3, 4, 0), {39321, 52428, 0}},
      {"FUnified (0, 0, 1)", &APoint3D::FUnified, V(0, 0, 1), {0, 0, kOne}},
      {"FUnifiedL24 (3, 4, 0)", &APoint3D::FUnifiedL24, V(3, 4, 0), {10066329, 13421772, 0}},
      {"FUnifiedL24 (0, 0, -1)", &APoint3D::FUnifiedL24, V(0, 0, -1), {0, 0, -(1 << 24)}},
      // Longer than the 32-bit sum of squares serves: taken wide.
      {"Unified (200, 0, 0)", &APoint3D::Unified, V(200, 0, 0), {65400, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HookCounter hooks;
    APoint3D r = c.in;
    (r.*c.scale)();
    EXPECT_EQ(r, c.out);
    // Even the long vector must get through without the debug hook firing.
    EXPECT_EQ(hooks.Count(), 0);
  }
}

TEST(APoint3DTest, DotProductsAndMagnitudes) {
  const APoint3D a{1, 0, 0}, b{-1, 0, 0};
  // The raw product -1 shifted down by 16 bits rounds toward minus infinity, so it stays -1 and
  // does not become 0.
  EXPECT_EQ(a.Dot(&b).raw, -1);
  const APoint3D c{AVar(1.5f).raw, 0, 0}, d{AVar(-0.5f).raw, 0, 0};
  EXPECT_EQ(c.Dot(&d).raw, AVar(-0.75f).raw);
  EXPECT_EQ(c.FDot(&d), -0.75f);
  const APoint3D e = V(3, 4, 0);
  EXPECT_EQ(e.Magnitude().raw, 327680);
  EXPECT_EQ(e.FMagnitude(), 5.0f);
  const APoint3D f = V(4, -5, 6);
  EXPECT_EQ(V(1, 2, 3).Dot(&f).raw, AVar(12).raw);
}

// 200 squared is 40000, already past the 16.16 limit of just under 32768, although the length
// itself fits. For the last vector the length, about 51961, does not fit either.
TEST(APoint3DTest, MagnitudeOfLongVectors) {
  // The sum of squares no longer fits 32 bits; it is taken wide.
  EXPECT_EQ(V(200, 0, 0).Magnitude().raw, AVar(200).raw);
  EXPECT_EQ(V(0, -1000, 0).Magnitude().raw, AVar(1000).raw);
  // Beyond the 16.16 range the magnitude saturates.
  EXPECT_EQ(V(30000, 30000, 30000).Magnitude().raw, std::numeric_limits<int32_t>::max());
}

// The cosine of 45 degrees is 46340.95 raw and is cut to 46340. A zero vector on either side
// yields 0, which avoids dividing by a zero length.
TEST(APoint3DTest, CosAngle) {
  const APoint3D x = V(1, 0, 0), diagonal = V(1, 1, 0), y = V(0, 2, 0), zero = V(0, 0, 0);
  EXPECT_EQ(x.CosAngle(&x).raw, kOne);
  EXPECT_EQ(x.CosAngle(&diagonal).raw, 46340);
  EXPECT_EQ(x.CosAngle(&y).raw, 0);
  EXPECT_EQ(x.CosAngle(&zero).raw, 0);
  EXPECT_EQ(zero.CosAngle(&zero).raw, 0);
}

TEST(APoint3DTest, ScaleByRawFactor) {
  APoint3D r{kOne, -5, 3 * kOne};
  // The long operand is a raw factor, so 32768 means one half. The middle value, -2.5, rounds down
  // to -3.
  r *= 32768L;
  EXPECT_EQ(r, (APoint3D{32768, -3, 98304}));
}

// Expected values follow v - 2 (v . n) n. In the oblique case v . n is -1, so 2 is added to z and
// (1, 0, -1) becomes (1, 0, 1). Fixed and float variants must agree exactly on these inputs.
TEST(APoint3DTest, Reflection) {
  struct Case {
    const char* what;
    APoint3D n;
    APoint3D v;
    APoint3D out;
  };
  const Case cases[] = {
      {"straight back", V(0, 0, 1), V(0, 0, -1), V(0, 0, 1)},
      {"oblique", V(0, 0, 1), V(1, 0, -1), V(1, 0, 1)},
      {"about x", V(1, 0, 0), V(-2, 3, 0), V(2, 3, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    APoint3D n = c.n, v = c.v, r;
    r.ClacReflectionVector(n, v);
    EXPECT_EQ(r, c.out);
    r.FClacReflectionVector(n, v);
    EXPECT_EQ(r, c.out);
  }
  // The overload without a ray gives the same result for a normal and its opposite, since n enters
  // the formula twice and its sign cancels. The values match an incoming ray of (0, 0, 1).
  APoint3D down = V(0, 0, -1), r;
  r.ClacReflectionVector(down);
  EXPECT_EQ(r, V(0, 0, -1));
  r.FClacReflectionVector(down);
  EXPECT_EQ(r, V(0, 0, -1));
  APoint3D up = V(0, 0, 1);
  r.ClacReflectionVector(up);
  EXPECT_EQ(r, V(0, 0, -1));
  r.FClacReflectionVector(up);
  EXPECT_EQ(r, V(0, 0, -1));
  // The receiver may be one of the arguments.
  APoint3D n = V(0, 0, 1), v = V(1, 0, -1);
  v.ClacReflectionVector(n, v);
  EXPECT_EQ(v, V(1, 0, 1));
}

// Angles are fractions of a turn in raw 16.16, so 16384 is a quarter turn. The direction -z is the
// zero position: a normal along +x shows up in the y angle, and one along -y in the x angle.
TEST(APoint3DTest, AnglesOfANormal) {
  struct Case {
    APoint3D n;
    APoint3D angles;
  };
  const Case cases[] = {
      {V(0, 0, -1), {0, 0, 0}},
      {V(1, 0, 0), {0, 16384, 0}},
      {V(0, -1, 0), {16384, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.n.x << " " << c.n.y << " " << c.n.z);
    APoint3D r = V(7, 7, 7);
    r.HAngleFromNormal(c.n);
    EXPECT_EQ(r, c.angles);
  }
}

TEST(APoint3DTest, PlaceholdersChangeNothingOrSetMinusZ) {
  const APoint3D start = V(1, 2, 3);
  APoint3D r = start;
  // The count runs on from construction, so 0 and then 1 ties the single hook call to RotateXY.
  HookCounter hooks;
  r.OrientationFromNormal(V(0, 1, 0));
  r.OrientationFromNormal(V(0, 1, 0), 7);
  r.RotateX(AVar(1));
  r.RotateY(AVar(1));
  r.RotateZ(AVar(1));
  EXPECT_EQ(r, start);
  EXPECT_EQ(hooks.Count(), 0);
  r.RotateXY(AVar(1), AVar(2), true);
  EXPECT_EQ(r, start);
  EXPECT_EQ(hooks.Count(), 1);
  r.NormalFromHAngle(V(5, 5, 5));
  EXPECT_EQ(r, V(0, 0, -1));
  r = start;
  r.NormalFromOrientation(V(5, 5, 5));
  EXPECT_EQ(r, V(0, 0, -1));
}

// The values fit a vector with x = b / a and z = -1, scaled to length 1: (2, 1, 0) gives (0.5, 0,
// -1), which is (1, 0, -2) / sqrt(5). A negative a flips only x, and a zero a gives the zero
// vector.
TEST(APoint3DTest, NormalFromThreeNumbers) {
  struct Case {
    float a, b, c;
    FPoint3D out;
  };
  const float r5 = 1.0f / std::sqrt(5.0f);
  const Case cases[] = {
      {1, 0, 0, {0, 0, -1}},
      {0, 3, 4, {0, 0, 0}},
      {2, 1, 0, {r5, 0, -2 * r5}},
      {-2, 1, 0, {-r5, 0, -2 * r5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << " " << c.b << " " << c.c);
    FPoint3D f;
    f.Normal(c.a, c.b, c.c);
    ExpectNear(f, c.out);
    APoint3D r;
    r.Normal(c.a, c.b, c.c);
    // The fixed overload must equal the float result converted component by component, so no
    // tolerance is needed.
    EXPECT_EQ(r, (APoint3D{AVar(f.x).raw, AVar(f.y).raw, AVar(f.z).raw}));
  }
  FPoint3D one;
  one.NormalOne(0, 0);
  EXPECT_EQ(one, (FPoint3D{0, 0, -1}));
  one.NormalOne(1, 0);
  const float h = 1.0f / std::sqrt(2.0f);
  ExpectNear(one, {h, 0, -h});
}

// Each 32-bit component is reversed on its own, so the order of x, y and z stays. A value of -1
// has equal bytes and cannot change.
TEST(APoint3DTest, EndianSwap) {
  APoint3D r{1, 0x01020304, -1};
  r.EndianSwap();
  EXPECT_EQ(r, (APoint3D{0x01000000, 0x04030201, -1}));

  unsigned char buffer[31];
  for (int i = 0; i < 31; ++i) buffer[i] = static_cast<unsigned char>(i);
  // One byte in, so the records are not aligned; 30 bytes hold two records.
  APoint3D_EndianSwapBuffer(buffer + 1, 30);
  // Two records of 12 bytes cover buffer bytes 1 to 24. Byte 0 lies before the start and bytes 25
  // to 30 are an incomplete record, so they keep their values.
  const unsigned char expected[31] = {0,  4,  3,  2,  1,  8,  7,  6,  5,  12, 11, 10, 9,  16, 15, 14,
                                      13, 20, 19, 18, 17, 24, 23, 22, 21, 25, 26, 27, 28, 29, 30};
  EXPECT_EQ(std::memcmp(buffer, expected, 31), 0);
  // A negative size, a size below one record and a null buffer must all do nothing.
  APoint3D_EndianSwapBuffer(buffer + 1, -12);
  APoint3D_EndianSwapBuffer(buffer + 1, 11);
  APoint3D_EndianSwapBuffer(nullptr, 12);
  EXPECT_EQ(std::memcmp(buffer, expected, 31), 0);
}

TEST(FPoint3DTest, ArithmeticAndUnitLength) {
  FPoint3D f{3, 4, 0};
  f.Unified();
  EXPECT_EQ(f, (FPoint3D{0.6f, 0.8f, 0}));
  f *= 5.0f;
  ExpectNear(f, {3, 4, 0});
  f -= FPoint3D{1, 1, 1};
  ExpectNear(f, {2, 3, -1});
}

// The ray argument points away from the surface, back to where the ray came from, so a ray equal
// to the normal leaves along -z.
TEST(FPoint3DTest, Refraction) {
  const FPoint3D up{0, 0, 1};
  FPoint3D r;
  r.ClacRefractionVector(up, up, 1.0f);
  EXPECT_EQ(r, (FPoint3D{0, 0, -1}));
  r.ClacRefractionVector(up, 1.0f);
  EXPECT_EQ(r, (FPoint3D{0, 0, -1}));
  // With equal indices an oblique ray goes straight through.
  r.ClacRefractionVector(up, FPoint3D{0.6f, 0, 0.8f}, 1.0f);
  ExpectNear(r, {-0.6f, 0, -0.8f});
  // Into a denser medium the ray bends toward the normal: sin 0.6 -> 0.4.
  r.ClacRefractionVector(up, FPoint3D{0.6f, 0, 0.8f}, 1.5f);
  // The sine divides by the ratio, 0.6 / 1.5 = 0.4, and the other two checks require unit length
  // and a direction into the surface.
  EXPECT_NEAR(r.x, -0.4f, 1e-6f);
  EXPECT_NEAR(r.x * r.x + r.z * r.z, 1.0f, 1e-6f);
  EXPECT_LT(r.z, 0.0f);
}

// With ratio 0.5 the sine would be 0.8 / 0.5 = 1.6, which no angle has. The result is then the
// mirrored ray, with x reversed and z still on the side it came from.
TEST(FPoint3DTest, TotalInternalReflectionMirrorsTheRay) {
  const FPoint3D up{0, 0, 1};
  FPoint3D r;
  r.ClacRefractionVector(up, FPoint3D{0.8f, 0, 0.6f}, 0.5f);
  ExpectNear(r, {-0.8f, 0, 0.6f});
  // A zero ratio has no refracted ray either, and leaves no NaN behind.
  r.ClacRefractionVector(up, FPoint3D{0.8f, 0, 0.6f}, 0.0f);
  ExpectNear(r, {-0.8f, 0, 0.6f});
  r.ClacRefractionVector(up, 0.0f);
  ExpectNear(r, {0, 0, 1});
}

// CCW and CW are strict, so both are false for collinear or coplanar input and neither is simply
// the negation of the other. The 3D rows fit the sign of (a x p) . b: in the positive row a x p is
// (0, 0, 1), and its product with b is 1.
TEST(FPoint3DTest, OrientationTests) {
  struct Case {
    const char* what;
    FPoint3D p, a, b;
    bool flat;
    bool ccw, cw;
  };
  const Case cases[] = {
      {"2D counter-clockwise", {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, true, true, false},
      {"2D clockwise", {0, 0, 0}, {0, 1, 0}, {1, 0, 0}, true, false, true},
      {"2D collinear", {0, 0, 0}, {1, 0, 0}, {2, 0, 0}, true, false, false},
      {"2D ignores z", {0, 0, 5}, {1, 0, -3}, {0, 1, 9}, true, true, false},
      {"3D positive", {0, 1, 0}, {1, 0, 0}, {0, 0, 1}, false, true, false},
      {"3D negative", {0, 1, 0}, {1, 0, 0}, {0, 0, -1}, false, false, true},
      {"3D coplanar", {0, 1, 0}, {1, 0, 0}, {1, 1, 0}, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.p.CCW(c.a, c.b, c.flat), c.ccw);
    EXPECT_EQ(c.p.CW(c.a, c.b, c.flat), c.cw);
  }
}

}  // namespace
