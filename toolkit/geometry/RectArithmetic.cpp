// The overload families of ARect. Each member names its operation and how
// its operands reach the edges; what an operand does to an edge is the Op's.
#include "toolkit/geometry/Fixed_internal.h"
#include "toolkit/geometry/Point3D.h"
#include "toolkit/geometry/Rect.h"

using namespace qobj::fixed;

namespace {

// Every member below ends up here. T is deduced from all four operands together, so they must
// share one type, and that type reaches Op::On unconverted. This keeps an int (whole units) apart
// from a long (raw 16.16). The returned reference is r itself, which lets the operators chain.
template <class Op, class T>
ARect& Edges(ARect& r, const T& l, const T& t, const T& rt, const T& b) {
  // The copy is needed because the references may point at edges of r. With left 2 and top 5,
  // subtracting r.left from all edges must give 0 and 3; without the copy, top would subtract the
  // new left, 0, and stay 5.
  const T operands[4] = {l, t, rt, b};
  // Each edge is worked out alone and nothing puts them back in order afterwards, so scaling by a
  // negative number swaps near and far: 1..3 times -1 becomes -1..-3.
  r.left.raw = Op::On(r.left.raw, operands[0]);
  r.top.raw = Op::On(r.top.raw, operands[1]);
  r.right.raw = Op::On(r.right.raw, operands[2]);
  r.bottom.raw = Op::On(r.bottom.raw, operands[3]);
  return r;
}
// Passes the same reference four times, so it depends on the copy in Edges when d is one of r's
// own edges.
template <class Op, class T>
ARect& All(ARect& r, const T& d) { return Edges<Op>(r, d, d, d, d); }
// Near and far edges of an axis share an operand, so adding or subtracting moves the rectangle and
// keeps its size.
template <class Op, class T>
ARect& Axes(ARect& r, const T& h, const T& v) { return Edges<Op>(r, h, v, h, v); }
template <class Op>
ARect& Point(ARect& r, const APoint& p) { return Axes<Op>(r, p.x, p.y); }
// The 3D coordinates are raw 16.16 numbers. FromRaw keeps them so; a bare int would be taken as
// whole units. The third coordinate plays no part.
template <class Op>
ARect& Point(ARect& r, const APoint3D& p) { return Axes<Op>(r, AVar::FromRaw(p.x), AVar::FromRaw(p.y)); }
// o may be r itself, as in r += r, again thanks to the copy in Edges.
template <class Op>
ARect& EdgeByEdge(ARect& r, const ARect& o) { return Edges<Op>(r, o.left, o.top, o.right, o.bottom); }

}  // namespace

// One value goes to all four edges, so this shifts the rectangle by d along both axes rather than
// enlarging it.
ARect& ARect::operator+=(int d) { return All<AddOp>(*this, d); }
void ARect::Add(int h, int v) { Axes<AddOp>(*this, h, v); }
void ARect::Add(int l, int t, int r, int b) { Edges<AddOp>(*this, l, t, r, b); }
// A long is raw: adding 1L moves the edges by 1/65536 of a unit, where adding 1 moves them by a
// whole unit.
ARect& ARect::operator+=(long d) { return All<AddOp>(*this, d); }
void ARect::Add(long h, long v) { Axes<AddOp>(*this, h, v); }
void ARect::Add(long l, long t, long r, long b) { Edges<AddOp>(*this, l, t, r, b); }
ARect& ARect::operator+=(float d) { return All<AddOp>(*this, d); }
void ARect::Add(float h, float v) { Axes<AddOp>(*this, h, v); }
void ARect::Add(float l, float t, float r, float b) { Edges<AddOp>(*this, l, t, r, b); }
ARect& ARect::operator+=(const AVar& d) { return All<AddOp>(*this, d); }
void ARect::Add(const AVar& h, const AVar& v) { Axes<AddOp>(*this, h, v); }
void ARect::Add(const AVar& l, const AVar& t, const AVar& r, const AVar& b) { Edges<AddOp>(*this, l, t, r, b); }
ARect& ARect::operator+=(const APoint& p) { return Point<AddOp>(*this, p); }
// Adds matching edges; it does not form a union. 1..3 plus 10..20 gives 11..23.
ARect& ARect::operator+=(const ARect& o) { return EdgeByEdge<AddOp>(*this, o); }

ARect& ARect::operator-=(int d) { return All<SubOp>(*this, d); }
void ARect::Sub(int h, int v) { Axes<SubOp>(*this, h, v); }
// Subtracts on the far edges too, so four equal positive values move the rectangle. An inset by
// one unit is Sub(-1, -1, 1, 1).
void ARect::Sub(int l, int t, int r, int b) { Edges<SubOp>(*this, l, t, r, b); }
ARect& ARect::operator-=(long d) { return All<SubOp>(*this, d); }
void ARect::Sub(long h, long v) { Axes<SubOp>(*this, h, v); }
void ARect::Sub(long l, long t, long r, long b) { Edges<SubOp>(*this, l, t, r, b); }
ARect& ARect::operator-=(float d) { return All<SubOp>(*this, d); }
void ARect::Sub(float h, float v) { Axes<SubOp>(*this, h, v); }
void ARect::Sub(float l, float t, float r, float b) { Edges<SubOp>(*this, l, t, r, b); }
ARect& ARect::operator-=(const AVar& d) { return All<SubOp>(*this, d); }
void ARect::Sub(const AVar& h, const AVar& v) { Axes<SubOp>(*this, h, v); }
void ARect::Sub(const AVar& l, const AVar& t, const AVar& r, const AVar& b) { Edges<SubOp>(*this, l, t, r, b); }
ARect& ARect::operator-=(const APoint& p) { return Point<SubOp>(*this, p); }
ARect& ARect::operator-=(const ARect& o) { return EdgeByEdge<SubOp>(*this, o); }

