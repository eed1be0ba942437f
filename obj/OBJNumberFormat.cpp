#include "obj/OBJNumberFormat_internal.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace qobj::obj {
namespace {

constexpr int kSignificantDigits = 6;
// "%g" uses fixed notation when the decimal exponent X of the value rounded
// to six digits satisfies -4 <= X < 6, scientific otherwise.
constexpr int kFixedMinExponent = -4;
constexpr int kFixedMaxExponent = kSignificantDigits - 1;

// "00" "01" ... "99": two digits per table entry.
constexpr char kDigitPairs[201] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

char* Copy(const char* text, char* out) {
  const size_t n = std::strlen(text);
  std::memcpy(out, text, n);
  return out + n;
}

// Lays out six significant digits with decimal exponent X in fixed notation:
// X = 2 gives "ddd.ddd", X = 5 gives "dddddd.", X = -2 gives "0.0dddddd".
char* LayOutFixed(const char digits[kSignificantDigits], int exponent, char* out) {
  if (exponent >= 0) {
    std::memcpy(out, digits, size_t(exponent) + 1);
    out += exponent + 1;
    *out++ = '.';
    const size_t rest = size_t(kSignificantDigits - 1 - exponent);
    std::memcpy(out, digits + exponent + 1, rest);
    return out + rest;
  }
  *out++ = '0';
  *out++ = '.';
  for (int i = -1; i > exponent; --i) *out++ = '0';
  std::memcpy(out, digits, kSignificantDigits);
  return out + kSignificantDigits;
}

// Exact decimal rounding of a normal float in [1e-4, 1e6) with integer
// arithmetic. The float is m * 2^e with m < 2^24; scaled by 10^k (k <= 9) it
// still fits in 64 bits, so quotient and remainder by 2^-e are exact and the
// tie goes to the even digit as printf's does. Returns null when the value
// is outside the range this handles.
char* FormatFloatFast(float f, char* out) {
  constexpr double kLow = 9.9e-5, kHigh = 1e6;
  const double v = f;
  if (!(v >= kLow && v < kHigh)) return nullptr;
  const uint32_t bits = std::bit_cast<uint32_t>(f);
  const uint32_t biased = bits >> 23;
  if (biased == 0) return nullptr;
  const uint64_t mantissa = (bits & 0x7fffffu) | 0x800000u;
  const int shift = 150 - int(biased);  // f = mantissa / 2^shift
  if (shift <= 0 || shift >= 64) return nullptr;

  static constexpr uint64_t kPow10[] = {1,         10,         100,         1000,
                                        10000,     100000,     1000000,     10000000,
                                        100000000, 1000000000, 10000000000};
  // floor(log10(f)) is floor(e2 * log10(2)) or one more, with 2^e2 <= f.
  int exponent = ((int(biased) - 127) * 1233) >> 12;

  // The estimate may be one low, and rounding can carry into a new digit;
  // at most two corrections settle it.
  for (int attempt = 0; attempt < 3; ++attempt) {
    const int k = kFixedMaxExponent - exponent;
    if (k < 0 || k > 10) return nullptr;
    const uint64_t scaled = mantissa * kPow10[k];
    uint64_t q = scaled >> shift;
    const uint64_t remainder = scaled & ((uint64_t(1) << shift) - 1);
    const uint64_t half = uint64_t(1) << (shift - 1);
    if (remainder > half || (remainder == half && (q & 1) != 0)) ++q;
    if (q >= 1000000) {
      ++exponent;
      continue;
    }
    if (q < 100000) {
      --exponent;
      continue;
    }
    if (exponent < kFixedMinExponent || exponent > kFixedMaxExponent) return nullptr;
    char digits[kSignificantDigits];
    const uint32_t q32 = uint32_t(q);
    std::memcpy(digits, kDigitPairs + 2 * (q32 / 10000), 2);
    std::memcpy(digits + 2, kDigitPairs + 2 * (q32 / 100 % 100), 2);
    std::memcpy(digits + 4, kDigitPairs + 2 * (q32 % 100), 2);
    return LayOutFixed(digits, exponent, out);
  }
  return nullptr;
}

// `value` is finite and not negative.
char* FormatMagnitudeViaToChars(double value, char* out) {
  char sci[32];
  const auto result =
      std::to_chars(sci, sci + sizeof sci, value, std::chars_format::scientific, kSignificantDigits - 1);
  // sci is "d.ddddde+XX" (two or three exponent digits, always a point).
  const char* e = static_cast<const char*>(std::memchr(sci, 'e', size_t(result.ptr - sci)));
  int exponent = 0;
  std::from_chars(e + (e[1] == '+' ? 2 : 1), result.ptr, exponent);
  if (exponent < kFixedMinExponent || exponent > kFixedMaxExponent) {
    const size_t n = size_t(result.ptr - sci);
    std::memcpy(out, sci, n);
    return out + n;
  }
  const char digits[kSignificantDigits] = {sci[0], sci[2], sci[3], sci[4], sci[5], sci[6]};
  return LayOutFixed(digits, exponent, out);
}

// Writes the sign and the texts of the values that have no digits; returns
// null when digits are still to come (then *out has the sign, if any).
inline char* FormatSignAndSpecials(double& value, char*& out) {
  if (std::signbit(value)) {
    *out++ = '-';
    value = -value;
  }
  if (std::isnan(value)) return Copy("nan", out);
  if (std::isinf(value)) return Copy("inf", out);
  if (value == 0.0) return Copy("0.00000", out);
  return nullptr;
}

}  // namespace

char* FormatCoordinate(double value, char* out) {
  if (char* end = FormatSignAndSpecials(value, out)) return end;
  if (value <= std::numeric_limits<float>::max()) {
    const float f = static_cast<float>(value);
    if (double(f) == value) {
      if (char* end = FormatFloatFast(f, out)) return end;
    }
  }
  return FormatMagnitudeViaToChars(value, out);
}

char* FormatCoordinateViaToChars(double value, char* out) {
  if (char* end = FormatSignAndSpecials(value, out)) return end;
  return FormatMagnitudeViaToChars(value, out);
}

char* FormatUnsigned(uint64_t value, char* out) {
  if (value >= 100000000) return std::to_chars(out, out + kUnsignedMaxChars, value).ptr;
  uint32_t v = uint32_t(value);
  // Counted without a loop: the loop's exit branch cost more than the digits.
  const int digits = 1 + int(v >= 10) + int(v >= 100) + int(v >= 1000) + int(v >= 10000) + int(v >= 100000) +
                     int(v >= 1000000) + int(v >= 10000000);
  char* p = out + digits;
  while (v >= 100) {
    p -= 2;
    std::memcpy(p, kDigitPairs + 2 * (v % 100), 2);
    v /= 100;
  }
  if (v >= 10) {
    std::memcpy(p - 2, kDigitPairs + 2 * v, 2);
  } else {
    p[-1] = char('0' + v);
  }
  return out + digits;
}

}  // namespace qobj::obj
