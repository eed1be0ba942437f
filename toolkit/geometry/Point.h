/// @file
/// 2D points: APoint in 16.16 fixed point, IPoint in whole units.
#pragma once

#include <cstdint>

#include "platform/QOBJExport.h"
#include "toolkit/geometry/Var.h"

class ARect;

class QOBJ_EXPORT APoint {
 public:
  AVar x;
  AVar y;

  /// Leaves both coordinates unset.
  APoint() = default;
  /// Whole units.
  APoint(int px, int py);
  /// Raw 16.16 values.
  APoint(long px, long py);
  APoint(const AVar& px, const AVar& py) : x(px), y(py) {}

  bool operator==(const APoint&) const = default;

  /// Direction seen from the origin, in turns, measured from +y toward +x:
  /// (0, 1) is 0, (1, 0) is 0.25, (0, -1) is 0.5.
  AVar Angle();
  AVar FAngle();
  /// Length in real units, single precision.
  float FMagnitude() const;

  /// The raw size of the rectangle: x = right - left, y = bottom - top.
  APoint& operator=(const ARect& r);
  /// Clamps into the half-open rectangle: at most right - 1.0 and
  /// bottom - 1.0, and the lower bound wins when the two cross.
  void Pin(const ARect& bounds);
};

struct QOBJ_EXPORT IPoint {
  int32_t x;
  int32_t y;

  bool operator==(const IPoint&) const = default;
};
