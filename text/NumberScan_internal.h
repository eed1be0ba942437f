// Locale-free number scanning, in one of two syntaxes over one
// digits-to-float core, whatever locale the host process runs with:
//
// - Syntax::kScanf, the C library's scanf %f / %lf in the C locale: what
//   scanf takes (sign, inf, infinity, nan, hexadecimal, incomplete
//   exponents), out-of-range values included;
// - Syntax::kDecimal, formatted stream input of a float: an optional sign,
//   then a decimal number with an optional exponent; "inf", "nan",
//   hexadecimal and values outside the float range are no numbers.
//
// Both give the correctly rounded value.
#pragma once

#include <bit>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <istream>


namespace qobj::text {

// isspace() of the C locale.
constexpr bool IsCSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
constexpr bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
constexpr char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? char(c + ('a' - 'A')) : c; }

inline const char* SkipCSpace(const char* p, const char* end) {
  while (p < end && IsCSpace(static_cast<unsigned char>(*p))) ++p;
  return p;
}

inline const char* SkipToCSpace(const char* p, const char* end) {
  while (p < end && !IsCSpace(static_cast<unsigned char>(*p))) ++p;
  return p;
}

enum class Syntax { kScanf, kDecimal };

// The slow paths of the scanf syntax: any input. Return the end of what
// scanf would consume, or null on a matching failure (out is then unchanged).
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

// The core: digits * 10^exp10 rounded to T, when that can be done exactly
// with one double operation. An integer of digits up to 2^53 and a power
// of ten up to 10^22 are exact doubles (Clinger's fast path), so for double
// the product or quotient is correctly rounded. For float, a
// multiplication by the nearest double to 10^-k replaces the slower
// division: that product is within 2 units in the last place of the true
// value, so rounding it to float is exact unless a midpoint between two
// floats lies that close. Every value here is 0 or a normal float (between
// 1e-22 and 2^53 * 1e22), so its 29 bits below the float's precision tell.
// False when the value is left to a slower path.
// 10^-22 ... 10^22; the negative powers are the nearest doubles.
inline constexpr double kPowersOfTen[] = {1e-22, 1e-21, 1e-20, 1e-19, 1e-18, 1e-17, 1e-16, 1e-15, 1e-14,
                                          1e-13, 1e-12, 1e-11, 1e-10, 1e-9,  1e-8,  1e-7,  1e-6,  1e-5,
                                          1e-4,  1e-3,  1e-2,  1e-1,  1e0,   1e1,   1e2,   1e3,   1e4,
                                          1e5,   1e6,   1e7,   1e8,   1e9,   1e10,  1e11,  1e12,  1e13,
                                          1e14,  1e15,  1e16,  1e17,  1e18,  1e19,  1e20,  1e21,  1e22};
inline constexpr int kTenToZero = 22;  // the index of 10^0

// Whether the product of digits and a power of ten (as the core makes it
// for a float) may lie too close to a midpoint between two floats to
// round it.
inline bool NearFloatMidpoint(double value) {
  const uint64_t below = std::bit_cast<uint64_t>(value) & ((uint64_t(1) << 29) - 1);
  return below - ((uint64_t(1) << 28) - 4) <= 8;
}

// The core for digits already converted to a double, exactly: an integer
// up to 2^53.
template <class T>
inline bool ExactDigitsToFloat(double digits, int exp10, bool negative, T& out) {
  constexpr int kOne = kTenToZero;
  if (unsigned(exp10 + kOne) > unsigned(2 * kOne)) return false;
  // The sign goes with the power, which is ready before the digits are:
  // rounding is symmetric, so -(a * b) and a * -b round alike.
  const double power = kPowersOfTen[exp10 + kOne];
  const double scale = std::bit_cast<double>(std::bit_cast<uint64_t>(power) ^ (uint64_t(negative) << 63));
  if constexpr (sizeof(T) == sizeof(float)) {
    const double value = digits * scale;
    if (NearFloatMidpoint(value)) return false;
    out = float(value);
  } else {
    const double inverse = kPowersOfTen[kOne - exp10];
    out = exp10 >= 0 ? digits * scale
                     : digits / std::bit_cast<double>(std::bit_cast<uint64_t>(inverse) ^ (uint64_t(negative) << 63));
  }
  return true;
}

