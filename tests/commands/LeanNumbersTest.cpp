/*
 * Checks the number code under the lean OBJ tools against the standard library. Formatting is
 * compared with printf's "%g", which writes six significant digits, and reading with from_chars
 * for float, down to the last bit. Random samples use fixed seeds, so each run tests the same
 * numbers, and separate tests aim at rounding ties, range limits and malformed vertex lines.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cctype>
#include <cfloat>
#include <charconv>
#include <cstring>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>

#include "commands/LeanOBJ_internal.h"

namespace {

using namespace qobj::lean;

// The return value of FormatShort bounds the text in the buffer, so no terminating NUL is relied
// on.
std::string Short(double value) {
  char out[qobj::text::kShortNumberMax];
  return std::string(out, qobj::text::FormatShort(value, out));
}

std::string Printf(double value) {
  char out[64];
  std::snprintf(out, sizeof out, "%g", value);
  return out;
}

TEST(LeanNumbers, ShortFormMatchesPrintfOnSampleOfFloats) {
  // printf takes its decimal point from the locale, so the comparison holds only in "C". Passing
  // null asks for the locale without changing it.
  ASSERT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
  std::mt19937 random(20240611);
  std::uniform_int_distribution<uint32_t> bits;
  std::uniform_real_distribution<float> unit(-1000.0f, 1000.0f);
  int compared = 0;
  for (int i = 0; i < 300000; ++i) {
    // Every bit pattern of a finite float, and numbers of the sizes models have.
    const float f = i % 2 ? std::bit_cast<float>(bits(random)) : unit(random);
    // About one random bit pattern in 256 is an infinity or NaN. The count checked after the loop
    // makes sure that the skipping stays rare.
    if (!std::isfinite(f)) continue;
    const double d = f;
    ASSERT_EQ(Short(d), Printf(d)) << std::hexfloat << d;
    ++compared;
  }
  EXPECT_GT(compared, 250000);
}

TEST(LeanNumbers, ShortFormMatchesPrintfAtRoundingEdges) {
  // Around every power of ten, where the exponent changes.
  for (int n = -8; n <= 13; ++n) {
    float f = std::pow(10.0f, float(n));
    // Starts 3000 floats below the power and walks 6000 up, across it. For 1e6 the floats lie
    // 0.0625 apart, so the walk starts at 999812.5 and passes 999999.5, where the text turns from
    // 999999 to 1e+06.
    for (int i = 0; i < 3000; ++i) f = std::nextafter(f, 0.0f);
    for (int i = 0; i < 6000; ++i, f = std::nextafter(f, INFINITY)) {
      ASSERT_EQ(Short(f), Printf(f)) << std::hexfloat << f;
      ASSERT_EQ(Short(-f), Printf(-f)) << std::hexfloat << f;
    }
  }
  // Exact halves of the sixth digit, which round to even, and their neighbours.
  for (uint32_t i = 1000000; i < 1300000; ++i) ASSERT_EQ(Short(i), Printf(i)) << i;
  // Six digits before the half make it an exact tie: 100000.5 prints as 100000, 100001.5 as
  // 100002.
  for (uint32_t i = 100000; i < 400000; ++i) {
    const double half = i + 0.5;
    ASSERT_EQ(Short(half), Printf(half)) << half;
    // Dividing by a power of two is exact, so this adds no rounding of its own before the
    // formatting.
    ASSERT_EQ(Short(half / 1024), Printf(half / 1024)) << half / 1024;
    const float f = float(half / 64);
    for (float g : {std::nextafter(f, 0.0f), f, std::nextafter(f, INFINITY)}) ASSERT_EQ(Short(g), Printf(g)) << g;
  }
}

TEST(LeanNumbers, ShortFormEdges) {
  // "%g" uses an exponent below 1e-4 and from 1e6 on, judged after rounding to six digits: 999999
  // stays as it is, 999999.5 becomes 1e+06.
  const double values[] = {0.0, -0.0, 1.0, -1.0, 0.1, 1e-4, 9.99999e-5, 999999.0, 1e6, 999999.5,
                           2.5e6, 1e-5, double(FLT_MAX), double(-FLT_MAX), double(FLT_MIN),
                           double(std::numeric_limits<float>::denorm_min()), 123456789.0, 0.5,
                           100000.5, 999999.5, 1234565.0, 0.0001234565, 9.999995e-5, 1e10, 1e15,
                           std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity()};
  for (double v : values) {
    SCOPED_TRACE(v);
    EXPECT_EQ(Short(v), Printf(v));
  }
}

// The coordinates count only when `parsed` is true.
struct VertexCase {
  const char* line;
  bool parsed;
  float x = 0, y = 0, z = 0;
};

TEST(LeanNumbers, VertexLineNumbers) {
  // What follows the third number is ignored. A sign may start the next number without a blank, so
  // "1-2-3" reads as 1, -2, -3, while the comma in "1,5" stands where the second number should
  // begin and fails the line. Values outside the float range fail it too.
  constexpr VertexCase kCases[] = {
      {"v 1 -0.25 3.5 1.0", true, 1, -0.25f, 3.5f},
      {"v 1 2 3", true, 1, 2, 3},
      {"v\t1 2 3", true, 1, 2, 3},  // as numbers; the line kind is decided elsewhere
      {"v   1\t\t2  3   ", true, 1, 2, 3},
      {"v 1 2 3\r", true, 1, 2, 3},
      {"v +1.5 -2e2 .5", true, 1.5f, -200, 0.5f},
      {"v 1-2-3", true, 1, -2, -3},
      {"v 1 2 3x", true, 1, 2, 3},
      {"v 1 2 3 # corner", true, 1, 2, 3},
      {"v 1E2 1e-2 5.", true, 100, 0.01f, 5},
      {"v 0x10 2 3", false},  // 0, then "x10"
      {"v 1 2", false},
      {"v 1 2\r", false},
      {"v ", false},
      {"v", false},
      {"v a b c", false},
      {"v 1 b 3", false},
      {"v 1,5 2 3", false},
      {"v 1 2 inf", false},
      {"v nan 2 3", false},
      {"v -inf 2 3", false},
      {"v +-1 2 3", false},
      {"v - 2 3", false},
      {"v . 2 3", false},
      {"v 1e39 2 3", false},
      {"v 1e-50 2 3", false},
  };
  for (const VertexCase& c : kCases) {
    SCOPED_TRACE(c.line);
    // A value no case expects. "v 1 b 3" has a good first number, yet xyz[0] must still be -7
    // afterwards.
    float xyz[3] = {-7, -7, -7};
    ASSERT_EQ(ParseVertex(c.line, xyz), c.parsed);
    if (c.parsed) {
      EXPECT_EQ(xyz[0], c.x);
      EXPECT_EQ(xyz[1], c.y);
      EXPECT_EQ(xyz[2], c.z);
    } else {
      EXPECT_EQ(xyz[0], -7) << "left untouched";
    }
  }
}

TEST(LeanNumbers, NumbersReadAsFromCharsReadsThem) {
  // Random decimal texts, long and short, near halfway points and beyond
  // the float range: each must read to the very float from_chars gives.
  std::mt19937 random(7331);
  // A number from 0 to n - 1, so the digit runs below can be empty and some texts are no numbers
  // at all.
  auto pick = [&](int n) { return int(random() % uint32_t(n)); };
  auto digits = [&](int n) {
    std::string d;
    for (int i = 0; i < n; ++i) d += char('0' + pick(10));
    return d;
  };
  for (int i = 0; i < 300000; ++i) {
    std::string number = pick(2) ? "-" : "";
    number += digits(pick(12));
    if (pick(3)) number += "." + digits(pick(12));
    if (pick(3) == 0) number += std::string(pick(2) ? "e" : "E") + "+-"[pick(2)] + std::to_string(pick(50));
    // Every thousandth text is replaced by a long one: an integer of up to 25 bits, one more than
    // a float holds, then up to 29 zeros and 30 decimals.
    if (i % 1000 == 0) number = std::to_string(pick(1 << 25)) + std::string(pick(30), '0') + "." + digits(30);
    const char* first = number.c_str() + (number[0] == '-');
    const bool valid = *first != '\0' && (std::isdigit(static_cast<unsigned char>(*first)) || *first == '.');
    float expected = 0;
    const auto [ptr, ec] = std::from_chars(number.data(), number.data() + number.size(), expected);
    float xyz[3] = {};
    // The number stands last of the three with text after it, so the reader has to find its end by
    // itself.
    const bool parsed = ParseVertex("v 1 2 " + number + " tail", xyz);
    ASSERT_EQ(parsed, valid && ec == std::errc()) << number;
    if (parsed) {
      // Comparing bits tells -0 from 0, which == would not.
      ASSERT_EQ(std::bit_cast<uint32_t>(xyz[2]), std::bit_cast<uint32_t>(expected)) << number;
    }
  }
  // Halfway between two floats, and a hair to either side.
  for (const char* number : {"16777217", "16777217.0000000001", "16777216.9999999999", "0.500000029802322387695312",
                             "1.00000005960464477539062", "3.4028235677973366e38", "3.40282356779733661637539395458142568448e38"}) {
    // 16777217 lies midway between 16777216 and 16777218 and goes to the even 16777216; the tiny
    // fraction in the next text tips it up to 16777218.
    float expected = 0;
    const bool inRange = std::from_chars(number, number + std::strlen(number), expected).ec == std::errc();
    float xyz[3] = {};
    ASSERT_EQ(ParseVertex(std::string("v ") + number + " 0 0", xyz), inRange) << number;
    if (inRange) {
      EXPECT_EQ(std::bit_cast<uint32_t>(xyz[0]), std::bit_cast<uint32_t>(expected)) << number;
    }
  }
}

TEST(LeanNumbers, NumbersAreReadInSinglePrecision) {
  float xyz[3];
  ASSERT_TRUE(ParseVertex("v 0.1 16777217 1e-40", xyz));
  EXPECT_EQ(xyz[0], 0.1f);
  EXPECT_EQ(xyz[1], 16777216.0f);
  EXPECT_EQ(xyz[2], 1e-40f);
  // 1e-40 is below the normal float range, where floats lie about 1.4e-45 apart, so the nearest
  // one prints as 9.99995e-41.
  char out[kVertexLineMax];
  EXPECT_EQ(std::string(out, FormatVertexLine(out, xyz)), "v 0.1 1.67772e+07 9.99995e-41");
}

TEST(LeanNumbers, LongestVertexLineFits) {
  // A number takes at most 12 characters: sign, six digits, point and a four-character exponent.
  // The middle one takes 11, since trailing zeros are dropped.
  const float xyz[3] = {-FLT_MAX, -std::numeric_limits<float>::denorm_min(), -1.17549e-38f};
  char out[kVertexLineMax];
  const std::string line(out, FormatVertexLine(out, xyz));
  EXPECT_EQ(line, "v -3.40282e+38 -1.4013e-45 -1.17549e-38");
  EXPECT_LE(line.size(), kVertexLineMax);
}

}  // namespace
