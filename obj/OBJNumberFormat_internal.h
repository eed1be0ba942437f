// Number formatting for the OBJ writer, independent of the process locale.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace qobj::obj {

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

// "00" "01" ... "99": two digits per table entry.
inline constexpr char kDigitPairs[201] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// FormatUnsigned for values from 10^8 on, kept out of line.
char* FormatLargeUnsigned(uint64_t value, char* out);

// Decimal digits of `value`, no terminating zero. Values below 10^8 are
// laid out as eight digits in one 64-bit word (leading zeros included) and
// stored whole, so up to 8 bytes past `out` are written, of which the bytes
// past the returned end are scratch. Inline: the writer calls it for every
// face corner.
inline char* FormatUnsigned(uint64_t value, char* out) {
  if (value >= 100000000) [[unlikely]]
    return FormatLargeUnsigned(value, out);
  static_assert(std::endian::native == std::endian::little);
  const uint64_t v = value;
  // Counted without a loop: the loop's exit branch cost more than the digits.
  const int digits = 1 + int(v >= 10) + int(v >= 100) + int(v >= 1000) + int(v >= 10000) + int(v >= 100000) +
                     int(v >= 1000000) + int(v >= 10000000);
  // The two halves of four digits in the two 32-bit lanes, the high half
  // first in memory; then each lane splits into 16-bit lanes of two digits,
  // and those into bytes of one. The divisions are multiplications that are
  // exact for the lane's range (below 10^4, then below 100).
  const uint64_t high = v / 10000;
  uint64_t word = high | ((v - high * 10000) << 32);
  uint64_t hundreds = ((word * 10486) >> 20) & 0x0000007f0000007full;
  word = hundreds | ((word - hundreds * 100) << 16);
  uint64_t tens = ((word * 103) >> 10) & 0x000f000f000f000full;
  word = tens | ((word - tens * 10) << 8);
  word = (word | 0x3030303030303030ull) >> (8 * (8 - digits));
  std::memcpy(out, &word, 8);
  return out + digits;
}

}  // namespace qobj::obj
