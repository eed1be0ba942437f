// The arithmetic every geometry operation shares: conversions between raw
// 16.16 values and floats, the rounding of products and quotients, and the
// edge operations of the rectangle families by operand type. Everything
// wraps or saturates in a defined way, so no input is undefined behaviour.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

#include "toolkit/geometry/Var.h"

namespace qobj::fixed {

// 2^-16 and 2^16, both exact in single precision.
constexpr float kFromRaw = 1.0f / 65536.0f;
constexpr float kToRaw = 65536.0f;
constexpr int32_t kOne = 65536;

// Truncation toward zero into 32 bits. Values beyond the range saturate and
// NaN gives 0, where a plain conversion would be undefined.
template <class F>
inline int32_t Trunc(F f) {
  if (f != f) return 0;
  if (f >= F(2147483648.0)) return std::numeric_limits<int32_t>::max();
  if (f <= F(-2147483648.0)) return std::numeric_limits<int32_t>::min();
  return int32_t(f);
}

// A raw value in real units, single precision.
inline float Scaled(int32_t raw) { return float(raw) * kFromRaw; }
// A float result stored as a raw value: times 65536, truncated.
inline int32_t Stored(float f) { return Trunc(f * kToRaw); }
inline int32_t Stored(double d) { return Trunc(d * 65536.0); }

inline int32_t Wrap(int64_t v) { return int32_t(uint32_t(uint64_t(v))); }
inline int32_t Add(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }
inline int32_t Sub(int32_t a, int32_t b) { return int32_t(uint32_t(a) - uint32_t(b)); }
inline int32_t Neg(int32_t a) { return Sub(0, a); }
inline int32_t Twice(int32_t a) { return Add(a, a); }
// Shifts that stay defined for negative values and wrap like the hardware.
inline int32_t ShiftLeft(int32_t a, int n) { return int32_t(uint32_t(a) << n); }
inline int32_t ClearFraction(int32_t a) { return int32_t(uint32_t(a) & 0xFFFF0000u); }

// Fixed multiply: the exact product shifted right by 16 (toward minus
// infinity), low 32 bits kept.
inline int32_t FixMul(int32_t a, int32_t b) { return Wrap((int64_t(a) * b) >> 16); }
// Fixed divide in single precision; a zero divisor saturates (0 / 0 is 0).
inline int32_t FixDiv(int32_t a, int32_t b) { return Trunc(float(a) * kToRaw / float(b)); }
// Raw value times a whole number: the plain 32-bit product.
inline int32_t IntMul(int32_t a, int n) { return int32_t(uint32_t(a) * uint32_t(n)); }
// Raw value divided by a whole number, truncated toward zero. A zero
// divisor signals the debug hook and gives a back unchanged.
int32_t IntDiv(int32_t a, int n);
inline int32_t FloatMul(int32_t a, float f) { return Trunc(float(a) * f); }
inline int32_t FloatDiv(int32_t a, float f) { return Trunc(float(a) / f); }

// The raw value of an operand, by its type: the AVar constructors are the
// one definition of each conversion.
inline int32_t Raw(int n) { return AVar(n).raw; }
inline int32_t Raw(long r) { return AVar(r).raw; }
inline int32_t Raw(float f) { return AVar(f).raw; }
inline int32_t Raw(const AVar& v) { return v.raw; }

// What one operation does to one edge e with one operand d, by d's type.
struct AddOp {
  template <class T>
  static int32_t On(int32_t e, const T& d) { return Add(e, Raw(d)); }
};
struct SubOp {
  template <class T>
  static int32_t On(int32_t e, const T& d) { return Sub(e, Raw(d)); }
};
struct MulOp {
  static int32_t On(int32_t e, int d) { return IntMul(e, d); }
  static int32_t On(int32_t e, long d) { return FixMul(e, Raw(d)); }
  static int32_t On(int32_t e, float d) { return FloatMul(e, d); }
  static int32_t On(int32_t e, const AVar& d) { return FixMul(e, d.raw); }
};
struct DivOp {
  static int32_t On(int32_t e, int d) { return IntDiv(e, d); }
  static int32_t On(int32_t e, long d) { return FixDiv(e, Raw(d)); }
  static int32_t On(int32_t e, float d) { return FloatDiv(e, d); }
  static int32_t On(int32_t e, const AVar& d) { return FixDiv(e, d.raw); }
};

// Reverses the bytes of each of the first `words` 32-bit words at p, which
// need not be aligned.
void SwapWords(void* p, size_t words);

}  // namespace qobj::fixed
