// Number formatting of the OBJ text forms, independent of the process locale.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace qobj::text {

// Room for the longest coordinate text, e.g. "-1.79769e+308".
constexpr size_t kCoordinateMaxChars = 16;
// Room for the longest unsigned 64-bit decimal.
constexpr size_t kUnsignedMaxChars = 20;

// Writes `value` exactly as printf's "%#.6g" does in the C locale (six
// significant digits, decimal point and trailing zeros always kept,
// "inf"/"nan" with the sign of the sign bit). No terminating zero; returns
// the end of the text, at most kCoordinateMaxChars past `out`.
char* FormatCoordinate(double value, char* out);

// The same for a float, without the detour through double.
char* FormatFloatCoordinate(float value, char* out);

// The same result computed through std::to_chars alone, without the integer
// fast path for floats; kept separate so the two can be checked against
// each other and against printf.
char* FormatCoordinateViaToChars(double value, char* out);

// Longest text FormatShort writes: "-1.23457e+308" and room to spare.
constexpr size_t kShortNumberMax = 24;

// printf's "%g" (precision 6, no '#') of `value`: FormatCoordinate without
// the trailing zeros of the fraction, and without the decimal point when no
// fraction is left. Writes at most kShortNumberMax bytes; returns the end.
char* FormatShort(double value, char* out);

// "00" "01" ... "99": two digits per table entry.
inline constexpr char kDigitPairs[201] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// FormatUnsigned for values from 10^8 on, kept out of line.
char* FormatLargeUnsigned(uint64_t value, char* out);

// Decimal digits of `value`, no terminating zero. Inline: the writer calls
// it for every face corner.
inline char* FormatUnsigned(uint64_t value, char* out) {
  if (value >= 100000000) [[unlikely]]
    return FormatLargeUnsigned(value, out);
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

}  // namespace qobj::text
