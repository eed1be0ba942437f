// The coordinate form against the C library's own "%#.6g", the oracle of
// the format. The normal run checks a fixed-seed sample; set
// QOBJ_FORMAT_SAMPLES (e.g. 50000000) for the long run:
//   QOBJ_FORMAT_SAMPLES=50000000 test_text --gtest_filter='CoordinateFormat*'
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "text/NumberFormat_internal.h"

namespace {

using qobj::text::FormatCoordinate;
using qobj::text::FormatCoordinateViaToChars;
using qobj::text::FormatUnsigned;
using qobj::text::kCoordinateMaxChars;
using qobj::text::kUnsignedMaxChars;

std::string Ours(double v) {
  char buf[kCoordinateMaxChars + 8];
  return std::string(buf, FormatCoordinate(v, buf));
}

std::string OursViaToChars(double v) {
  char buf[kCoordinateMaxChars + 8];
  return std::string(buf, FormatCoordinateViaToChars(v, buf));
}

std::string RawPrintf(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%#g", v);
  return buf;
}

// glibc drops the zeros of the alternate form when rounding carries a value
// of [999999.5, 1e6) into scientific notation ("1.e+06"); C requires the
// precision's digits, "1.00000e+06", and the file form keeps them. This is
// the one place the oracle is corrected.
bool IsGlibcCarryDefect(double v, const std::string& printed) {
  const double a = std::fabs(v);
  return a >= 999999.5 && a < 1e6 && printed == (std::signbit(v) ? "-1.e+06" : "1.e+06");
}

std::string Printf(double v) {
  const std::string printed = RawPrintf(v);
  if (IsGlibcCarryDefect(v, printed)) return std::signbit(v) ? "-1.00000e+06" : "1.00000e+06";
  return printed;
}

size_t SampleCount() {
  const char* env = std::getenv("QOBJ_FORMAT_SAMPLES");
  if (env != nullptr && *env != '\0') return std::strtoull(env, nullptr, 10);
  return 200000;
}

class CoordinateFormat : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(std::setlocale(LC_ALL, "C"), nullptr); }

  // Counts mismatches and reports the first few, so a systematic fault
  // does not flood the log.
  void Check(double v) {
    const std::string expected = Printf(v);
    const std::string ours = Ours(v);
    const std::string viaToChars = OursViaToChars(v);
    ++checked_;
    if (ours != expected || viaToChars != expected) {
      if (++failures_ <= 10) {
        ADD_FAILURE() << "value " << std::hexfloat << v << ": printf " << expected << ", ours " << ours
                      << ", via to_chars " << viaToChars;
      }
    }
    ASSERT_LE(ours.size(), kCoordinateMaxChars);
  }
  void CheckFloatBits(uint32_t bits) { Check(double(std::bit_cast<float>(bits))); }

  size_t checked_ = 0;
  size_t failures_ = 0;
};

