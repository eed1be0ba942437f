/// @file
/// 3D vectors: APoint3D with 16.16 fixed-point components and FPoint3D with
/// single-precision components. Operations whose names begin with F work in
/// float on the components scaled by 2^-16 and store their results back
/// truncated toward zero; the others stay in fixed point. Unless a result is
/// returned, an operation writes it into the receiver.
#pragma once

#include <cstdint>

#include "platform/QOBJExport.h"
#include "toolkit/geometry/Var.h"

struct FPoint3D;

/// A 3D vector with 16.16 fixed-point components. No constructor: default
/// construction leaves the components unset, and brace initialisation takes
/// raw values, e.g. APoint3D{65536, 0, 0} is 1.0 on x.
struct QOBJ_EXPORT APoint3D {
  /// The x component, raw 16.16.
  int32_t x;
  /// The y component, raw 16.16.
  int32_t y;
  /// The z component, raw 16.16.
  int32_t z;

  /// True when the three raw components are equal.
  bool operator==(const APoint3D&) const = default;

  /// Each component fixed-times the raw 16.16 factor k.
  APoint3D& operator*=(long k);

  /// Fixed dot product, each product rounded on its own.
  AVar Dot(const APoint3D* o) const;
  /// Dot product in real units.
  float FDot(const APoint3D* o) const;
  /// Meant for vectors shorter than about 181 units; longer ones are summed
  /// wide and saturate at the largest 16.16 value.
  AVar Magnitude() const;
  /// The length in real units, in single precision.
  float FMagnitude() const;
  /// Cosine of the angle between the two; 0 when either has zero length.
  AVar CosAngle(const APoint3D* o) const;
  /// Reverses the byte order of each component.
  void EndianSwap();

  /// Cross products and normals. Triangles use (p2 - p1) x (p3 - p2);
  /// quadrilaterals add (p3 - p2) x (p4 - p3) to that. The F forms compute in
  /// single precision, the others in fixed point; the _Ununified forms keep the
  /// product's length, the others scale it as Unified (FUnified) does.
  ///@{
  void Cross(const APoint3D* a, const APoint3D* b);
  void FCross(const APoint3D* a, const APoint3D* b);
  void FNormal_Ununified(const APoint3D& a, const APoint3D& b);
  void FNormal(const APoint3D& a, const APoint3D& b);
  void Normal(const APoint3D& a, const APoint3D& b);
  void Normal(const APoint3D* p1, const APoint3D* p2, const APoint3D* p3);
  void Normal_Ununified(const APoint3D* p1, const APoint3D* p2, const APoint3D* p3);
  void FNormal(const APoint3D* p1, const APoint3D* p2, const APoint3D* p3);
  void FNormal_Ununified(const APoint3D* p1, const APoint3D* p2, const APoint3D* p3);
  void FNormal(const APoint3D* p1, const APoint3D* p2, const APoint3D* p3, const APoint3D* p4);
  void Normal(const FPoint3D* p1, const FPoint3D* p2, const FPoint3D* p3, const FPoint3D* p4);
  ///@}
  /// Unit vector along (a b, a c, -a^2); zero when that has zero length.
  void Normal(float a, float b, float c);

  /// Fixed scaling to slightly below unit length: (0, 0, 1.0) gives
  /// (0, 0, raw 65535). A zero vector is left unchanged.
  void Unified();
  /// Scaling to unit length in single precision, truncated back to 16.16; a
  /// zero vector is left unchanged.
  void FUnified();
  /// Scaling to length 256.0 (raw 2^24), in double precision.
  void FUnifiedL24();

  /// Becomes the reflection of v about n, v - 2 (n . v) n, in fixed point or (F)
  /// single precision; the one-argument forms reflect (0, 0, 1.0).
  ///@{
  void ClacReflectionVector(APoint3D& n, APoint3D& v);
  void ClacReflectionVector(APoint3D& n);
  void FClacReflectionVector(APoint3D& n, APoint3D& v);
  void FClacReflectionVector(APoint3D& n);

  ///@}
  /// x and y become the two angles of the normal n, in turns; z becomes 0.
  void HAngleFromNormal(const APoint3D& n);
  /// Both become (0, 0, -1.0) whatever the argument.
  ///@{
  void NormalFromHAngle(const APoint3D& angles);
  void NormalFromOrientation(const APoint3D& orientation);
  ///@}
  /// These do nothing.
  ///@{
  void OrientationFromNormal(const APoint3D& n);
  void OrientationFromNormal(const APoint3D& n, unsigned long flags);
  void RotateX(const AVar& angle);
  void RotateY(const AVar& angle);
  void RotateZ(const AVar& angle);
  ///@}
  /// Signals the debug hook and does nothing else.
  void RotateXY(const AVar& ax, const AVar& ay, bool flag);
};

static_assert(sizeof(APoint3D) == 12);

/// Byte-order reversal of every whole 12-byte record of the first byteCount
/// bytes; a negative count or a null buffer changes nothing.
QOBJ_EXPORT void APoint3D_EndianSwapBuffer(void* buffer, int byteCount);

/// A 3D vector with float components. No constructor: FPoint3D{x, y, z} in
  /// real units.
struct QOBJ_EXPORT FPoint3D {
  /// The x component.
  float x;
  /// The y component.
  float y;
  /// The z component.
  float z;

  /// True when the three components are equal.
  bool operator==(const FPoint3D&) const = default;

  /// Multiplies each component by k.
  FPoint3D& operator*=(float k);
  /// Subtracts o component by component.
  FPoint3D& operator-=(const FPoint3D& o);

  /// Scaling to unit length; a zero vector is left unchanged.
  void Unified();
  /// Triangle normal (p2 - p1) x (p3 - p2), unit length.
  void Normal(const FPoint3D& p1, const FPoint3D& p2, const FPoint3D& p3);
  /// The same normal of a triangle of fixed-point corners.
  void Normal(const APoint3D& p1, const APoint3D& p2, const APoint3D& p3);
  /// Unit vector along (a b, a c, -a^2); zero when that has zero length.
  void Normal(float a, float b, float c);
  /// Unit vector along (a, b, -1).
  void NormalOne(float a, float b);

  /// Refraction of the incoming direction -v at a surface with unit normal
  /// n, with the index ratio 1 / ratio (Snell's law); under total internal
  /// reflection the result is the mirror direction 2 (n . v) n - v.
  void ClacRefractionVector(const FPoint3D& n, const FPoint3D& v, float ratio);
  /// As above, for the incoming direction -(0, 0, 1).
  void ClacRefractionVector(const FPoint3D& n, float ratio);

  /// Orientation of the receiver p with a and b: in the plane (z ignored)
  /// when flat is true, else the sign of (a x p) . b. Collinear or coplanar
  /// points are neither.
  /// True when p, a and b turn counter-clockwise (see below).
  bool CCW(const FPoint3D& a, const FPoint3D& b, bool flat) const;
  /// True when p, a and b turn clockwise: orientation of the receiver p with a
  /// and b in the plane (z ignored) when flat is true, else the sign of
  /// (a x p) . b. Collinear or coplanar points are neither.
  bool CW(const FPoint3D& a, const FPoint3D& b, bool flat) const;

  /// Colour: this vector as hue, saturation, lightness into rgb as red,
  /// green, blue.
  void HSL2RGB(FPoint3D& rgb) const;
  /// 0x00RRGGBB, each channel round(c * 255) without clamping.
  uint32_t ToRGB() const;
};

static_assert(sizeof(FPoint3D) == 12);