// Scales about the origin, not about the rectangle's own corner, so the position changes with the
// size: 2..5 times 2 becomes 4..10.
ARect& ARect::operator*=(int d) { return All<MulOp>(*this, d); }
void ARect::Mul(int h, int v) { Axes<MulOp>(*this, h, v); }
void ARect::Mul(int l, int t, int r, int b) { Edges<MulOp>(*this, l, t, r, b); }
ARect& ARect::operator*=(long d) { return All<MulOp>(*this, d); }
void ARect::Mul(long h, long v) { Axes<MulOp>(*this, h, v); }
void ARect::Mul(long l, long t, long r, long b) { Edges<MulOp>(*this, l, t, r, b); }
ARect& ARect::operator*=(float d) { return All<MulOp>(*this, d); }
void ARect::Mul(float h, float v) { Axes<MulOp>(*this, h, v); }
void ARect::Mul(float l, float t, float r, float b) { Edges<MulOp>(*this, l, t, r, b); }
// ARect::ResizeToFit scales through this overload, which is why its rectangle moves as well as
// changing size.
ARect& ARect::operator*=(const AVar& d) { return All<MulOp>(*this, d); }
void ARect::Mul(const AVar& h, const AVar& v) { Axes<MulOp>(*this, h, v); }
void ARect::Mul(const AVar& l, const AVar& t, const AVar& r, const AVar& b) { Edges<MulOp>(*this, l, t, r, b); }
ARect& ARect::operator*=(const APoint& p) { return Point<MulOp>(*this, p); }
ARect& ARect::operator*=(const ARect& o) { return EdgeByEdge<MulOp>(*this, o); }

// Like scaling, this works about the origin. The edges are divided separately, so the new width is
// the difference of two quotients, each with its own rounding.
ARect& ARect::operator/=(int d) { return All<DivOp>(*this, d); }
void ARect::Div(int h, int v) { Axes<DivOp>(*this, h, v); }
void ARect::Div(int l, int t, int r, int b) { Edges<DivOp>(*this, l, t, r, b); }
ARect& ARect::operator/=(long d) { return All<DivOp>(*this, d); }
void ARect::Div(long h, long v) { Axes<DivOp>(*this, h, v); }
void ARect::Div(long l, long t, long r, long b) { Edges<DivOp>(*this, l, t, r, b); }
ARect& ARect::operator/=(float d) { return All<DivOp>(*this, d); }
void ARect::Div(float h, float v) { Axes<DivOp>(*this, h, v); }
void ARect::Div(float l, float t, float r, float b) { Edges<DivOp>(*this, l, t, r, b); }
ARect& ARect::operator/=(const AVar& d) { return All<DivOp>(*this, d); }
void ARect::Div(const AVar& h, const AVar& v) { Axes<DivOp>(*this, h, v); }
void ARect::Div(const AVar& l, const AVar& t, const AVar& r, const AVar& b) { Edges<DivOp>(*this, l, t, r, b); }
ARect& ARect::operator/=(const APoint& p) { return Point<DivOp>(*this, p); }
ARect& ARect::operator/=(const ARect& o) { return EdgeByEdge<DivOp>(*this, o); }

// The const operators change a local copy and leave this rectangle alone. The helper returns a
// reference to that local, and the by-value return type copies it before the local ends.
ARect ARect::operator+(const APoint3D& p) const { ARect r = *this; return Point<AddOp>(r, p); }
ARect ARect::operator+(const APoint& p) const { ARect r = *this; return Point<AddOp>(r, p); }
ARect ARect::operator+(const ARect& o) const { ARect r = *this; return EdgeByEdge<AddOp>(r, o); }
ARect ARect::operator+(const AVar& d) const { ARect r = *this; return All<AddOp>(r, d); }
ARect ARect::operator-(const APoint3D& p) const { ARect r = *this; return Point<SubOp>(r, p); }
ARect ARect::operator-(const APoint& p) const { ARect r = *this; return Point<SubOp>(r, p); }
ARect ARect::operator-(const ARect& o) const { ARect r = *this; return EdgeByEdge<SubOp>(r, o); }
ARect ARect::operator-(const AVar& d) const { ARect r = *this; return All<SubOp>(r, d); }
ARect ARect::operator*(const APoint& p) const { ARect r = *this; return Point<MulOp>(r, p); }
ARect ARect::operator*(const ARect& o) const { ARect r = *this; return EdgeByEdge<MulOp>(r, o); }
ARect ARect::operator*(const AVar& d) const { ARect r = *this; return All<MulOp>(r, d); }
// The binary forms take a scalar only as an AVar, so a plain number has to be wrapped by the
// caller, which also settles whether it is whole or raw.
ARect ARect::operator/(const AVar& d) const { ARect r = *this; return All<DivOp>(r, d); }
ARect ARect::operator/(const APoint& p) const { ARect r = *this; return Point<DivOp>(r, p); }
ARect ARect::operator/(const ARect& o) const { ARect r = *this; return EdgeByEdge<DivOp>(r, o); }
