#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "commands/LeanOBJ_internal.h"
#include "obj/OBJNumberFormat_internal.h"

namespace qobj::lean {

namespace {

// White space as formatted stream input skips it in the "C" locale.
inline bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

inline bool StartsNumber(char c) { return (c >= '0' && c <= '9') || c == '.'; }

constexpr double kExactPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                  1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The common short decimal forms, in the syntax of from_chars: at most
// 2^53 as an integer of digits and a power of ten within 10^22 are both
// exact doubles, so one multiplication or division rounds correctly, and
// rounding that double to float is correct unless it lies exactly halfway
// between two floats. Anything else is left to from_chars.
bool FastFloat(const char*& p, const char* end, float& out) {
  const char* s = p;
  const bool negative = s < end && *s == '-';
  if (negative) ++s;
  uint64_t w = 0;
  const char* digits = s;
  for (; s < end && IsDigit(*s); ++s) {
    if (w >= 100000000000000000u) return false;
    w = w * 10 + uint64_t(*s - '0');
  }
  size_t count = size_t(s - digits);
  int exp10 = 0;
  if (s < end && *s == '.') {
    const char* fraction = ++s;
    for (; s < end && IsDigit(*s); ++s) {
      if (w >= 100000000000000000u) return false;
      w = w * 10 + uint64_t(*s - '0');
    }
    exp10 = -int(s - fraction);
    count += size_t(s - fraction);
  }
  if (count == 0) return false;
  if (s < end && (*s == 'e' || *s == 'E')) {
    const char* e = s + 1;
    const bool down = e < end && *e == '-';
    if (e < end && (*e == '-' || *e == '+')) ++e;
    // "1e" and "1e+" end the number before the 'e'.
    if (e < end && IsDigit(*e)) {
      int value = 0;
      for (; e < end && IsDigit(*e); ++e)
        if (value < 10000) value = value * 10 + (*e - '0');
      exp10 += down ? -value : value;
      s = e;
    }
  }
  float f;
  if (w == 0) {
    f = 0.0f;
  } else {
    if (w > (uint64_t(1) << 53) || exp10 < -22 || exp10 > 22) return false;
    const double d = exp10 >= 0 ? double(w) * kExactPow10[exp10] : double(w) / kExactPow10[-exp10];
    // d lies between 1e-22 and 1e38: a normal float, whose halfway points
    // have the 29 low mantissa bits of a double equal to 1 << 28.
    if ((std::bit_cast<uint64_t>(d) & ((uint64_t(1) << 29) - 1)) == (uint64_t(1) << 28)) return false;
    f = float(d);
  }
  out = negative ? -f : f;
  p = s;
  return true;
}

// One float at `p` after optional white space: an optional sign, then a
// decimal number with optional exponent. "inf", "nan" and hexadecimal
// forms are not numbers here, as they are not for stream input.
bool ParseFloat(const char*& p, const char* end, float& out) {
  while (p < end && IsSpace(*p)) ++p;
  // from_chars takes a minus sign but no plus sign; "+-1" is no number.
  const char* start = p;
  const char* digits = p;
  if (digits < end && *digits == '+')
    start = ++digits;
  else if (digits < end && *digits == '-')
    ++digits;
  if (digits >= end || !StartsNumber(*digits)) return false;
  if (FastFloat(start, end, out)) {
    p = start;
    return true;
  }
  const auto [next, ec] = std::from_chars(start, end, out, std::chars_format::general);
  if (ec != std::errc()) return false;
  p = next;
  return true;
}

}  // namespace

bool ParseVertex(std::string_view line, float xyz[3]) {
  const char* p = line.data() + 1;
  const char* end = line.data() + line.size();
  float parsed[3];
  for (float& c : parsed)
    if (!ParseFloat(p, end, c)) return false;
  std::memcpy(xyz, parsed, sizeof parsed);
  return true;
}

// printf's "%g" is its "%#g" without the trailing zeros of the fraction,
// and without the decimal point when no fraction is left: the six digits,
// their rounding and the choice of form are the same.
static_assert(kShortNumberMax >= qobj::obj::kCoordinateMaxChars, "room for the long form's scratch bytes");

char* FormatShort(char* out, double value) {
  char* end = qobj::obj::FormatCoordinate(value, out);
  char* exponent = std::find(out, end, 'e');
  if (std::find(out, exponent, '.') == exponent) return end;  // inf, nan
  char* kept = exponent;
  while (kept[-1] == '0') --kept;
  if (kept[-1] == '.') --kept;
  const size_t tail = size_t(end - exponent);
  std::memmove(kept, exponent, tail);
  return kept + tail;
}

char* FormatVertexLine(char* out, const float xyz[3]) {
  *out++ = 'v';
  for (int i = 0; i < 3; ++i) {
    *out++ = ' ';
    out = FormatShort(out, double(xyz[i]));
  }
  return out;
}

}  // namespace qobj::lean
