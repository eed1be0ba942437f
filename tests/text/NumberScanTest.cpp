// The digits-to-float core and both syntaxes over it, against the
// standard library's own conversions: std::from_chars for the decimal
// syntax and strtof / strtod for the core and the scanf syntax.
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "text/NumberScan_internal.h"

namespace {

using qobj::text::DigitsToFloat;
using qobj::text::ScanNumber;
using qobj::text::Syntax;

template <class T>
bool SameBits(T a, T b) {
  return std::memcmp(&a, &b, sizeof(T)) == 0;
}

// digits * 10^exp10 through the core, checked against strtof / strtod of
// the same value written out; returns whether the core took it.
template <class T>
bool CoreAgrees(uint64_t digits, int exp10, bool negative) {
  T got{};
  if (!DigitsToFloat(digits, exp10, negative, got)) return false;
  const std::string text = (negative ? "-" : "") + std::to_string(digits) + "e" + std::to_string(exp10);
  const T expected = sizeof(T) == 4 ? T(std::strtof(text.c_str(), nullptr)) : T(std::strtod(text.c_str(), nullptr));
  EXPECT_TRUE(SameBits(got, expected)) << text;
  return true;
}

TEST(NumberCore, RandomDigitsAndPowersRoundCorrectly) {
  std::mt19937_64 random(424242);
  int taken = 0;
  for (int i = 0; i < 400000; ++i) {
    // Short integers as most files have them, and long ones up to 2^53.
    const int width = int(random() % 54);
    const uint64_t digits = random() & ((uint64_t(1) << width) - 1);
    const int exp10 = int(random() % 45) - 22;
    taken += CoreAgrees<float>(digits, exp10, i % 2 != 0);
    CoreAgrees<double>(digits, exp10, i % 2 != 0);
    if (HasFailure()) return;
  }
  EXPECT_GT(taken, 390000) << "the core declines only next to midpoints";
}

TEST(NumberCore, MidpointsBetweenFloatsAndTheirNeighbours) {
  // Decimal texts of up to 17 digits at and beside the points halfway
  // between two floats, written as integers times a power of ten.
  std::mt19937 random(5);
  for (int i = 0; i < 200000; ++i) {
    const int exponent = int(random() % 60) - 20;
    const float low = std::ldexp(1.0f + float(random() % (1u << 23)) / float(1 << 23), exponent);
    const double mid = (double(low) + double(std::nextafter(low, INFINITY))) / 2;
    const int scale = 16 - int(std::floor(std::log10(mid)));
    const double scaled = std::nearbyint(mid * std::pow(10.0, scale));
    if (!(scaled > 0 && scaled <= 9007199254740992.0)) continue;
    for (int64_t d = -2; d <= 2; ++d) CoreAgrees<float>(uint64_t(int64_t(scaled) + d), -scale, false);
    if (HasFailure()) return;
  }
  // Integers next to float midpoints, where an exact product lies on one.
  for (uint64_t base : {uint64_t(16777217), uint64_t(33554434), uint64_t(9007199254740991)})
    for (int64_t d = -3; d <= 3; ++d)
      for (int e = -22; e <= 22; ++e) CoreAgrees<float>(uint64_t(int64_t(base) + d), e, false);
  // The ends of what the core takes.
  for (uint64_t digits : {uint64_t(1), uint64_t(9007199254740992)})
    for (int e : {-22, 22}) {
      CoreAgrees<float>(digits, e, true);
      CoreAgrees<double>(digits, e, true);
    }
  float unused;
  EXPECT_FALSE(DigitsToFloat(uint64_t(9007199254740993), 0, false, unused));
  EXPECT_FALSE(DigitsToFloat(1, 23, false, unused));
  EXPECT_FALSE(DigitsToFloat(1, -23, false, unused));
}

// Every float written in the forms files have (fixed and exponent forms
// of several lengths, some with a plus sign or a leading point) and
// doubles beyond the float range: the decimal syntax reads what
// from_chars reads (no plus sign, nothing out of range); the scanf syntax
// gives strtof's value.
TEST(NumberSyntax, WrittenNumbersMatchTheStandardConversions) {
  std::mt19937 random(7331);
  char buffer[512];
  for (int i = 0; i < 300000; ++i) {
    const double value = i % 7 == 0 ? std::ldexp(double(random()) / 4294967296.0, int(random() % 300) - 150)
                                    : double(std::bit_cast<float>(uint32_t(random())));
    if (!std::isfinite(value)) continue;
    const int precision = int(random() % 20);
    const char* forms[] = {"%.*f", "%.*e", "%.*g", "%+.*e"};
    std::snprintf(buffer, sizeof buffer, forms[i % 4], precision, value);
    std::string number = buffer;
    if (number.rfind("0.", 0) == 0 && i % 5 == 0) number.erase(0, 1);  // ".5"
    const std::string text = number + " tail";
    const char* begin = text.data();
    const char* end = text.data() + text.size();

    float expected = 0;
    const auto [ptr, ec] = std::from_chars(begin, end, expected);
    float decimal = -7;
    const char* decimalEnd = ScanNumber<Syntax::kDecimal>(begin, end, decimal);
    if (number[0] == '+') {
      float unsigned_ = 0;
      const auto r = std::from_chars(begin + 1, end, unsigned_);
      ASSERT_EQ(decimalEnd != nullptr, r.ec == std::errc()) << number;
      if (decimalEnd != nullptr) {
        ASSERT_TRUE(SameBits(decimal, unsigned_)) << number;
      }
    } else {
      ASSERT_EQ(decimalEnd != nullptr, ec == std::errc()) << number;
      if (decimalEnd != nullptr) {
        ASSERT_EQ(decimalEnd, ptr) << number;
        ASSERT_TRUE(SameBits(decimal, expected)) << number;
      }
    }

    char* strtofEnd = nullptr;
    const float c = std::strtof(begin, &strtofEnd);
    float scanned = -7;
    const char* scanEnd = ScanNumber<Syntax::kScanf>(begin, end, scanned);
    ASSERT_EQ(scanEnd, strtofEnd) << number;
    ASSERT_TRUE(SameBits(scanned, c)) << number;
  }
}

TEST(NumberSyntax, WhereTheSyntaxesDiffer) {
  struct Case {
    const char* text;
    bool decimal;  // read by the decimal syntax
    bool scanf;    // read by the scanf syntax
    int used;      // characters used by the decimal syntax
  };
  constexpr Case kCases[] = {{"+1.5", true, true, 4},   {"+-1", false, false, 0}, {"inf", false, true, 0},
                             {"nan", false, true, 0},   {"0x10", true, true, 1},  {"1e", true, true, 1},
                             {"1e+", true, true, 1},    {"1e39", false, true, 0}, {".", false, false, 0},
                             {"3x", true, true, 1},     {"  7", true, true, 3},   {"1e-50", false, true, 0}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    const char* end = c.text + std::strlen(c.text);
    float value = 0;
    const char* decimalEnd = ScanNumber<Syntax::kDecimal>(c.text, end, value);
    EXPECT_EQ(decimalEnd != nullptr, c.decimal);
    if (decimalEnd != nullptr) {
      EXPECT_EQ(decimalEnd - c.text, c.used);
    }
    EXPECT_EQ(ScanNumber<Syntax::kScanf>(c.text, end, value) != nullptr, c.scanf);
  }
}

}  // namespace
