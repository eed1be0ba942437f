// Number formatting for the OBJ writer, independent of the process locale.
#pragma once

#include <cstddef>
#include <cstdint>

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

// The same result computed through std::to_chars alone, without the integer
// fast path for floats; kept separate so the two can be checked against
// each other and against printf.
char* FormatCoordinateViaToChars(double value, char* out);

// Decimal digits of `value`, no terminating zero.
char* FormatUnsigned(uint64_t value, char* out);

}  // namespace qobj::obj
