/*
 * Samples bitmaps at fixed-point coordinates and compares the results with interpolations worked
 * out by hand. The readers named Wrap repeat the image in both directions, while the Safe reader
 * clamps to its edges. Values come from 8, 16 or 32-bit depths, from three bytes of a colour, or
 * from three words of a 64-bit pixel. A map that a reader cannot index gives zero, which looks the
 * same as a real zero, so the refusal test fills its maps with other values.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "BitMapFixtures.h"

using namespace qobj::test;
using namespace std::string_literals;

namespace {

// Coordinates have 16 fraction bits, so 65536 is one pixel and 32768 half a pixel.
constexpr int32_t kOne = 65536;

// A map of 16-bit values, row by row.
void Map16(ABitMap& b, int w, int h, const std::vector<uint16_t>& v) {
  // The count is checked first because the copy below takes its length from the vector, not from
  // the bitmap.
  ASSERT_EQ(int(v.size()), w * h);
  ASSERT_NE(b.Allocate(w, h, 16), nullptr);
  std::memcpy(b.pixels, v.data(), v.size() * 2);
}

// A 64-bit pixel from its words 0 to 3.
uint64_t Words64(uint16_t w0, uint16_t w1, uint16_t w2, uint16_t w3) {
  return uint64_t(w0) | uint64_t(w1) << 16 | uint64_t(w2) << 32 | uint64_t(w3) << 48;
}

TEST(BitMapSample, WrapRuleOnAFourPixelWideMap) {
  OwnedBitMap b;
  Map16(b, 4, 1, {0, 1000, 2000, 3000});
  struct Case {
    int32_t x;
    int expected;
  };
  const Case cases[] = {
      {3 * kOne + kOne / 2, 1500},  // 3.5: halfway from column 3 to column 0
      {-kOne / 2, 1500},            // -0.5: column 3 (-1 + 4), fraction 0.5
      {kOne + kOne / 4, 1250},      {0, 0},
      {-4 * kOne - kOne / 2, 1500},  // beyond one image size: a full modulo
      {7 * kOne + kOne / 2, 1500},  {30000 * kOne + kOne / 2, 500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    EXPECT_EQ(b->InterpolateZData_FromAlpha16_Wrap(c.x, 0), c.expected);
    // The map has one row, so any whole y wraps to row 0 and the result must not change.
    EXPECT_EQ(b->InterpolateZData_FromAlpha16_Wrap(c.x, 5 * kOne), c.expected);
  }
}

TEST(BitMapSample, UniformMapsReadTheirValueEverywhere) {
  OwnedBitMap b16, b8;
  Map16(b16, 3, 5, std::vector<uint16_t>(15, 1000));
  Draw(b8, {"\xFF\xFF", "\xFF\xFF"}, 8);
  // The list mixes fractions, negatives and both ends of the 32-bit range. Sizes 3 and 5 are no
  // powers of two, so wrapping by a bit mask would fail, and the weights must sum to exactly one
  // for 1000 to come back.
  const int32_t coords[] = {0, 12345, -98765, 3 * kOne - 1, INT32_MAX, INT32_MIN, 77 * kOne};
  for (int32_t x : coords) {
    for (int32_t y : coords) {
      SCOPED_TRACE(testing::Message() << x << "," << y);
      EXPECT_EQ(b16->InterpolateZData_FromAlpha16_Wrap(x, y), 1000);
      EXPECT_EQ(b16->InterpolateZData_9Samples_FromAlpha16_Wrap(x, y), 1000);
      // The 8-bit reader scales by 256: 255 reads as 65280.
      EXPECT_EQ(b8->InterpolateZData_FromAlpha8_Wrap(x, y), 65280);
      EXPECT_EQ(b8->InterpolateZData_9Samples_FromAlpha8_Wrap(x, y), 65280);
    }
  }
}

TEST(BitMapSample, EightBitReaderMatchesTheSixteenBitReaderOnValuesTimes256) {
  OwnedBitMap b8, b16;
  // The s suffix keeps the embedded zero bytes, which would end a plain C string.
  const Art art = {"\x00\x10\xFF\x7F"s, "\x33\xC8\x01\x80"s, "\x05\xAA\x55\xFE"s};
  ASSERT_NE(b8->Allocate(4, 3, 8), nullptr);
  std::vector<uint16_t> scaled;
  for (int y = 0; y < 3; ++y) {
    std::memcpy(static_cast<char*>(b8->pixels) + y * 4, art[y].data(), 4);
    // The cast to uint8_t comes first because char may be signed, and 0xFF would then scale to
    // -256 instead of 65280.
    for (char c : art[y]) scaled.push_back(uint16_t(uint8_t(c) * 256));
  }
  Map16(b16, 4, 3, scaled);
  // The ranges start below zero and run past twice the image size, and the odd steps make the
  // fractions vary from one sample to the next.
  for (int32_t x = -5 * kOne; x < 9 * kOne; x += 12289) {
    for (int32_t y = -4 * kOne; y < 7 * kOne; y += 15013) {
      SCOPED_TRACE(testing::Message() << x << "," << y);
      EXPECT_EQ(b8->InterpolateZData_FromAlpha8_Wrap(x, y),
                b16->InterpolateZData_FromAlpha16_Wrap(x, y));
      EXPECT_EQ(b8->InterpolateZData_9Samples_FromAlpha8_Wrap(x, y),
                b16->InterpolateZData_9Samples_FromAlpha16_Wrap(x, y));
    }
  }
}

TEST(BitMapSample, BilinearInterpolatesDownTheColumnsThenAcross) {
  OwnedBitMap b;
  Map16(b, 2, 2, {0, 4000, 1000, 6000});
  // Halfway down, the columns give 500 and 5000, and halfway between these is 2750.
  EXPECT_EQ(b->InterpolateZData_FromAlpha16_Wrap(kOne / 2, kOne / 2), 2750);
  EXPECT_EQ(b->InterpolateZData_FromAlpha16_Wrap(0, kOne / 4), 250);
  EXPECT_EQ(b->InterpolateZData_FromAlpha16_Wrap(kOne / 4, 0), 1000);
}

TEST(BitMapSample, NineSamplesWeighTheNeighbours) {
  OwnedBitMap b;
  std::vector<uint16_t> v(25, 0);
  v[2 * 5 + 2] = 1600;
  v[1 * 5 + 2] = 800;
  v[1 * 5 + 1] = 160;
  Map16(b, 5, 5, v);
  // (4 x 1600 + 2 x 800 + 160) / 16
  EXPECT_EQ(b->InterpolateZData_9Samples_FromAlpha16_Wrap(2 * kOne, 2 * kOne), 510);
}

TEST(BitMapSample, SafeReaderClampsAtTheEdges) {
  OwnedBitMap b;
  ASSERT_NE(b->Allocate(3, 2, 32), nullptr);
  const int32_t v[6] = {0, 100, 200, 1000, 1100, 1200};
  std::memcpy(b->pixels, v, sizeof v);
  struct Case {
    int32_t x, y, expected;
  };
  // At (1.5, 0.5) the columns give 600 and 700, hence 650. A coordinate past the far edge is held
  // just below the last pixel, so 100 + 100 x 65535 / 65536 rounds down to 199. With both
  // coordinates clamped, the columns give 1099 and 1199, and the step across rounds down again to
  // 1198.
  const Case cases[] = {
      {-5 * kOne, kOne / 2, 500},       {-5 * kOne, 0, 0},
      {kOne + kOne / 2, kOne / 2, 650}, {900 * kOne, 0, 199},
      {900 * kOne, 900 * kOne, 1198},   {INT32_MAX, INT32_MIN, 199},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
    EXPECT_EQ(b->InterpolateZData_Safe(c.x, c.y), c.expected);
  }
}

TEST(BitMapSample, SafeReaderOfSignedDepths) {
  OwnedBitMap b;
  ASSERT_NE(b->Allocate(2, 2, 32), nullptr);
  // The first row spans 2 to the 32nd less 1, more than a signed 32-bit difference can hold, so
  // the arithmetic must be wider.
  const int32_t v[4] = {INT32_MIN, INT32_MAX, -5, 5};
  std::memcpy(b->pixels, v, sizeof v);
  EXPECT_EQ(b->InterpolateZData_Safe(0, 0), INT32_MIN);
  // INT32_MIN + ((-5 - INT32_MIN) x 0.5, rounded down).
  EXPECT_EQ(b->InterpolateZData_Safe(0, kOne / 2), -1073741827);
}

TEST(BitMapSample, ColourMapGivesAPointFromItsThreeFields) {
  OwnedBitMap b;
  // x, y and z come from the second, third and fourth lowest bytes, each times 256. The lowest
  // byte, 0xFF here, must not leak into the result.
  Fill32(b, 3, 3, 0x302010FF);
  const APoint3D p = b->InterpolateAPoint3D_FromMRGB_Wrap(kOne / 3, -kOne / 2);
  EXPECT_EQ(p.x, 0x10 * 256);
  EXPECT_EQ(p.y, 0x20 * 256);
  EXPECT_EQ(p.z, 0x30 * 256);
  Fill32(b, 2, 2, 0x0000FF00);
  EXPECT_EQ(b->InterpolateAPoint3D_FromMRGB_Wrap(123456, 654321).x, 65280);
  Draw(b, {"\x00\x00"s});
  static_cast<uint32_t*>(b->pixels)[1] = 0x00008000;
  EXPECT_EQ(b->InterpolateAPoint3D_FromMRGB_Wrap(kOne / 2, 0).x, 0x40 * 256);
  // At 1.5 the right neighbour of the last column is column 0, so 0x80 and 0 again average to
  // 0x40.
  EXPECT_EQ(b->InterpolateAPoint3D_FromMRGB_Wrap(3 * kOne / 2, 0).x, 0x40 * 256);
}

TEST(BitMapSample, SixtyFourBitMaps) {
  OwnedBitMap b;
  ASSERT_NE(b->Allocate(4, 2, 64), nullptr);
  b->Paint(int64_t(Words64(1, 32768, 32768, 32768)));
  SetPixel(b, 1 * 4 + 2, Words64(9, 100, 200, 300));
  // The point (2.9, 1.2) returns pixel (2, 1) unblended: this reader drops the fraction, neither
  // rounding nor interpolating. Words 1 to 3 become x, y and z, and word 0 is ignored.
  const APoint3D nearest = b->InterpolateAPoint3D_FromMRGB64_Wrap(2 * kOne + 58982, kOne + 13107);
  EXPECT_EQ(nearest, (APoint3D{100, 200, 300}));
  // Just above -2 and -1 the coordinates round down to those numbers and wrap to column 2 and row
  // 1. Rounding toward zero would pick another pixel.
  EXPECT_EQ(b->InterpolateAPoint3D_FromMRGB64_Wrap(-2 * kOne + 1, -kOne + 1), (APoint3D{100, 200, 300}));
  EXPECT_EQ(b->InterpolateAPoint3D_FromMRGB64_Wrap(0, 0), (APoint3D{32768, 32768, 32768}));
  // A normal's component is twice the word's distance from 32768, so 32768 gives 0, 65535 gives
  // 65534 and 0 gives -65536.
  EXPECT_EQ(b->InterpolateNormal_FromMRGB64_Wrap(kOne / 2, 0), (APoint3D{0, 0, 0}));
  b->Paint(int64_t(Words64(0, 65535, 65535, 65535)));
  EXPECT_EQ(b->InterpolateNormal_FromMRGB64_Wrap(12345, 54321), (APoint3D{65534, 65534, 65534}));
  b->Paint(int64_t(Words64(0xFFFF, 0, 65535, 32768)));
  EXPECT_EQ(b->InterpolateNormal_FromMRGB64_Wrap(-kOne, kOne * 9), (APoint3D{-65536, 65534, 0}));
}

TEST(BitMapSample, ReadersRefuseMapsTheyCannotIndex) {
  OwnedBitMap eight, cropped, tiny, empty;
  Draw(eight, {"abcd", "efgh"}, 8);
  ASSERT_NE(cropped->AllocateCropped(8, 8, 2, 2, 4, 4, 16), nullptr);
  std::memset(cropped->pixels, 0x11, 2 * 2 * 2);
  // One column leaves the clamping reader no right neighbour, so it refuses the map, whereas the
  // wrapping reader above accepts a single row.
  Fill32(tiny, 1, 3, 77);
  for (int32_t x : {0, kOne, -kOne, INT32_MAX}) {
    SCOPED_TRACE(x);
    EXPECT_EQ(eight->InterpolateZData_FromAlpha16_Wrap(x, x), 0);
    EXPECT_EQ(eight->InterpolateZData_Safe(x, x), 0);
    EXPECT_EQ(eight->InterpolateAPoint3D_FromMRGB_Wrap(x, x), (APoint3D{0, 0, 0}));
    EXPECT_EQ(eight->InterpolateAPoint3D_FromMRGB64_Wrap(x, x), (APoint3D{0, 0, 0}));
    EXPECT_EQ(eight->InterpolateNormal_FromMRGB64_Wrap(x, x), (APoint3D{0, 0, 0}));
    EXPECT_EQ(cropped->InterpolateZData_FromAlpha16_Wrap(x, x), 0);
    EXPECT_EQ(cropped->InterpolateZData_9Samples_FromAlpha16_Wrap(x, x), 0);
    EXPECT_EQ(tiny->InterpolateZData_Safe(x, x), 0);
    // Without pixels the size is no usable divisor for wrapping, so the check has to come before
    // the modulo.
    EXPECT_EQ(empty->InterpolateZData_FromAlpha8_Wrap(x, x), 0);
    EXPECT_EQ(empty->InterpolateZData_9Samples_FromAlpha8_Wrap(x, x), 0);
  }
}

}  // namespace
