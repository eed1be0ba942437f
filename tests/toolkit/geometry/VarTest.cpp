/*
 * Checks a 16.16 fixed-point value and the free functions around it: conversions, arithmetic,
 * snapping, call counters and byte swapping. Most tests walk a table of cases and compare the raw
 * 32-bit integer, so a result off by one unit of 1/65536 fails. The counters are globals shared by
 * the tests, so the tests that change them set them back to 0 before they end. Calls of the debug
 * hook are measured with a HookCounter made before the operation under test.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "HookCounter.h"
#include "toolkit/geometry/Var.h"

namespace {

// As raw values these are -32768.0 and 32767 + 65535/65536, the ends where wrapping and saturating
// results land.
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();

// Takes the bits unscaled: Raw(1) is 1/65536, while AVar(1) has the raw value 65536.
AVar Raw(int32_t r) { return AVar::FromRaw(r); }

TEST(AVarTest, NumbersEnterByTheirType) {
  struct Case {
    const char* what;
    AVar value;
    int32_t raw;
  };
  // The argument's type picks the meaning: an int is multiplied by 65536, a long is already raw, a
  // float is scaled and cut toward zero. So 32768 as an int gives 2^31, which wraps to kMin, while
  // floats beyond the range stop at the ends.
  const Case cases[] = {
      {"int 1", AVar(1), 65536},
      {"int -2", AVar(-2), -131072},
      {"int 32767", AVar(32767), 32767 * 65536},
      {"int 32768 wraps", AVar(32768), kMin},
      {"long 65536", AVar(65536L), 65536},
      {"long -1", AVar(-1L), -1},
      {"long keeps its low 32 bits", AVar(long(0x100000005LL)), 5},
      {"float 1.5", AVar(1.5f), 98304},
      {"float -1.5", AVar(-1.5f), -98304},
      {"float -0.00001 truncates toward zero", AVar(-0.00001f), 0},
      {"float 1/65536", AVar(1.0f / 65536.0f), 1},
      {"float too large saturates", AVar(1e10f), kMax},
      {"float too small saturates", AVar(-1e10f), kMin},
      {"float infinity saturates", AVar(std::numeric_limits<float>::infinity()), kMax},
      {"float NaN is 0", AVar(std::numeric_limits<float>::quiet_NaN()), 0},
      {"raw", AVar::FromRaw(-7), -7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.value.raw, c.raw);
  }
}

TEST(AVarTest, IntegerPartRoundsTowardMinusInfinity) {
  struct Case {
    int32_t raw;
    int whole;
  };
  // Negative fractions tell floor from truncation: raw -98304 is -1.5 and must give -2, not -1.
  constexpr Case cases[] = {{65536, 1}, {-1, -1}, {-32768, -1}, {98304, 1}, {-98304, -2}, {0, 0}, {kMin, -32768}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.raw);
    EXPECT_EQ(Raw(c.raw).IntPart(), c.whole);
  }
}

TEST(AVarTest, QuotientsAndProductsRoundAsStated) {
  struct Case {
    const char* what;
    AVar result;
    int32_t raw;
  };
  // The operand's type decides the rounding. Raw -5 by the int 2 is cut to -2, but times 0.5 it is
  // -5 * 32768 / 65536 = -2.5, which goes down to -3. Fixed division cuts toward zero: 65536 *
  // 65536 / 196608 = 21845.33 gives 21845, and the negative case mirrors it.
  const Case cases[] = {
      {"-1.5 by the int 4", AVar(-1.5f) / 4, -24576},
      {"raw -5 by the int 2 truncates", Raw(-5) / 2, -2},
      {"raw -5 fixed-times 0.5 rounds down", Raw(-5) * AVar(0.5f), -3},
      {"raw 5 fixed-times 0.5", Raw(5) * AVar(0.5f), 2},
      {"1.0 fixed-divided by 3.0", AVar(1) / AVar(3), 21845},
      {"-1.0 fixed-divided by 3.0", AVar(-1) / AVar(3), -21845},
      {"1.5 plus the int 2", AVar(1.5f) + 2, 229376},
      {"1.5 minus the int 2", AVar(1.5f) - 2, -32768},
      {"sums wrap", Raw(kMax) + AVar(1L), kMin},
      {"the most negative by -1 wraps", Raw(kMin) / -1, kMin},
      {"fixed divide by zero saturates up", AVar(1) / AVar(0), kMax},
      {"fixed divide by zero saturates down", AVar(-1) / AVar(0), kMin},
      {"fixed zero by zero is zero", AVar(0) / AVar(0), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.result.raw, c.raw);
  }
}

TEST(AVarTest, IntDivideByZeroSignalsAndKeepsTheValue) {
  HookCounter hooks;
  // Unlike the fixed-point division by zero, which saturates, the int one returns the dividend and
  // calls the hook once.
  EXPECT_EQ((AVar(3) / 0).raw, AVar(3).raw);
  EXPECT_EQ(hooks.Count(), 1);
}

TEST(AVarTest, SnapRoundsTheIntegerPartToPowersOfTwo) {
  struct Case {
    float value;
    int shift;
    float shrunk;
    float grown;
  };
  // The fraction is dropped by floor before the snap, so 4.5 at shift 2 grows to 4, not 8. 5.75
  // becomes 5, between the multiples 4 and 8; -1.5 becomes -2, between -4 and 0.
  constexpr Case cases[] = {
      {4.5f, 2, 4.0f, 4.0f},     {5.75f, 2, 4.0f, 8.0f},  {-1.5f, 2, -4.0f, 0.0f},  {8.0f, 2, 8.0f, 8.0f},
      {5.75f, 0, 5.0f, 5.0f},    {-0.5f, 0, -1.0f, -1.0f}, {100.0f, 4, 96.0f, 112.0f},
      // Shifts outside 0..15 are taken as the nearest end.
      {5.75f, -3, 5.0f, 5.0f},   {-1.5f, 20, -32768.0f, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.value << " shift " << c.shift);
    AVar shrunk(c.value);
    shrunk.SnapShrink(c.shift);
    EXPECT_EQ(shrunk.raw, AVar(c.shrunk).raw);
    AVar grown(c.value);
    grown.SnapGrow(c.shift);
    EXPECT_EQ(grown.raw, AVar(c.grown).raw);
  }
  // Growing past the largest integer part wraps like every 16.16 sum.
  AVar big(5.75f);
  // Shift 40 is taken as 15, so 5 grows to 32768, whose raw value 2^31 does not fit.
  big.SnapGrow(40);
  EXPECT_EQ(big.raw, kMin);
}

TEST(AVarTest, TrackCountersRunToTenThousandAndWrap) {
  AVar_ResetTracking();
  EXPECT_EQ(gAVarTrackCount, 0);
  EXPECT_EQ(gFVarTrackCount, 0);
  FVar_TrackImmidiateMath();
  // The counter shows 10000 before it returns to 0, so a full cycle takes 10001 calls.
  for (int i = 0; i < 10000; ++i) AVar_TrackImmidiateMath();
  EXPECT_EQ(gAVarTrackCount, 10000);
  AVar_TrackImmidiateMath();
  EXPECT_EQ(gAVarTrackCount, 0);
  AVar_TrackImmidiateMath();
  EXPECT_EQ(gAVarTrackCount, 1);
  EXPECT_EQ(gFVarTrackCount, 1);

  // Starts at 1 because the single call above already counted once.
  for (int i = 1; i < 10000; ++i) FVar_TrackImmidiateMath();
  EXPECT_EQ(gFVarTrackCount, 10000);
  FVar_TrackImmidiateMath();
  EXPECT_EQ(gFVarTrackCount, 0);
  EXPECT_EQ(gAVarTrackCount, 1);

  AVar_ResetTracking();
  EXPECT_EQ(gAVarTrackCount, 0);
  EXPECT_EQ(gFVarTrackCount, 0);
}

TEST(AVarTest, InitializationCounterPairsAndGoesBelowZeroWithASignal) {
  // Starts from a known value, since the counter is global.
  _AVar_Initialization_counter = 0;
  HookCounter hooks;
  EXPECT_EQ(AVar_Initialize(), 0);
  EXPECT_EQ(AVar_Initialize(), 0);
  EXPECT_EQ(_AVar_Initialization_counter, 2);
  AVar_Destroy();
  AVar_Destroy();
  EXPECT_EQ(_AVar_Initialization_counter, 0);
  EXPECT_EQ(hooks.Count(), 0);
  // One call more than was initialized: this one signals, the paired ones above did not.
  AVar_Destroy();
  EXPECT_EQ(_AVar_Initialization_counter, -1);
  EXPECT_EQ(hooks.Count(), 1);
  _AVar_Initialization_counter = kMin;
  AVar_Destroy();
  EXPECT_EQ(_AVar_Initialization_counter, kMax);
  _AVar_Initialization_counter = 0;
}

TEST(AVarTest, EndianSwapReversesWholeWordsOnly) {
  struct Case {
    int byteCount;
    unsigned char expected[10];
  };
  // Only byteCount / 4 words are reversed: 9 bytes make two words and the ninth stays. A negative
  // count changes nothing.
  constexpr Case cases[] = {
      {0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
      {3, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
      {4, {4, 3, 2, 1, 5, 6, 7, 8, 9, 10}},
      {6, {4, 3, 2, 1, 5, 6, 7, 8, 9, 10}},
      {9, {4, 3, 2, 1, 8, 7, 6, 5, 9, 10}},
      {-4, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.byteCount);
    // One byte in, so the words are not aligned.
    unsigned char buffer[11] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    AVar_EndianSwapBuffer(buffer + 1, c.byteCount);
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(std::memcmp(buffer + 1, c.expected, 10), 0);
  }
  // Passes by returning: a null buffer must not be touched even with a count of 8.
  AVar_EndianSwapBuffer(nullptr, 8);
}

TEST(AVarTest, EndianSwapTurnsAnAVarBufferAround) {
  AVar values[2] = {AVar(1), AVar::FromRaw(-2)};
  AVar_EndianSwapBuffer(values, sizeof values);
  // 1.0 is 0x00010000 and raw -2 is 0xFFFFFFFE; reversing whole words gives these values on either
  // byte order.
  EXPECT_EQ(uint32_t(values[0].raw), 0x00000100u);
  EXPECT_EQ(uint32_t(values[1].raw), 0xFEFFFFFFu);
}

}  // namespace

namespace {

// An expression that does not compile makes the concept false instead of breaking the build, so
// forbidden operand types can be tested.
template <class T>
concept AddsTo = requires(AVar v, T n) { v + n; };
template <class T>
concept DividesBy = requires(AVar v, T n) { v / n; };

TEST(AVarTest, OnlyIntsAndAVarsMixWithAnAVar) {
  static_assert(AddsTo<int> && AddsTo<AVar> && DividesBy<int> && DividesBy<AVar>);
  // A long is a raw value and a float a real number, never a unit count.
  static_assert(!AddsTo<long> && !AddsTo<float> && !AddsTo<double> && !DividesBy<long> && !DividesBy<float>);
}

TEST(AVarTest, CountersWrapInsteadOfOverflowing) {
  // Far above 10000, the next step is a plain wrapping increment, not the return to 0.
  gAVarTrackCount = std::numeric_limits<int32_t>::max();
  AVar_TrackImmidiateMath();
  EXPECT_EQ(gAVarTrackCount, std::numeric_limits<int32_t>::min());
  _AVar_Initialization_counter = std::numeric_limits<int32_t>::max();
  AVar_Initialize();
  EXPECT_EQ(_AVar_Initialization_counter, std::numeric_limits<int32_t>::min());
  // Later tests must not inherit the wrapped counters.
  _AVar_Initialization_counter = 0;
  AVar_ResetTracking();
}

}  // namespace
