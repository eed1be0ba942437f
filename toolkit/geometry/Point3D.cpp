/*
 * Computes products, normals, reflections, refractions and angles of 3D vectors in two number
 * systems. Fixed-point paths multiply with FixMul and wrap on overflow, while float paths scale
 * raw components to real units, compute there and store the result truncated. Helpers in the
 * unnamed namespace return values, and most members just assign such a value to the receiver. A
 * braced or returned result is complete before the assignment, so an operand may be the receiver
 * itself; refraction, which builds its result in stages, copies its inputs first.
 */
#include "toolkit/geometry/Point3D.h"

#include <cmath>

#include "platform/SystemHooks.h"
#include "platform/colour/Colour.h"
#include "platform/colour/Colour_internal.h"
#include "toolkit/geometry/Fixed_internal.h"
#include "toolkit/geometry/Point.h"

using namespace qobj::fixed;

namespace {

// Stands in for v in the refraction form that takes no direction.
constexpr FPoint3D kFloatUnitZ{0.0f, 0.0f, 1.0f};

FPoint3D ScaledOf(const APoint3D& p) { return {Scaled(p.x), Scaled(p.y), Scaled(p.z)}; }
APoint3D StoredOf(const FPoint3D& f) { return {Stored(f.x), Stored(f.y), Stored(f.z)}; }

APoint3D Difference(const APoint3D& a, const APoint3D& b) {
  return {Sub(a.x, b.x), Sub(a.y, b.y), Sub(a.z, b.z)};
}
FPoint3D Difference(const FPoint3D& a, const FPoint3D& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
FPoint3D Sum(const FPoint3D& a, const FPoint3D& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }

// Each product is rounded toward minus infinity before the subtraction, and both steps wrap, so
// the operands must be short enough for their products to fit 16.16.
APoint3D FixedCross(const APoint3D& a, const APoint3D& b) {
  return {Sub(FixMul(a.y, b.z), FixMul(a.z, b.y)), Sub(FixMul(a.z, b.x), FixMul(a.x, b.z)),
          Sub(FixMul(a.x, b.y), FixMul(a.y, b.x))};
}
FPoint3D FloatCross(const FPoint3D& a, const FPoint3D& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Each component times 1 / length; false, with v unchanged, when the
// length is 0.
bool ScaleToUnit(FPoint3D& v) {
  const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  // Leaves v alone rather than dividing by zero; each caller decides what a zero length means.
  if (length == 0.0f) return false;
  const float k = 1.0f / length;
  v = {v.x * k, v.y * k, v.z * k};
  return true;
}
// Writes explicit zeros because a length of 0 does not prove zero components: the squares of very
// small floats can underflow.
FPoint3D UnitOrZero(FPoint3D v) {
  if (!ScaleToUnit(v)) return {0.0f, 0.0f, 0.0f};
  return v;
}

// Quadrilateral normal e1 x e2 + e2 x e3 of float points.
FPoint3D QuadNormal(const FPoint3D& p1, const FPoint3D& p2, const FPoint3D& p3, const FPoint3D& p4) {
  // The middle edge belongs to both triangles, so it is computed once and used in both cross
  // products.
  const FPoint3D e2 = Difference(p3, p2);
  return Sum(FloatCross(Difference(p2, p1), e2), FloatCross(e2, Difference(p4, p3)));
}

// The sum of squares taken wide, so vectors too long for 32 bits still get
// their length; the caller saturates where a 16.16 value is needed.
int64_t WideMagnitude(const APoint3D& p) {
  // Each square loses its low 16 bits separately, so a raw component below 256 in size adds
  // nothing: 255 * 255 >> 16 is 0, while 256 * 256 >> 16 is 1. A vector made only of such
  // components measures 0.
  const int64_t squares = ((int64_t(p.x) * p.x) >> 16) + ((int64_t(p.y) * p.y) >> 16) +
                          ((int64_t(p.z) * p.z) >> 16);
  const float length = std::sqrt(float(squares) * kFromRaw);
  return int64_t(length * kToRaw);
}

// Flat mode takes the cross product of a - p and b - p, positive for p = (0, 0), a = (1, 0), b =
// (0, 1). The other mode treats all three as vectors from the origin and returns their triple
// product, so moving the points together can change its sign.
float Orientation(const FPoint3D& p, const FPoint3D& a, const FPoint3D& b, bool flat) {
  if (flat) return (a.x - p.x) * (b.y - p.y) - (b.x - p.x) * (a.y - p.y);
  return (a.y * p.z - p.y * a.z) * b.x + (p.x * a.z - a.x * p.z) * b.y + (p.y * a.x - p.x * a.y) * b.z;
}

}  // namespace

APoint3D& APoint3D::operator*=(long k) {
  const int32_t f = Raw(k);
  *this = {FixMul(x, f), FixMul(y, f), FixMul(z, f)};
  return *this;
}

AVar APoint3D::Dot(const APoint3D* o) const {
  return AVar::FromRaw(Add(Add(FixMul(x, o->x), FixMul(y, o->y)), FixMul(z, o->z)));
}

float APoint3D::FDot(const APoint3D* o) const {
  const FPoint3D a = ScaledOf(*this);
  const FPoint3D b = ScaledOf(*o);
  return a.x * b.x + a.y * b.y + a.z * b.z;
}

AVar APoint3D::Magnitude() const {
  // Compared while still 64 bits wide; narrowing first would wrap a long vector to a wrong or
  // negative length.
  const int64_t m = WideMagnitude(*this);
  return AVar::FromRaw(m > INT32_MAX ? INT32_MAX : int32_t(m));
}

float APoint3D::FMagnitude() const {
  const FPoint3D f = ScaledOf(*this);
  return std::sqrt(f.x * f.x + f.y * f.y + f.z * f.z);
}

AVar APoint3D::CosAngle(const APoint3D* o) const {
  // The lengths are float but the dot product below is fixed and wraps, so the vectors must be
  // short enough for it to stay within 16.16 range.
  const float lengths = FMagnitude() * o->FMagnitude();
  if (lengths == 0.0f) return AVar::FromRaw(0);
  return AVar::FromRaw(Stored(Scaled(Dot(o).raw) / lengths));
}

void APoint3D::EndianSwap() { SwapWords(this, 3); }

void APoint3D_EndianSwapBuffer(void* buffer, int byteCount) {
  if (buffer == nullptr || byteCount < 0) return;
  // Dividing before multiplying drops a partial record at the end: 30 bytes hold 2 records, so 6
  // words are swapped and the last 6 bytes stay as they were.
  SwapWords(buffer, size_t(byteCount) / sizeof(APoint3D) * 3);
}

void APoint3D::Cross(const APoint3D* a, const APoint3D* b) { *this = FixedCross(*a, *b); }

void APoint3D::FCross(const APoint3D* a, const APoint3D* b) {
  *this = StoredOf(FloatCross(ScaledOf(*a), ScaledOf(*b)));
}

void APoint3D::FNormal_Ununified(const APoint3D& a, const APoint3D& b) { FCross(&a, &b); }

void APoint3D::FNormal(const APoint3D& a, const APoint3D& b) {
  *this = StoredOf(UnitOrZero(FloatCross(ScaledOf(a), ScaledOf(b))));
}

// Stays in fixed point throughout, so the result inherits Unified's slightly short length and its
// treatment of tiny vectors.
void APoint3D::Normal(const APoint3D& a, const APoint3D& b) {
  *this = FixedCross(a, b);
  Unified();
}

void APoint3D::Normal(const APoint3D* p1, const APoint3D* p2, const APoint3D* p3) {
  Normal_Ununified(p1, p2, p3);
  Unified();
}

void APoint3D::Normal_Ununified(const APoint3D* p1, const APoint3D* p2, const APoint3D* p3) {
  *this = FixedCross(Difference(*p2, *p1), Difference(*p3, *p2));
}

void APoint3D::FNormal(const APoint3D* p1, const APoint3D* p2, const APoint3D* p3) {
  // Subtracting raw values first keeps small edges exact far from the origin. A float holds 24
  // significant bits, so from 256 units (raw 2^24) upward, converting the points first could lose
  // their lowest bits.
  const FPoint3D e1 = ScaledOf(Difference(*p2, *p1));
  const FPoint3D e2 = ScaledOf(Difference(*p3, *p2));
  *this = StoredOf(UnitOrZero(FloatCross(e1, e2)));
}

void APoint3D::FNormal_Ununified(const APoint3D* p1, const APoint3D* p2, const APoint3D* p3) {
  const FPoint3D e1 = ScaledOf(Difference(*p2, *p1));
  const FPoint3D e2 = ScaledOf(Difference(*p3, *p2));
  *this = StoredOf(FloatCross(e1, e2));
}

void APoint3D::FNormal(const APoint3D* p1, const APoint3D* p2, const APoint3D* p3, const APoint3D* p4) {
  // Edges are raw differences before any conversion.
  const FPoint3D e1 = ScaledOf(Difference(*p2, *p1));
  const FPoint3D e2 = ScaledOf(Difference(*p3, *p2));
  const FPoint3D e3 = ScaledOf(Difference(*p4, *p3));
  *this = StoredOf(UnitOrZero(Sum(FloatCross(e1, e2), FloatCross(e2, e3))));
}

void APoint3D::Normal(const FPoint3D* p1, const FPoint3D* p2, const FPoint3D* p3, const FPoint3D* p4) {
  *this = StoredOf(UnitOrZero(QuadNormal(*p1, *p2, *p3, *p4)));
}

void APoint3D::Normal(float a, float b, float c) {
  FPoint3D f;
  f.Normal(a, b, c);
  *this = StoredOf(f);
}

void APoint3D::Unified() {
  const int64_t m = WideMagnitude(*this);
  // Also taken when every raw component is below 256 in size, since WideMagnitude gives 0 there;
  // such a vector stays short instead of becoming unit length.
  if (m == 0) return;
  // The reciprocal as a 16.16 value, with m + 1 for m; kept wide, since for
  // the smallest magnitudes it no longer fits 32 bits.
  const int64_t f = int64_t(4294967296.0f / float(m + 1));
  // For (0, 0, 65536), m is 65536 and f is 2^32 / 65537, truncated to 65535, so z becomes 65536 *
  // 65535 >> 16 = 65535. The product needs 64 bits before the shift.
  auto scale = [f](int32_t c) { return Wrap((int64_t(c) * f) >> 16); };
  *this = {scale(x), scale(y), scale(z)};
}

void APoint3D::FUnified() {
  FPoint3D f = ScaledOf(*this);
  // Nothing is stored for a zero length, so the original raw components survive.
  if (ScaleToUnit(f)) *this = StoredOf(f);
}

void APoint3D::FUnifiedL24() {
  const double dx = double(x) / 65536.0;
  const double dy = double(y) / 65536.0;
  const double dz = double(z) / 65536.0;
  const double q = dx * dx + dy * dy + dz * dz;
  if (q == 0.0) return;
  // A vector (0, 0, 1.0) gives q = 1 and k = 256, so z is stored as 256 * 65536 = 2^24.
  const double k = 256.0 / std::sqrt(q);
  auto store = [k](double c) {
    const double w = c * k;
    // No component exceeds the vector's length, so w stays within about 256 of zero. The negated
    // test would also signal for NaN, which fails both comparisons.
    if (!(w > -32767.0 && w < 32767.0)) Sys_BreakToDebugger();
    return Stored(w);
  };
  *this = {store(dx), store(dy), store(dz)};
}

// The formula needs n at unit length. Doubling wraps, so n . v must also stay within 16384 units
// of zero. With n = (0, 0, 1.0) and v = (1.0, 0, 1.0), d is 2.0 and the result is (1.0, 0, -1.0).
void APoint3D::ClacReflectionVector(APoint3D& n, APoint3D& v) {
  const int32_t d = Twice(n.Dot(&v).raw);
  *this = {Sub(v.x, FixMul(d, n.x)), Sub(v.y, FixMul(d, n.y)), Sub(v.z, FixMul(d, n.z))};
}

void APoint3D::ClacReflectionVector(APoint3D& n) {
  // With v = (0, 0, 1.0) the dot product is just n.z, and v adds only the kOne in the last
  // component.
  const int32_t d = Twice(n.z);
  *this = {Neg(FixMul(d, n.x)), Neg(FixMul(d, n.y)), Sub(kOne, FixMul(d, n.z))};
}

void APoint3D::FClacReflectionVector(APoint3D& n, APoint3D& v) {
  const float twiceDot = 2.0f * n.FDot(&v);
  const FPoint3D fn = ScaledOf(n);
  const FPoint3D fv = ScaledOf(v);
  *this = StoredOf({fv.x - fn.x * twiceDot, fv.y - fn.y * twiceDot, fv.z - fn.z * twiceDot});
}

void APoint3D::FClacReflectionVector(APoint3D& n) {
  const float t = Scaled(Twice(n.z));
  const FPoint3D fn = ScaledOf(n);
  *this = StoredOf({-(fn.x * t), -(fn.y * t), 1.0f - t * fn.z});
}

// The turn is measured in the x-z plane from -z toward +x, and the tilt sets -y against the length
// left in that plane. So (0, 0, -1.0) gives two zero angles, (1.0, 0, 0) a turn of about 0.25, and
// (0, 1.0, 0) a tilt of about -0.25 with turn 0.
void APoint3D::HAngleFromNormal(const APoint3D& n) {
  // The casts to long select the raw constructor; int arguments would be read as whole units.
  APoint across(long(n.x), long(Neg(n.z)));
  const int32_t turn = across.FAngle().raw;
  APoint up(long(Neg(n.y)), long(Stored(across.FMagnitude())));
  *this = {up.FAngle().raw, turn, 0};
}

void APoint3D::NormalFromHAngle(const APoint3D&) { *this = {0, 0, -kOne}; }
void APoint3D::NormalFromOrientation(const APoint3D&) { *this = {0, 0, -kOne}; }
void APoint3D::OrientationFromNormal(const APoint3D&) {}
void APoint3D::OrientationFromNormal(const APoint3D&, unsigned long) {}
void APoint3D::RotateX(const AVar&) {}
void APoint3D::RotateY(const AVar&) {}
void APoint3D::RotateZ(const AVar&) {}
void APoint3D::RotateXY(const AVar&, const AVar&, bool) { Sys_BreakToDebugger(); }

FPoint3D& FPoint3D::operator*=(float k) {
  x *= k;
  y *= k;
  z *= k;
  return *this;
}

FPoint3D& FPoint3D::operator-=(const FPoint3D& o) {
  *this = Difference(*this, o);
  return *this;
}

void FPoint3D::Unified() { ScaleToUnit(*this); }

void FPoint3D::Normal(const FPoint3D& p1, const FPoint3D& p2, const FPoint3D& p3) {
  *this = FloatCross(Difference(p2, p1), Difference(p3, p2));
  Unified();
}

void FPoint3D::Normal(const APoint3D& p1, const APoint3D& p2, const APoint3D& p3) {
  *this = FloatCross(ScaledOf(Difference(p2, p1)), ScaledOf(Difference(p3, p2)));
  Unified();
}

// The vector is a times (b, c, -a), so z is never positive, and a = 0 gives zero whatever b and c
// are.
void FPoint3D::Normal(float a, float b, float c) { *this = UnitOrZero({a * b, a * c, -(a * a)}); }

void FPoint3D::NormalOne(float a, float b) {
  // The added 1 keeps the root at 1 or more, so no zero-length test is needed; a = b = 0 gives (0,
  // 0, -1).
  const float k = 1.0f / std::sqrt(a * a + b * b + 1.0f);
  *this = {a * k, b * k, -k};
}

void FPoint3D::ClacRefractionVector(const FPoint3D& n, const FPoint3D& v, float ratio) {
  // Copied because n or v may be the receiver, which is overwritten before the last use of both.
  const FPoint3D normal = n;
  const FPoint3D incoming = v;
  const float eta = 1.0f / ratio;
  const float c = normal.x * incoming.x + normal.y * incoming.y + normal.z * incoming.z;
  // This is the squared cosine of the refracted angle, and a negative value means no such angle
  // exists. With ratio 0.5, eta is 2, and c = 0.5 gives 1 - 4 * 0.75 = -2, the mirror case. With
  // ratio 1 and n = v, the factor below is 0 and the ray goes straight on along -v. The ratio must
  // not be zero.
  const float radicand = 1.0f - eta * eta * (1.0f - c * c);
  *this = normal;
  if (radicand >= 0.0f) {
    *this *= eta * c - std::sqrt(radicand);
    FPoint3D bent = incoming;
    bent *= eta;
    *this -= bent;
  } else {
    // No refracted ray: all of it is reflected.
    *this *= 2.0f * c;
    *this -= incoming;
  }
  Unified();
}

void FPoint3D::ClacRefractionVector(const FPoint3D& n, float ratio) { ClacRefractionVector(n, kFloatUnitZ, ratio); }

bool FPoint3D::CCW(const FPoint3D& a, const FPoint3D& b, bool flat) const {
  return Orientation(*this, a, b, flat) > 0.0f;
}

bool FPoint3D::CW(const FPoint3D& a, const FPoint3D& b, bool flat) const {
  return Orientation(*this, a, b, flat) < 0.0f;
}

// Colour: the platform's conversion and packing, on a vector's x, y, z.
void FPoint3D::HSL2RGB(FPoint3D& rgb) const { HSL_to_RGB(x, y, z, rgb.x, rgb.y, rgb.z); }

uint32_t FPoint3D::ToRGB() const { return qobj::colour::PackRGB(x, y, z); }
