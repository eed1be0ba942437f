/// @file
/// 2D points: APoint in 16.16 fixed point, IPoint in whole units.
#pragma once

#include <cstdint>

#include "platform/QOBJExport.h"
#include "toolkit/geometry/Var.h"

class ARect;

/// A 2D point with 16.16 fixed-point coordinates.
class QOBJ_EXPORT APoint {
 public:
  /// The x coordinate.
  AVar x;
  /// The y coordinate.
  AVar y;

  /// Leaves both coordinates unset.
  APoint() = default;
  /// Whole units.
  APoint(int px, int py);
  /// Raw 16.16 values.
  APoint(long px, long py);
  /// 16.16 numbers.
  APoint(const AVar& px, const AVar& py) : x(px), y(py) {}

  /// True when both coordinates are equal, to the raw value.
  bool operator==(const APoint&) const = default;

  /// Direction seen from the origin, in turns, measured from +y toward +x:
  /// (0, 1) is 0, (1, 0) is 0.25, (0, -1) is 0.5; both compute it in single
  /// precision.
  ///@{
  AVar Angle();
  AVar FAngle();
  ///@}
  /// Length in real units, single precision.
  float FMagnitude() const;

  /// The raw size of the rectangle: x = right - left, y = bottom - top.
  APoint& operator=(const ARect& r);
  /// Clamps into the half-open rectangle: at most right - 1.0 and
  /// bottom - 1.0, and the lower bound wins when the two cross.
  void Pin(const ARect& bounds);
};

/// A 2D point in whole units.
struct QOBJ_EXPORT IPoint {
  /// The x coordinate.
  int32_t x;
  /// The y coordinate.
  int32_t y;

  /// True when both coordinates are equal.
  bool operator==(const IPoint&) const = default;
};