// An integer below 2^52 as a double, through its bits: 2^52 + value is a
// double whose low bits are the value. x86's integer conversion writes
// only part of its register and so waits for the last instruction that
// wrote the rest, which chains one number's conversion to the next.
inline double SmallIntegerToDouble(uint64_t value) {
  constexpr uint64_t kTwoTo52 = uint64_t(0x4330000000000000);
  return std::bit_cast<double>(kTwoTo52 | value) - 4503599627370496.0;
}

template <class T>
inline bool DigitsToFloat(uint64_t digits, int exp10, bool negative, T& out) {
  if (digits > (uint64_t(1) << 53)) return false;
  const double exact = digits < (uint64_t(1) << 52) ? SmallIntegerToDouble(digits) : double(digits);
  return ExactDigitsToFloat(exact, exp10, negative, out);
}

// The common short forms through the core: [-]digits[.digits] with at most
// 19 digits, in the decimal syntax also with an exponent (an "e" not
// followed by digits is not part of the number there). In the scanf syntax
// the number must be followed by white space or the end: anything else,
// an exponent too, is left to the paths that know how scanf ends it. Null
// when the text is not of that kind or the core declines. p is below end.
template <Syntax kSyntax, class T>
inline const char* ScanShortDecimal(const char* p, const char* end, T& out) {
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
  if (count == 0 || count > 19) return nullptr;
  int exp10 = -int(fraction);
  if constexpr (kSyntax == Syntax::kDecimal) {
    if (p < end && (*p | 0x20) == 'e') {
      const char* e = p + 1;
      const bool down = e < end && *e == '-';
      if (e < end && (*e == '-' || *e == '+')) ++e;
      if (e < end && IsDigit(static_cast<unsigned char>(*e))) {
        int value = 0;
        for (; e < end && IsDigit(static_cast<unsigned char>(*e)); ++e)
          if (value < 10000) value = value * 10 + (*e - '0');
        exp10 += down ? -value : value;
        p = e;
      }
    }
  } else {
    if (p < end && !IsCSpace(static_cast<unsigned char>(*p))) return nullptr;
  }
  return DigitsToFloat(digits, exp10, negative, out) ? p : nullptr;
}

// The value of eight digits, one a byte (0 ... 9), the first in the lowest
// byte: pairs, then fours, then the eight, in three multiplications.
inline uint32_t EightDigits(uint64_t digits) {
  digits = digits * 10 + (digits >> 8);
  constexpr uint64_t kPairs = 0x000000FF000000FF;
  constexpr uint64_t kHigh = 100 + (uint64_t(1000000) << 32), kLow = 1 + (uint64_t(10000) << 32);
  return uint32_t(((digits & kPairs) * kHigh + ((digits >> 16) & kPairs) * kLow) >> 32);
}

// One number on [p, end), leading white space skipped. Returns the end of
// the number, or null when there is none (out is then unchanged).
template <Syntax kSyntax, class T>
inline const char* ScanNumber(const char* p, const char* end, T& out) {
  p = SkipCSpace(p, end);
  // Nothing left is a matching failure, as on the slow path.
  if (p == end) return nullptr;
  if constexpr (kSyntax == Syntax::kDecimal) {
    // from_chars takes a minus sign but no plus sign; "+-1" is no number.
    const char* start = p;
    if (*p == '+') start = ++p;
    else if (*p == '-') ++p;
    if (p == end || !(IsDigit(static_cast<unsigned char>(*p)) || *p == '.')) return nullptr;
    if (const char* q = ScanShortDecimal<kSyntax>(start, end, out)) return q;
    T value;
    const auto [next, ec] = std::from_chars(start, end, value, std::chars_format::general);
    if (ec != std::errc()) return nullptr;
    out = value;
    return next;
  } else {
    // The short path takes plain text only, so it needs no check before it.
    if (const char* q = ScanShortDecimal<kSyntax>(p, end, out)) return q;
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
    if constexpr (sizeof(T) == sizeof(float)) {
      return ScanFloatSlow(p, end, out);
    } else {
      return ScanDoubleSlow(p, end, out);
    }
  }
}

// Scans up to `count` numbers as a format of "%f %f ..." would (or as
// stream input of `count` floats would); returns how many were converted.
// The ones not converted are left as they are.
template <Syntax kSyntax, class T>
inline int ScanNumbers(const char* p, const char* end, T* out, int count) {
  for (int i = 0; i < count; ++i) {
    const char* next = ScanNumber<kSyntax>(p, end, out[i]);
    if (next == nullptr) return i;
    p = next;
  }
  return count;
}

// A scanf conversion from a stream, consuming what scanf would consume.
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

}  // namespace qobj::text
