#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "text/NumberScan_internal.h"

namespace qobj::text {
namespace {

constexpr bool IsHexDigit(unsigned char c) {
  return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

enum class Kind { kDecimal, kHex, kInfinity, kNaN };

// What scanf's %f collects, one character of look-ahead at a time: an
// optional sign, then "nan", "inf" or "infinity", or a decimal or "0x"
// hexadecimal mantissa with at most one point and an exponent whose digits
// may be missing. Source gives peek() (-1 at the end) and take().
template <class Source>
bool Collect(Source& in, Kind& kind, bool& negative) {
  auto lowerPeek = [&in]() { const int c = in.peek(); return c < 0 ? -1 : int(AsciiLower(char(c))); };
  auto expect = [&](const char* word) {
    for (; *word != '\0'; ++word) {
      if (lowerPeek() != *word) return false;
      in.take();
    }
    return true;
  };
  size_t taken = 0;
  negative = false;
  const bool signed_ = in.peek() == '+' || in.peek() == '-';
  if (signed_) {
    negative = in.peek() == '-';
    in.take();
    ++taken;
  }
  if (lowerPeek() == 'n') {
    kind = Kind::kNaN;
    return expect("nan");
  }
  if (lowerPeek() == 'i') {
    kind = Kind::kInfinity;
    if (!expect("inf")) return false;
    return lowerPeek() != 'i' || expect("inity");
  }
  kind = Kind::kDecimal;
  if (in.peek() == '0') {
    in.take();
    ++taken;
    if (lowerPeek() == 'x') {
      in.take();
      ++taken;
      kind = Kind::kHex;
    }
  }
  const bool hex = kind == Kind::kHex;
  const int expChar = hex ? 'p' : 'e';
  // A leading '0' already taken is a digit of a decimal mantissa.
  bool gotDigit = !hex && taken > (signed_ ? 1u : 0u);
  bool gotDot = false, gotE = false;
  for (;;) {
    const int c = in.peek();
    if (c < 0) break;
    const unsigned char u = static_cast<unsigned char>(c);
    if (IsDigit(u)) {
      gotDigit = true;
    } else if (!gotE && hex && IsHexDigit(u)) {
      gotDigit = true;
    } else if (gotE && AsciiLower(in.lastTaken()) == expChar && (c == '-' || c == '+')) {
    } else if (gotDigit && !gotE && AsciiLower(char(c)) == expChar) {
      gotE = gotDot = true;
    } else if (!gotDot && c == '.') {
      gotDot = true;
    } else {
      break;
    }
    in.take();
    ++taken;
  }
  // "0x" alone is a matching failure; "0x." is not (it reads as 0).
  if (hex) return taken > 2u + (signed_ ? 1u : 0u);
  return gotDigit;
}

// Buffer source.
struct Span {
  const char* p;
  const char* end;
  const char* start;
  int peek() const { return p < end ? static_cast<unsigned char>(*p) : -1; }
  void take() { ++p; }
  char lastTaken() const { return p > start ? p[-1] : '\0'; }
};

// Stream source: what is taken is kept as text.
struct StreamSource {
  std::streambuf* buf;
  std::string text;
  int peek() const {
    const auto c = buf->sgetc();
    return c == std::char_traits<char>::eof() ? -1 : static_cast<unsigned char>(c);
  }
  void take() { text.push_back(char(buf->sbumpc())); }
  char lastTaken() const { return text.empty() ? '\0' : text.back(); }
};

// Saturating decimal exponent of the exponent part starting after 'e'/'p'.
long ExponentOf(const char* p, const char* end) {
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
  long e = 0;
  for (; p < end && IsDigit(static_cast<unsigned char>(*p)); ++p) {
    if (e < 100000000) e = e * 10 + (*p - '0');
  }
  return negative ? -e : e;
}

// Converts a collected token [b, e) as strtod / strtof would.
template <class T>
T Convert(const char* b, const char* e, Kind kind, bool negative) {
  const T sign = negative ? T(-1) : T(1);
  if (kind == Kind::kNaN) return std::copysign(std::numeric_limits<T>::quiet_NaN(), sign);
  if (kind == Kind::kInfinity) return sign * std::numeric_limits<T>::infinity();
  const char* p = b;
  if (p < e && (*p == '+' || *p == '-')) ++p;
  const bool hex = kind == Kind::kHex;
  if (hex) p += 2;
  const char expChar = hex ? 'p' : 'e';
  const char* mantissaEnd = p;
  while (mantissaEnd < e && AsciiLower(*mantissaEnd) != expChar) ++mantissaEnd;
  // An exponent without digits is not part of the number.
  const bool fullExponent = mantissaEnd < e && IsDigit(static_cast<unsigned char>(e[-1]));
  const char* numberEnd = fullExponent ? e : mantissaEnd;
  bool anyDigit = false;
  for (const char* q = p; q < mantissaEnd; ++q) anyDigit |= *q != '.';
  if (!anyDigit) return sign * T(0);  // "0x." reads as the 0 before the x
  T value{};
  const auto r = std::from_chars(p, numberEnd, value, hex ? std::chars_format::hex : std::chars_format::general);
  if (r.ec == std::errc()) return sign * value;
  // Out of range: strtod gives infinity on overflow and zero on underflow.
  // The order of magnitude of the first non-zero digit tells them apart.
  long leadingIntDigits = 0, leadingFractionZeros = 0;
  bool seenNonZero = false, afterDot = false;
  for (const char* q = p; q < mantissaEnd; ++q) {
    if (*q == '.') {
      afterDot = true;
      continue;
    }
    if (!seenNonZero && *q == '0') {
      if (afterDot) ++leadingFractionZeros;
      continue;
    }
    seenNonZero = true;
    if (afterDot) break;
    ++leadingIntDigits;
  }
  const long digitWeight = hex ? 4 : 1;
  const long exponent = fullExponent ? ExponentOf(mantissaEnd + 1, e) : 0;
  const long magnitude = leadingIntDigits > 0 ? digitWeight * (leadingIntDigits - 1) + exponent
                                              : -digitWeight * (leadingFractionZeros + 1) + exponent;
  return magnitude >= 0 ? sign * std::numeric_limits<T>::infinity() : sign * T(0);
}

template <class T>
const char* ScanSlow(const char* p, const char* end, T& out) {
  p = SkipCSpace(p, end);
  Span in{p, end, p};
  Kind kind;
  bool negative;
  if (!Collect(in, kind, negative)) return nullptr;
  out = Convert<T>(p, in.p, kind, negative);
  return in.p;
}

template <class T>
bool ScanStream(std::istream& stream, T& out) {
  std::streambuf* buf = stream.rdbuf();
  if (buf == nullptr || !stream.good()) return false;
  for (;;) {
    const auto c = buf->sgetc();
    if (c == std::char_traits<char>::eof() || !IsCSpace(static_cast<unsigned char>(c))) break;
    buf->sbumpc();
  }
  StreamSource in{buf, {}};
  Kind kind;
  bool negative;
  const bool ok = Collect(in, kind, negative);
  if (in.peek() < 0) stream.setstate(std::ios::eofbit);
  if (!ok) {
    stream.setstate(std::ios::failbit);
    return false;
  }
  out = Convert<T>(in.text.data(), in.text.data() + in.text.size(), kind, negative);
  return true;
}

}  // namespace

const char* ScanFloatSlow(const char* p, const char* end, float& out) { return ScanSlow(p, end, out); }
const char* ScanDoubleSlow(const char* p, const char* end, double& out) { return ScanSlow(p, end, out); }
bool ScanFloatStream(std::istream& in, float& out) { return ScanStream(in, out); }
bool ScanDoubleStream(std::istream& in, double& out) { return ScanStream(in, out); }

}  // namespace qobj::text
