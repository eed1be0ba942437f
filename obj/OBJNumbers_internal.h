// Locale-free number scanning with the C library's scanf rules in the C
// locale: %f / %lf take what scanf takes (sign, inf, infinity, nan,
// hexadecimal, incomplete exponents) and give the correctly rounded value,
// out-of-range values included; whatever locale the host process runs with.
#pragma once

#include <bit>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <istream>

namespace qobj::obj {

// isspace() of the C locale.
constexpr bool IsCSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
constexpr bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
constexpr char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? char(c + ('a' - 'A')) : c; }

inline const char* SkipCSpace(const char* p, const char* end) {
  while (p < end && IsCSpace(static_cast<unsigned char>(*p))) ++p;
  return p;
}

// The slow paths: any input, scanf's rules. Return the end of what scanf
// would consume, or null on a matching failure (out is then unchanged).
const char* ScanFloatSlow(const char* p, const char* end, float& out);
const char* ScanDoubleSlow(const char* p, const char* end, double& out);

// Appends the run of decimal digits at p to digits (digits * 10 + d per
// digit, wrapping past 19 digits) and returns its end.
inline const char* AppendDigits(const char* p, const char* end, uint64_t& digits) {
  uint64_t value = digits;
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  const size_t n = size_t(end - p);
  size_t i = 0;
  for (; i < n; ++i) {
    const uint32_t d = uint32_t(u[i]) - uint32_t('0');
    if (d > 9) break;
    value = value * 10 + d;
  }
  digits = value;
  return p + i;
}

// Plain [-]digits[.digits] of at most 19 digits, whose integer of digits is
// exact in a double (at most 2^53) and whose power of ten is too (at most
// 1e22): one division then rounds correctly (Clinger's fast path). A float
// is rounded from a double near enough to the true value.
// Null when the text is not of that kind. p is below end.
template <class T>
inline const char* ScanShortDecimal(const char* p, const char* end, T& out) {
  static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                       1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  const bool negative = *p == '-';
  p += negative;
  // Digits past the 19th may wrap the integer; such text is refused below.
  uint64_t digits = 0;
  const char* intStart = p;
  p = AppendDigits(p, end, digits);
  ptrdiff_t count = p - intStart, fraction = 0;
  if (p < end && *p == '.') {
    const char* fractionStart = ++p;
    p = AppendDigits(p, end, digits);
    fraction = p - fractionStart;
    count += fraction;
  }
  if (count == 0 || count > 19 || (p < end && !IsCSpace(static_cast<unsigned char>(*p)))) return nullptr;
  if (digits > (uint64_t(1) << 53) || fraction > 22) return nullptr;
  double value;
  if constexpr (sizeof(T) == sizeof(float)) {
    // A multiplication by the nearest double to 10^-fraction instead of the
    // slower division: the product is within 2 units in the last place of
    // the true value, so rounding it to float is exact unless a midpoint
    // between two floats lies that close. Every value here is a normal
    // float or 0, so its 29 bits below the float's precision tell.
    static constexpr double kInversePowers[] = {1e-0,  1e-1,  1e-2,  1e-3,  1e-4,  1e-5,  1e-6,  1e-7,
                                                1e-8,  1e-9,  1e-10, 1e-11, 1e-12, 1e-13, 1e-14, 1e-15,
                                                1e-16, 1e-17, 1e-18, 1e-19, 1e-20, 1e-21, 1e-22};
    value = double(digits) * kInversePowers[fraction];
    const uint64_t below = std::bit_cast<uint64_t>(value) & ((uint64_t(1) << 29) - 1);
    if (below - ((uint64_t(1) << 28) - 4) <= 8) return nullptr;
  } else {
    value = double(digits) / kPowers[fraction];
  }
  // The sign by its bit: in random data a branch on it is mispredicted half the time.
  if constexpr (sizeof(T) == sizeof(float)) {
    out = std::bit_cast<float>(std::bit_cast<uint32_t>(float(value)) ^ (uint32_t(negative) << 31));
  } else {
    out = std::bit_cast<double>(std::bit_cast<uint64_t>(value) ^ (uint64_t(negative) << 63));
  }
  return p;
}

// One %f conversion on [p, end): leading white space skipped. The common
// plain decimal followed by white space or the end is converted directly.
template <class T>
inline const char* ScanNumber(const char* p, const char* end, T& out) {
  p = SkipCSpace(p, end);
  // Nothing left is a matching failure, as on the slow path.
  if (p == end) return nullptr;
  // The short path takes plain text only, so it needs no check before it.
  if (const char* q = ScanShortDecimal(p, end, out)) return q;
  {
    const unsigned char c = static_cast<unsigned char>(*p);
    const bool plain = IsDigit(c) || c == '.' ||
                       (c == '-' && p + 1 < end && (IsDigit(static_cast<unsigned char>(p[1])) || p[1] == '.'));
    if (plain) {
      T value;
      const auto r = std::from_chars(p, end, value);
      if (r.ec == std::errc() && (r.ptr == end || IsCSpace(static_cast<unsigned char>(*r.ptr)))) {
        out = value;
        return r.ptr;
      }
    }
  }
  if constexpr (sizeof(T) == sizeof(float)) {
    return ScanFloatSlow(p, end, out);
  } else {
    return ScanDoubleSlow(p, end, out);
  }
}

// Scans up to `count` numbers as a format of "%f %f ..." would; returns how
// many were converted. The ones not converted are left as they are.
template <class T>
inline int ScanNumbers(const char* p, const char* end, T* out, int count) {
  for (int i = 0; i < count; ++i) {
    const char* next = ScanNumber(p, end, out[i]);
    if (next == nullptr) return i;
    p = next;
  }
  return count;
}

// The same conversion from a stream, consuming what scanf would consume.
bool ScanFloatStream(std::istream& in, float& out);
bool ScanDoubleStream(std::istream& in, double& out);

// A signed decimal integer ([+-]digits) that fits in 32 bits, from p;
// returns the end of the digits, or null when there are none or it does
// not fit.
inline const char* ParseInt32(const char* p, const char* end, int32_t& out) {
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
  const char* digits = p;
  uint64_t value = 0;
  p = AppendDigits(p, end, value);
  if (p == digits) return nullptr;
  // Up to 19 digits the value is exact; a longer run fits only when most of
  // it is leading zeros.
  if (p - digits > 19) {
    while (*digits == '0') ++digits;
    if (p - digits > 10) return nullptr;
    value = 0;
    AppendDigits(digits, p, value);
  }
  if (value > uint64_t(INT32_MAX) + negative) return nullptr;
  out = negative ? int32_t(-int64_t(value)) : int32_t(value);
  return p;
}

}  // namespace qobj::obj
