/*
 * Checks the number code for OBJ vertex lines in both directions. Formatting is compared with
 * printf's %g, over random floats and chosen edges, and parsing is checked against a table of
 * accepted and refused lines. The last tests join the two: text is read into floats and written
 * back, and the longest forms must fit the fixed line buffer.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>

#include "commands/LeanOBJ_internal.h"

namespace {

using namespace qobj::lean;

// The formatter's return value marks where the text ends, so the string is built from it and not
// from a terminator.
std::string Short(double value) {
  char out[kShortNumberMax];
  return std::string(out, FormatShort(out, value));
}

std::string Printf(double value) {
  char out[64];
  std::snprintf(out, sizeof out, "%g", value);
  return out;
}

TEST(LeanNumbers, ShortFormMatchesPrintfOnSampleOfFloats) {
  // snprintf takes its decimal separator from the locale, so the comparison only holds in the "C"
  // locale.
  ASSERT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
  // The fixed seed makes a failure repeatable.
  std::mt19937 random(20240611);
  std::uniform_int_distribution<uint32_t> bits;
  std::uniform_real_distribution<float> unit(-1000.0f, 1000.0f);
  int compared = 0;
  for (int i = 0; i < 300000; ++i) {
    // Every bit pattern of a finite float, and numbers of the sizes models have.
    const float f = i % 2 ? std::bit_cast<float>(bits(random)) : unit(random);
    if (!std::isfinite(f)) continue;
    const double d = f;
    ASSERT_EQ(Short(d), Printf(d)) << std::hexfloat << d;
    ++compared;
  }
  // Guards against a loop that skips nearly everything. Half of the 300000 values are random bit
  // patterns, and about 1 in 256 of those is infinite or NaN, so only some 600 should be skipped.
  EXPECT_GT(compared, 250000);
}

// The values sit where %g changes form. 1e-4 prints as 0.0001 but 9.99999e-5 takes an exponent,
// and 999999.5 rounds up at six digits to 1e+06 while 999999 stays plain.
TEST(LeanNumbers, ShortFormEdges) {
  const double values[] = {0.0, -0.0, 1.0, -1.0, 0.1, 1e-4, 9.99999e-5, 999999.0, 1e6, 999999.5,
                           2.5e6, 1e-5, double(FLT_MAX), double(-FLT_MAX), double(FLT_MIN),
                           double(std::numeric_limits<float>::denorm_min()), 123456789.0, 0.5,
                           std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity()};
  for (double v : values) {
    SCOPED_TRACE(v);
    EXPECT_EQ(Short(v), Printf(v));
  }
}

struct VertexCase {
  const char* line;
  bool parsed;
  float x = 0, y = 0, z = 0;
};

// A number ends at the first character that can't continue it, so "1-2-3" is three numbers and
// "3x" is 3 with ignored text after it. Values beyond the float range are refused at both ends:
// 1e39 is too large, and 1e-50 would become zero.
TEST(LeanNumbers, VertexLineNumbers) {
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
    // No case expects -7, so a refused line that had already stored its first number would show.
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

// 16777217 is 2^24 + 1, which a float can't hold, so it becomes 16777216. 1e-40 is below the
// normal range but still a nonzero float, so it is accepted, and its reduced precision shows when
// it prints as 9.99995e-41.
TEST(LeanNumbers, NumbersAreReadInSinglePrecision) {
  float xyz[3];
  ASSERT_TRUE(ParseVertex("v 0.1 16777217 1e-40", xyz));
  EXPECT_EQ(xyz[0], 0.1f);
  EXPECT_EQ(xyz[1], 16777216.0f);
  EXPECT_EQ(xyz[2], 1e-40f);
  char out[kVertexLineMax];
  EXPECT_EQ(std::string(out, FormatVertexLine(out, xyz)), "v 0.1 1.67772e+07 9.99995e-41");
}

TEST(LeanNumbers, LongestVertexLineFits) {
  const float xyz[3] = {-FLT_MAX, -std::numeric_limits<float>::denorm_min(), -1.17549e-38f};
  char out[kVertexLineMax];
  const std::string line(out, FormatVertexLine(out, xyz));
  EXPECT_EQ(line, "v -3.40282e+38 -1.4013e-45 -1.17549e-38");
  EXPECT_LE(line.size(), kVertexLineMax);
}

}  // namespace
