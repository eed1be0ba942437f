/*
 * Measures a point's direction and length in single precision, while taking a rectangle's size and
 * clamping into one stay in 16.16 arithmetic.
 */
#include "toolkit/geometry/Point.h"

#include <cmath>

#include "toolkit/geometry/Fixed_internal.h"
#include "toolkit/geometry/Rect.h"

using namespace qobj::fixed;

namespace {
// 1 / (2 pi) in single precision.
constexpr float kTurnsPerRadian = 0.15915494f;
}  // namespace

APoint::APoint(int px, int py) : x(px), y(py) {}
APoint::APoint(long px, long py) : x(px), y(py) {}

AVar APoint::Angle() { return FAngle(); }

// atan2 gets x first, so the angle starts at +y and lies between -0.5 and 0.5 turns: (-1, 0) gives
// about -0.25, not 0.75, and the origin gives 0.
AVar APoint::FAngle() {
  const float radians = std::atan2(Scaled(x.raw), Scaled(y.raw));
  return AVar::FromRaw(Trunc(radians * kTurnsPerRadian * kToRaw));
}

float APoint::FMagnitude() const {
  const float fx = Scaled(x.raw);
  const float fy = Scaled(y.raw);
  return std::sqrt(fx * fx + fy * fy);
}

APoint& APoint::operator=(const ARect& r) {
  x = r.right - r.left;
  y = r.bottom - r.top;
  return *this;
}

void APoint::Pin(const ARect& bounds) {
  const AVar lastX = bounds.right - AVar(1);
  const AVar lastY = bounds.bottom - AVar(1);
  if (x < bounds.left) {
    x = bounds.left;
  } else if (x > lastX) {
    x = lastX;
  }
  if (y < bounds.top) {
    y = bounds.top;
  } else if (y > lastY) {
    y = lastY;
  }
}
