#include "text/NumberFormat_internal.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace qobj::text {
namespace {

constexpr int kSignificantDigits = 6;
// "%g" uses fixed notation when the decimal exponent X of the value rounded
// to six digits satisfies -4 <= X < 6, scientific otherwise.
constexpr int kFixedMinExponent = -4;
constexpr int kFixedMaxExponent = kSignificantDigits - 1;

char* Copy(const char* text, char* out) {
  const size_t n = std::strlen(text);
  std::memcpy(out, text, n);
  return out + n;
}

// The six digits travel as the bytes of one 64-bit word, first digit
// lowest: laid out by shifts and written with whole-word stores, they never
// go through memory in pieces (reading back bytes just stored one by one
// stalls the load).
static_assert(std::endian::native == std::endian::little);

uint64_t DigitPair(uint32_t n) {
  uint16_t pair;
  std::memcpy(&pair, kDigitPairs + 2 * n, 2);
  return pair;
}

// Lays out six significant digits with decimal exponent X in fixed notation:
// X = 2 gives "ddd.ddd", X = 5 gives "dddddd.", X = -2 gives "0.0dddddd".
// The bytes written past the returned end are scratch and stay within
// kCoordinateMaxChars.
inline char* LayOutFixed(uint64_t digits, int exponent, char* out) {
  if (exponent >= 0) {
    const int point = 8 * (exponent + 1);
    const uint64_t low = digits & ((uint64_t(1) << point) - 1);
    const uint64_t high = (digits >> point) << (point + 8);
    const uint64_t word = low | (uint64_t('.') << point) | high;
    std::memcpy(out, &word, 8);
    return out + kSignificantDigits + 1;
  }
  std::memcpy(out, "0.000000", 8);
  std::memcpy(out + 1 - exponent, &digits, 8);
  return out + 1 - exponent + kSignificantDigits;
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
  // Values from 9.999995 * 10^X on round to six digits of exponent X + 1.
  // The bounds sit a little above, so that a guess is never too high (a
  // high exponent would round away a digit unseen); one too low shows as a
  // seventh digit and the loop below corrects it.
  static constexpr double kCarryBound[] = {
      9.9999950001e-6, 9.9999950001e-5, 9.9999950001e-4, 9.9999950001e-3, 9.9999950001e-2, 9.9999950001e-1,
      9.9999950001e0,  9.9999950001e1,  9.9999950001e2,  9.9999950001e3,  9.9999950001e4,  9.9999950001e5};
  if (exponent >= -6 && exponent <= 5) exponent += int(v >= kCarryBound[exponent + 6]);

  // Rounding can still carry into a new digit; the corrections settle it.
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
    const uint32_t q32 = uint32_t(q);
    const uint64_t digits =
        DigitPair(q32 / 10000) | DigitPair(q32 / 100 % 100) << 16 | DigitPair(q32 % 100) << 32;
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
  const char text[8] = {sci[0], sci[2], sci[3], sci[4], sci[5], sci[6]};
  uint64_t digits;
  std::memcpy(&digits, text, 8);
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

char* FormatFloatCoordinate(float value, char* out) {
  uint32_t bits = std::bit_cast<uint32_t>(value);
  if ((bits >> 31) != 0) {
    *out++ = '-';
    bits &= 0x7fffffffu;
  }
  constexpr uint32_t kInfinityBits = 0x7f800000u;
  if (bits >= kInfinityBits) return Copy(bits == kInfinityBits ? "inf" : "nan", out);
  if (bits == 0) return Copy("0.00000", out);
  const float magnitude = std::bit_cast<float>(bits);
  if (char* end = FormatFloatFast(magnitude, out)) return end;
  return FormatMagnitudeViaToChars(magnitude, out);
}

char* FormatCoordinate(double value, char* out) {
  // Every float goes through the float entry, so that both are checked by
  // what checks this one.
  if (std::fabs(value) <= std::numeric_limits<float>::max() || std::isinf(value)) {
    const float f = static_cast<float>(value);
    if (double(f) == value) return FormatFloatCoordinate(f, out);
  }
  if (char* end = FormatSignAndSpecials(value, out)) return end;
  return FormatMagnitudeViaToChars(value, out);
}

char* FormatLargeUnsigned(uint64_t value, char* out) {
  return std::to_chars(out, out + kUnsignedMaxChars, value).ptr;
}

// printf's "%g" is its "%#g" without the trailing zeros of the fraction,
// and without the decimal point when no fraction is left: the six digits,
// their rounding and the choice of form are the same.
static_assert(kShortNumberMax >= kCoordinateMaxChars, "room for the long form's scratch bytes");

char* FormatShort(double value, char* out) {
  char* end = FormatCoordinate(value, out);
  char* exponent = std::find(out, end, 'e');
  if (std::find(out, exponent, '.') == exponent) return end;  // inf, nan
  char* kept = exponent;
  while (kept[-1] == '0') --kept;
  if (kept[-1] == '.') --kept;
  const size_t tail = size_t(end - exponent);
  std::memmove(kept, exponent, tail);
  return kept + tail;
}

char* FormatCoordinateViaToChars(double value, char* out) {
  if (char* end = FormatSignAndSpecials(value, out)) return end;
  return FormatMagnitudeViaToChars(value, out);
}

}  // namespace qobj::text
