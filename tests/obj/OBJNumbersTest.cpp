/*
 * Holds the project's number scanner against the C library: the same text goes through sscanf and
 * through ScanNumber, and both must agree on success, characters used and the value down to its
 * bits. Fixed edge cases, random text and printed random values feed this comparison for float and
 * often for double. Further tests cover several numbers in a row, the stream readers of OBJModel,
 * 32-bit integers and independence from the process locale. Random generators have fixed seeds, so
 * a failure can be repeated.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "obj/OBJModel.h"
#include "text/NumberScan_internal.h"

namespace {

// What sscanf makes of text in the C locale: conversions, characters used, value.
template <class T>
struct Scanned {
  int converted = 0;
  int used = -1;
  T value{};
};

// The size of T picks the conversion, because sscanf writes through an untyped pointer and %f for
// a double would store the wrong width. %n records the characters used and does not add to the
// returned count.
template <class T>
Scanned<T> Reference(const std::string& text) {
  Scanned<T> r;
  r.value = T(-777);
  r.converted = std::sscanf(text.c_str(), sizeof(T) == 4 ? "%f%n" : "%lf%n", &r.value, &r.used);
  // For empty or blank text sscanf returns EOF, a negative number, which counts here as no
  // conversion.
  if (r.converted < 0) r.converted = 0;
  return r;
}

template <class T>
Scanned<T> Ours(const std::string& text) {
  Scanned<T> r;
  r.value = T(-777);
  // The scanner gets a begin and end pointer and returns where it stopped, or null when no number
  // was found.
  const char* end = qobj::text::ScanNumber<qobj::text::Syntax::kScanf>(text.data(), text.data() + text.size(), r.value);
  r.converted = end != nullptr;
  r.used = end != nullptr ? int(end - text.data()) : -1;
  return r;
}

// Comparing bytes tells -0 from 0, which == would not. NaNs may differ in their payload and only
// need the same sign.
template <class T>
bool SameBits(T a, T b) {
  return std::memcmp(&a, &b, sizeof(T)) == 0 ||
         (std::isnan(a) && std::isnan(b) && std::signbit(a) == std::signbit(b));
}

template <class T>
void ExpectSame(const std::string& text, const Scanned<T>& expected, const Scanned<T>& got) {
  SCOPED_TRACE("\"" + text + "\"");
  // A failed ASSERT leaves only this helper, not the test that called it, which is why the long
  // loops check HasFailure themselves.
  ASSERT_EQ(got.converted, expected.converted);
  if (expected.converted == 0) return;
  EXPECT_EQ(got.used, expected.used);
  EXPECT_TRUE(SameBits(got.value, expected.value)) << got.value << " vs " << expected.value;
}

const char* const kEdgeCases[] = {
    "1", "+1", "-1", "  \t 2.5", "1.", ".5", "-.5", "+.5", ".", "-", "+", "-.", "+-1", "1e5", "1E+05", "1e",
    "1e+", "1ex", "1e5e", "1e5.5", "1..2", "1,5", "00012", "0x", "+0x", "-0x", "0x.", "-0x.", "0xg", "0x1p",
    "0x1p+", "0x1.8p1", "0X1P-2", "0x.8", "0x1e3", "0xp1", "00x1", "inf", "+inf", "-INF", "infinity",
    "INFINITYx", "infin", "infinit", "in", "nan", "-nan", "NaN(12)", "na", "3.4028235e38", "3.4028236e38",
    "1e400", "-1e400", "1e-45", "1e-46", "1e-400", "-1e-400", "0x1p-149", "0x1p-150", "0x1p128", "1e-320",
    "0.00000000000000000000000000000000000000000000000000000001", "123456789012345678901234567890e-400",
    "179769313486231580793728971405303415079934632184752e300", "2.4703282292062328e-324",
    "0.1000000000000000055511151231257827021181583404541015625"};

}  // namespace

TEST(OBJNumbers, ScanfCornerCasesFloatAndDouble) {
  for (const char* text : kEdgeCases) {
    ExpectSame<float>(text, Reference<float>(text), Ours<float>(text));
    ExpectSame<double>(text, Reference<double>(text), Ours<double>(text));
  }
}

TEST(OBJNumbers, RandomTextMatchesScanf) {
  const std::string alphabet = "0123456789.eE+-xXpPinfatyINFNAaBcdD \t1";
  std::mt19937 rng(20240607);
  for (int i = 0; i < 200000; ++i) {
    std::string text;
    // Lengths run from 0 to 11, so empty text occurs too.
    for (unsigned k = rng() % 12; k > 0; --k) text += alphabet[rng() % alphabet.size()];
    ExpectSame<float>(text, Reference<float>(text), Ours<float>(text));
    ExpectSame<double>(text, Reference<double>(text), Ours<double>(text));
    // Stopping at the first mismatch keeps one fault from printing thousands of reports.
    if (HasFailure()) return;
  }
}

TEST(OBJNumbers, RoundTripsOfRandomValues) {
  std::mt19937 rng(7);
  char text[64];
  for (int i = 0; i < 100000; ++i) {
    // Any 32-bit pattern is taken as a float, including infinities, NaNs and subnormals. Nine
    // significant digits identify a finite float exactly; the %.3e form gives shorter text whose
    // value lies elsewhere.
    uint32_t bits = rng();
    float f;
    std::memcpy(&f, &bits, 4);
    std::snprintf(text, sizeof text, i % 2 ? "%.9g" : "%.3e", double(f));
    ExpectSame<float>(text, Reference<float>(text), Ours<float>(text));
    if (HasFailure()) return;
  }
}

TEST(OBJNumbers, CommaLocaleChangesNothing) {
  std::vector<Scanned<float>> expected;
  // The reference values must be taken before the locale changes, as sscanf itself follows the
  // locale.
  for (const char* text : kEdgeCases) expected.push_back(Reference<float>(text));
  // The name is copied into a string because a later setlocale call may overwrite the buffer it
  // returned.
  const std::string saved = std::setlocale(LC_ALL, nullptr);
  if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "no comma-decimal locale";
  Scanned<float> commaInC = Reference<float>("1,5");
  for (size_t i = 0; i < std::size(kEdgeCases); ++i) {
    ExpectSame<float>(kEdgeCases[i], expected[i], Ours<float>(kEdgeCases[i]));
  }
  // The locale belongs to the whole process and is put back before the final check, so later tests
  // don't run with a decimal comma.
  std::setlocale(LC_ALL, saved.c_str());
  EXPECT_EQ(commaInC.value, 1.5f);  // what a locale-bound reader would have done
}

TEST(OBJNumbers, ScanNumbersStopsAtTheFirstFailure) {
  struct Case {
    const char* text;
    int converted;
    float expected[3];
  };
  // No separator is needed between numbers: "1.5.5 2" gives 1.5, 0.5 and 2. A comma ends the run,
  // so "1,2,3" yields one number, and slots after the stop keep the zeros they started with.
  constexpr Case kCases[] = {{" 1 2 3", 3, {1, 2, 3}},       {"1 2", 2, {1, 2, 0}},         {"1,2,3", 1, {1, 0, 0}},
                             {"1.5.5 2", 3, {1.5, 0.5, 2}}, {"nan(1) 2 3", 1, {NAN, 0, 0}}, {"p 1 2", 0, {0, 0, 0}},
                             {"1e 2 3", 3, {1, 2, 3}},       {"0x10 -0x.8p1 +7", 3, {16, -1, 7}}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    float out[3] = {0, 0, 0};
    const std::string text = c.text;
    EXPECT_EQ(qobj::text::ScanNumbers<qobj::text::Syntax::kScanf>(text.data(), text.data() + text.size(), out, 3), c.converted);
    float ref[3] = {0, 0, 0};
    const int converted = std::sscanf(c.text, "%f %f %f", &ref[0], &ref[1], &ref[2]);
    EXPECT_EQ(converted < 0 ? 0 : converted, c.converted);
    for (int k = 0; k < 3; ++k) {
      EXPECT_TRUE(SameBits(out[k], ref[k]));
      EXPECT_TRUE(SameBits(out[k], c.expected[k]));
    }
  }
}

TEST(OBJNumbers, StreamReadersStoreZeroForWhatIsMissing) {
  WavefrontOBJ::OBJModel m(true);
  std::istringstream four(" 1.5 -2 0x1p2 nan tail");
  // The nines show that each component is written, including those with no number in the text.
  WavefrontOBJ::OBJVector v{9, 9, 9, 9};
  m.readOBJVector(v, four);
  EXPECT_EQ(v.x, 1.5f);
  EXPECT_EQ(v.y, -2.0f);
  EXPECT_EQ(v.z, 4.0f);
  EXPECT_TRUE(std::isnan(v.w));
  std::string rest;
  // Reading stops after the fourth number, leaving the next word in the stream.
  four >> rest;
  EXPECT_EQ(rest, "tail");

  std::istringstream two("0.25 +1e1");
  m.readOBJVector(v, two);
  EXPECT_EQ(v.x, 0.25f);
  EXPECT_EQ(v.y, 10.0f);
  EXPECT_EQ(v.z, 0.0f);
  EXPECT_EQ(v.w, 0.0f);

  double d[3] = {9, 9, 9};
  // After the failure at x the 3 is not tried, and the remaining values are set to zero.
  std::istringstream bad("1 x 3");
  m.readThreeDouble(d, bad);
  EXPECT_EQ(d[0], 1.0);
  EXPECT_EQ(d[1], 0.0);
  EXPECT_EQ(d[2], 0.0);
  std::istringstream exact("0.1 1e-320 1e999");
  m.readThreeDouble(d, exact);
  EXPECT_EQ(d[0], 0.1);
  EXPECT_EQ(d[1], 1e-320);
  EXPECT_EQ(d[2], INFINITY);
}

TEST(OBJNumbers, Int32Corners) {
  struct Case {
    const char* text;
    bool ok;
    int32_t value;
    int used;
  };
  // Parsing ends at the first character that is not a digit, and used includes the sign: "-3/4"
  // gives -3 after 2 characters. Leading zeros don't count towards overflow, so the limit depends
  // on the value and not on the length. Having no digits or leaving the 32-bit range yields null.
  constexpr Case kCases[] = {{"12", true, 12, 2},           {"-3/4", true, -3, 2},       {"+5", true, 5, 2},
                             {"-", false, 0, 0},            {"/1", false, 0, 0},         {"2147483647", true, INT32_MAX, 10},
                             {"-2147483648", true, INT32_MIN, 11}, {"2147483648", false, 0, 0}, {"99999999999999", false, 0, 0},
                             {"000000000000000000000012/", true, 12, 24},
                             {"-00000000000000000000002147483648", true, INT32_MIN, 33},
                             {"00000000000000000000002147483648", false, 0, 0},
                             {"00000000000000000000012345678901", false, 0, 0}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    int32_t v = 0;
    const char* end = qobj::text::ParseInt32(c.text, c.text + std::strlen(c.text), v);
    ASSERT_EQ(end != nullptr, c.ok);
    if (c.ok) {
      EXPECT_EQ(v, c.value);
      EXPECT_EQ(end - c.text, c.used);
    }
  }
}

TEST(OBJNumbers, PlainDecimalsOfEveryLengthMatchScanf) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> value(-20000.0, 20000.0);
  char text[64];
  for (int i = 0; i < 200000; ++i) {
    const int decimals = i % 14;
    // Precision cycles through 0 to 13 decimals while the divisor cycles through powers of two
    // from 1 to 2^19, so long and short fractions meet both large and small magnitudes.
    std::snprintf(text, sizeof text, "%.*f", decimals, value(rng) / double(1 << (i % 20)));
    ExpectSame<float>(text, Reference<float>(text), Ours<float>(text));
    ExpectSame<double>(text, Reference<double>(text), Ours<double>(text));
    if (HasFailure()) return;
  }
}

// Decimals of up to 17 digits next to a point halfway between two floats:
// some of them divide to exactly that point in a double, and rounding the
// double again would then decide them wrongly; also the points themselves.
TEST(OBJNumbers, DecimalsNearFloatMidpointsMatchScanf) {
  std::mt19937 rng(5);
  char text[96];
  for (int i = 0; i < 100000; ++i) {
    const int exponent = int(rng() % 40) - 6;
    const float low = std::ldexp(1.0f + float(rng() % (1u << 23)) / float(1 << 23), exponent);
    // The midpoint needs one bit more than a float holds, so a double represents it exactly.
    const double mid = (double(low) + double(std::nextafter(low, INFINITY))) / 2;
    // 0.30103 is log10(2), which turns the binary exponent into decimal digits: exponent 10 gives
    // 1 + 3 = 4, as for 1024.
    const int intDigits = exponent < 0 ? 1 : 1 + int(exponent * 0.30103);
    // Every third text spells the midpoint out in full: it is a multiple of 2^(exponent - 24), so
    // 24 - exponent decimals suffice, 14 for exponent 10. The others are cut to about 15 to 17
    // digits and land on or just beside it.
    const int decimals = i % 3 == 0 ? std::max(0, 24 - exponent) : std::max(0, 15 + int(rng() % 3) - intDigits);
    std::snprintf(text, sizeof text, "%.*f", decimals, mid);
    const std::string t = (i % 2 ? "-" : "") + std::string(text);
    ExpectSame<float>(t, Reference<float>(t), Ours<float>(t));
    ExpectSame<double>(t, Reference<double>(t), Ours<double>(t));
    if (HasFailure()) return;
  }
}
