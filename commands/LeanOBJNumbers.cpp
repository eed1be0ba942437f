#include <charconv>
#include <cstring>

#include "commands/LeanOBJ_internal.h"

namespace qobj::lean {

namespace {

// White space as formatted stream input skips it in the "C" locale.
inline bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

inline bool StartsNumber(char c) { return (c >= '0' && c <= '9') || c == '.'; }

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

char* FormatShort(char* out, double value) {
  return std::to_chars(out, out + kShortNumberMax, value, std::chars_format::general, 6).ptr;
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
