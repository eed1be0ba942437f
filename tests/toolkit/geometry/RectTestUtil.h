// Rectangles for tests: built from real numbers, printed in real numbers.
#pragma once

#include <ostream>

#include "toolkit/geometry/Rect.h"

inline ARect R(float l, float t, float r, float b) {
  ARect rect;
  rect.Set(l, t, r, b);
  return rect;
}

// The casts to long select the Set overload that stores raw 16.16 values unscaled.
inline ARect RawRect(int32_t l, int32_t t, int32_t r, int32_t b) {
  ARect rect;
  rect.Set(long(l), long(t), long(r), long(b));
  return rect;
}

// GoogleTest finds this through argument-dependent lookup, so it belongs in the namespace of
// ARect; PrintToString uses it as well.
inline void PrintTo(const ARect& r, std::ostream* os) {
  *os << "(" << r.left.raw / 65536.0 << ", " << r.top.raw / 65536.0 << ", " << r.right.raw / 65536.0 << ", "
      << r.bottom.raw / 65536.0 << ")";
}

inline void PrintTo(const AVar& v, std::ostream* os) { *os << v.raw / 65536.0 << " (raw " << v.raw << ")"; }