TEST_F(CoordinateFormat, ExamplesOfTheFileForm) {
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {
      {1.0, "1.00000"},          {0.5, "0.500000"},       {-2.25, "-2.25000"},
      {0.0, "0.00000"},          {-0.0, "-0.00000"},      {double(0.1f), "0.100000"},
      {double(12.3456789f), "12.3457"}, {100000.0, "100000."}, {1000000.0, "1.00000e+06"},
      {1250000.0, "1.25000e+06"}, {double(0.00001f), "1.00000e-05"},
      {double(0.0001f), "0.000100000"},  {999999.5, "1.00000e+06"}, {100000.5, "100000."},
      {100001.5, "100002."},     {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
      {std::numeric_limits<double>::quiet_NaN(), "nan"},
      {-std::numeric_limits<double>::quiet_NaN(), "-nan"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Ours(c.value), c.text);
    EXPECT_EQ(OursViaToChars(c.value), c.text);
    EXPECT_EQ(Printf(c.value), c.text);
  }
}

// The correction above is only for the carry defect: just below the
// carry printf and the file form agree, and the carry values themselves
// really are printed short by this C library (or correctly, by another).
TEST_F(CoordinateFormat, OracleCorrectionCoversOnlyTheCarryIntoAMillion) {
  EXPECT_EQ(RawPrintf(999999.4), "999999.");
  EXPECT_EQ(Ours(999999.4), "999999.");
  for (const double v : {999999.5, 999999.75, double(std::nextafter(1e6f, 0.0f))}) {
    SCOPED_TRACE(v);
    const std::string raw = RawPrintf(v);
    EXPECT_TRUE(raw == "1.00000e+06" || IsGlibcCarryDefect(v, raw)) << raw;
    EXPECT_EQ(Ours(v), "1.00000e+06");
    EXPECT_EQ(Ours(-v), "-1.00000e+06");
  }
}

// Every power of ten a float can approach, a few ulps either side, and the
// decimal rounding boundaries d.dddd5 x 10^X just below and above.
TEST_F(CoordinateFormat, PowersOfTenAndRoundingBoundaries) {
  for (int p = -46; p <= 39; ++p) {
    const float base = std::pow(10.0f, float(p));
    float below = base, above = base;
    for (int step = 0; step < 8; ++step) {
      Check(below);
      Check(-below);
      Check(above);
      below = std::nextafter(below, 0.0f);
      above = std::nextafter(above, std::numeric_limits<float>::infinity());
    }
    for (const double boundary : {1.000005, 9.999995, 9.999985, 1.234565, 5.000005}) {
      const float b = float(boundary * std::pow(10.0, p));
      Check(b);
      Check(std::nextafter(b, 0.0f));
      Check(std::nextafter(b, std::numeric_limits<float>::infinity()));
    }
  }
  // Exact ties at the sixth digit: n + 0.5 and (n + 0.5) / 2^j.
  for (uint32_t n = 100000; n < 1000000; n += 7919) {
    for (int j = 0; j < 20; ++j) Check(std::ldexp(double(n) + 0.5, -j));
  }
  EXPECT_EQ(failures_, 0u) << "of " << checked_;
}

TEST_F(CoordinateFormat, SpecialValuesAndSubnormals) {
  const uint32_t specials[] = {0x00000000u, 0x80000000u, 0x00000001u, 0x80000001u, 0x007fffffu,
                               0x00800000u, 0x7f7fffffu, 0xff7fffffu, 0x7f800000u, 0xff800000u,
                               0x7fc00000u, 0xffc00000u, 0x7f800001u, 0x3f800000u, 0x3effffffu};
  for (uint32_t bits : specials) CheckFloatBits(bits);
  for (uint32_t bits = 1; bits < 0x00800000u; bits = bits * 3 + 1) CheckFloatBits(bits);
  const double doubles[] = {std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::min(),
                            std::numeric_limits<double>::max(), 1e-300, 1e300, 123456789012.0};
  for (double d : doubles) {
    Check(d);
    Check(-d);
  }
  EXPECT_EQ(failures_, 0u) << "of " << checked_;
}

TEST_F(CoordinateFormat, RandomFloatsAgreeWithPrintf) {
  std::mt19937_64 random(0x51ab0b1e);
  const size_t n = SampleCount();
  std::uniform_int_distribution<uint32_t> biased(100, 170);  // about 1e-16 to 1e13
  for (size_t i = 0; i < n && failures_ <= 10; ++i) {
    const uint32_t r = uint32_t(random());
    switch (i % 4) {
      case 0:  // every bit pattern: all exponents, subnormals, NaN, inf
        CheckFloatBits(r);
        break;
      case 1:  // the range most coordinates live in
        CheckFloatBits((r & 0x807fffffu) | (biased(random) << 23));
        break;
      case 2:  // doubles that are not floats take the other path
        Check(std::bit_cast<double>(random()));
        break;
      default:  // a decimal of six digits and exponent -6..7, as coordinates are written
        Check(double(float(double(r % 900000 + 100000) * std::pow(10.0, int(r >> 28) - 10))));
        break;
    }
  }
  EXPECT_EQ(failures_, 0u) << "of " << checked_;
}

TEST_F(CoordinateFormat, DoesNotFollowTheProcessLocale) {
  if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "de_DE.UTF-8 locale not installed";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%#g", 0.5);
  const std::string localised = buf;
  EXPECT_EQ(Ours(0.5), "0.500000");
  EXPECT_EQ(Ours(1250000.0), "1.25000e+06");
  std::setlocale(LC_ALL, "C");
  EXPECT_EQ(localised, "0,500000") << "the locale should have changed printf's decimal point";
}

// Every value below 10^6, each side of every power of ten, and a spread of
// random values of every length, against std::to_chars.
TEST(UnsignedFormat, AgreesWithToChars) {
  const auto check = [](uint64_t v) {
    char ours[kUnsignedMaxChars + 8], theirs[kUnsignedMaxChars];
    const char* end = FormatUnsigned(v, ours);
    const char* expected = std::to_chars(theirs, theirs + sizeof theirs, v).ptr;
    return std::string_view(ours, size_t(end - ours)) == std::string_view(theirs, size_t(expected - theirs));
  };
  std::vector<uint64_t> wrong;
  for (uint64_t v = 0; v < 1000000; ++v) {
    if (!check(v)) wrong.push_back(v);
  }
  for (uint64_t p = 10; p <= 10000000000000000000ull; p *= 10) {
    for (const uint64_t v : {p - 1, p, p + 1}) {
      if (!check(v)) wrong.push_back(v);
    }
    if (p > std::numeric_limits<uint64_t>::max() / 10) break;
  }
  std::mt19937_64 random(7);
  for (int i = 0; i < 1000000; ++i) {
    const uint64_t v = random() >> (random() % 64);
    if (!check(v)) wrong.push_back(v);
  }
  if (!check(std::numeric_limits<uint64_t>::max())) wrong.push_back(std::numeric_limits<uint64_t>::max());
  EXPECT_TRUE(wrong.empty()) << wrong.size() << " wrong, the first " << wrong.front();
}

}  // namespace
