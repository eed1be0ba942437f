/*
 * Runs one painting, masking, blending or normalising operation at a time on a small bitmap with
 * known pixels and compares what is stored afterwards with numbers worked out by hand. Draw,
 * Fill32, Paint or Cropped3x3 supply the pixels, and Picture, Words32 or PixelAt read them back.
 * Rectangle and blend calls on unsuitable bitmaps report nothing, so a refusal shows as unchanged
 * pixels. The last three tests search a value map for its minimum under a colour map, where a
 * refusal returns the caller's starting limit.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "BitMapFixtures.h"

using namespace qobj::test;

namespace {

// A 32-bit bitmap of 3 x 3 stored pixels inside a 5 x 5 image.
void Cropped3x3(ABitMap& b, uint32_t v) {
  // The rectangle is given as top, left, bottom, right with the last two exclusive, so 1 to 4
  // stores 3 rows of 3 pixels. A failed ASSERT leaves this helper but not the calling test.
  ASSERT_NE(b.AllocateCropped(5, 5, 1, 1, 4, 4, 32), nullptr);
  auto* p = static_cast<uint32_t*>(b.pixels);
  for (int i = 0; i < 9; ++i) p[i] = v;
}

TEST(BitMapPaint, PaintZeroClearsTheFullImageOfAnUncroppedBitmap) {
  OwnedBitMap b;
  Draw(b, {"ab", "cd"}, 16);
  b->PaintZero();
  EXPECT_EQ(PixelAt(b, 0) + PixelAt(b, 3), 0u);
}

// The buffer holds 9 words while the full size is 25 pixels, so a loop counting by full size would
// write past its end. The 9 stored words are the whole range these operations may touch.
TEST(BitMapPaint, WholeImageOperationsStayInsideACroppedBuffer) {
  OwnedBitMap b;
  Cropped3x3(b, 0xFFFFFFFF);
  b->Darken();
  // Each of the three low bytes is halved, 255 to 127, and the top byte is cleared.
  EXPECT_EQ(Words32(b), std::vector<uint32_t>(9, 0x007F7F7F));
  b->Mask_Add(1);
  EXPECT_EQ(Words32(b), std::vector<uint32_t>(9, 0x007F7F80));
  // The int64_t cast picks the whole-image overload. The pixels then go from 5 to 7 by the OR with
  // 2, and to 6 by the AND with 6.
  b->Paint(int64_t(5));
  b->Mask_Or(2);
  b->Mask_And(6);
  EXPECT_EQ(Words32(b), std::vector<uint32_t>(9, 6));
  // These three run just for their memory accesses; PaintZero overwrites their results before the
  // next comparison.
  b->Normalize();
  b->NormalizeCavityShade();
  b->InvertAlphaRGBA();
  b->PaintZero();
  EXPECT_EQ(Words32(b), std::vector<uint32_t>(9, 0));
}

TEST(BitMapPaint, PaintRectangleIsClippedToTheImage) {
  OwnedBitMap b;
  Draw(b, {"....", "....", "...."});
  // The arguments are x, y, width, height. Columns and rows -2 to 1 are asked for, and the part
  // inside the image is the 2 x 2 corner.
  b->Paint('#', -2, -2, 4, 4);
  EXPECT_EQ(Picture(b), (Art{"##..", "##..", "...."}));
  b->Paint('R', 3, 1, 9, 9);
  EXPECT_EQ(Picture(b), (Art{"##..", "##.R", "...R"}));
  // Both rectangles lie wholly outside: column 4 is one past the right edge, and row -1 with
  // height 1 ends just above row 0.
  b->Paint('x', 4, 0, 1, 1);
  b->Paint('x', 0, -1, 4, 1);
  EXPECT_EQ(Picture(b), (Art{"##..", "##.R", "...R"}));
}

// Unlike the whole-image forms, the rectangle forms do nothing when the stored size differs from
// the full size or the pixels are narrower than 32 bits.
TEST(BitMapPaint, RectangleOperationsRefuseCroppedAndNarrowBitmaps) {
  OwnedBitMap cropped;
  Cropped3x3(cropped, 0x01010101);
  cropped->Paint(0u, 0, 0, 5, 5);
  cropped->Darken(0, 0, 5, 5);
  cropped->DarkenQtr(0, 0, 5, 5);
  cropped->DarkenAndAdd(1, 0, 0, 5, 5, 0);
  cropped->Mask_Add(1, 0, 0, 5, 5);
  // The value to replace is the one every pixel holds, so a Switch that was not refused would
  // clear the whole buffer.
  cropped->Switch(0x01010101, 0, 0, 0, 0, 0);
  EXPECT_EQ(Words32(cropped), std::vector<uint32_t>(9, 0x01010101));
  OwnedBitMap eight;
  Draw(eight, {"abcd", "efgh"}, 8);
  eight->Paint(0u, 0, 0, 4, 2);
  eight->Switch('a', 'z', 0, 0, 0, 0);
  EXPECT_EQ(Picture(eight), (Art{"abcd", "efgh"}));
}

// The painted value has nine hex digits, more than 32 bits, so each narrower size must keep just
// its low digits.
TEST(BitMapPaint, PaintValueIsCutToThePixelSize) {
  struct Case {
    int bits;
    uint64_t expected;
  };
  const Case cases[] = {{8, 0x89}, {16, 0x6789}, {32, 0x23456789}, {64, 0x0000000123456789}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bits);
    OwnedBitMap b;
    ASSERT_NE(b->Allocate(3, 2, c.bits), nullptr);
    b->Paint(int64_t(0x123456789));
    for (int i = 0; i < 6; ++i) EXPECT_EQ(PixelAt(b, i), c.expected);
  }
  OwnedBitMap wide;
  ASSERT_NE(wide->Allocate(1, 1, 64), nullptr);
  wide->Paint(int64_t(0x1122334455667788));
  unsigned char bytes[8];
  std::memcpy(bytes, wide->pixels, 8);
  // Little-endian order puts the low byte first. Bytes 4 and 7 come from the high half, so swapped
  // or repeated 32-bit halves would show.
  EXPECT_EQ(bytes[0], 0x88);
  EXPECT_EQ(bytes[4], 0x44);
  EXPECT_EQ(bytes[7], 0x11);
}

TEST(BitMapPaint, MasksAreCutToThePixelSize) {
  OwnedBitMap b;
  ASSERT_NE(b->Allocate(2, 1, 16), nullptr);
  b->Paint(int64_t(0xF0F0));
  // Bit 16 of the mask lies outside the pixel. If it were not cut off, it would land in the
  // neighbouring pixel.
  b->Mask_Or(int64_t(0x1000F));
  EXPECT_EQ(PixelAt(b, 1), 0xF0FFu);
  b->Mask_And(int64_t(0xFFFF00FF));
  EXPECT_EQ(PixelAt(b, 0), 0x00FFu);
}

TEST(BitMapPaint, PaintFloatTripletsOnTwelveBytePixels) {
  OwnedBitMap b;
  ASSERT_NE(b->Allocate(2, 2, 96), nullptr);
  b->Paint(FPoint3D{1.5f, -2.0f, 0.25f});
  float xyz[3];
  // The last of the four pixels starts at byte 36. The floats are stored unconverted, so exact
  // comparison is valid.
  std::memcpy(xyz, static_cast<char*>(b->pixels) + 3 * 12, 12);
  EXPECT_EQ(xyz[0], 1.5f);
  EXPECT_EQ(xyz[1], -2.0f);
  EXPECT_EQ(xyz[2], 0.25f);
  OwnedBitMap words;
  Fill32(words, 2, 2, 9);
  // A triplet does not fit a 32-bit pixel, so the call must leave the words at 9.
  words->Paint(FPoint3D{1, 2, 3});
  EXPECT_EQ(Words32(words), std::vector<uint32_t>(4, 9));
}

TEST(BitMapPaint, WordOperationsKeepToTheirFields) {
  struct Case {
    const char* what;
    void (*op)(ABitMap&);
    uint32_t before, after;
  };
  // Rectangles of 9 x 9 are clipped to the 2 x 2 image. DarkenQtr takes a quarter, rounded down,
  // from each low byte: 100 - 25 = 75, while 3 loses nothing. DarkenAndAdd does the same and then
  // adds: 0x80 - 0x20 + 0x10 = 0x70. A zero pixel stays zero and gets no addition. Mask_Add works
  // on the whole word, so carries cross bytes and the sum wraps at 32 bits.
  const Case cases[] = {
      {"Darken", [](ABitMap& b) { b.Darken(); }, 0xFFFFFFFF, 0x007F7F7F},
      {"Darken rectangle", [](ABitMap& b) { b.Darken(0, 0, 9, 9); }, 0xFFFFFFFF, 0x007F7F7F},
      {"DarkenQtr", [](ABitMap& b) { b.DarkenQtr(0, 0, 9, 9); }, 0xFF646464, 0xFF4B4B4B},
      {"DarkenQtr of ones", [](ABitMap& b) { b.DarkenQtr(0, 0, 9, 9); }, 0x01030303, 0x01030303},
      {"DarkenAndAdd", [](ABitMap& b) { b.DarkenAndAdd(0x101010, 0, 0, 9, 9, 0); }, 0x00808080,
       0x00707070},
      {"DarkenAndAdd skips", [](ABitMap& b) { b.DarkenAndAdd(0x101010, 0, 0, 9, 9, 0); }, 0, 0},
      {"DarkenAndAdd carries", [](ABitMap& b) { b.DarkenAndAdd(0x01, 0, 0, 9, 9, 1); }, 0xFF,
       0xC1},
      {"Mask_Add wraps", [](ABitMap& b) { b.Mask_Add(2); }, 0xFFFFFFFF, 1},
      {"Mask_Add rectangle", [](ABitMap& b) { b.Mask_Add(0x100, 0, 0, 9, 9); }, 0xFF, 0x1FF},
      {"InvertAlphaRGBA", [](ABitMap& b) { b.InvertAlphaRGBA(); }, 0x11223300, 0x112233FF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OwnedBitMap b;
    Fill32(b, 2, 2, c.before);
    c.op(b);
    EXPECT_EQ(Words32(b), std::vector<uint32_t>(4, c.after));
  }
}

TEST(BitMapPaint, SwitchWithZeroSizeCoversTheWholeImage) {
  OwnedBitMap b;
  Draw(b, {"abab", "baba"});
  b->Switch('a', 'Z', 0, 0, 0, 0);
  EXPECT_EQ(Picture(b), (Art{"ZbZb", "bZbZ"}));
  // A zero width and height reach from the given corner to the image's end. From (1, 1) that
  // leaves the 'b' at (0, 1) and the whole first row alone.
  b->Switch('b', 'Y', 1, 1, 0, 0);
  EXPECT_EQ(Picture(b), (Art{"ZbZb", "bZYZ"}));
}

TEST(BitMapPaint, QuarterBlendsWithASecondBitmap) {
  OwnedBitMap d, s;
  Fill32(d, 2, 1, 0xAAFFFFFF);
  Fill32(s, 2, 1, 0x55000000);
  // The destination loses a quarter, 255 - 63 = 192 or 0xC0, gains a quarter of zero, and keeps
  // its own top byte 0xAA.
  d->BlendQtrIntensiy(s);
  EXPECT_EQ(Words32(d), std::vector<uint32_t>(2, 0xAAC0C0C0));
  OwnedBitMap d3, s3;
  Fill32(d3, 2, 1, 0xAA000000);
  Fill32(s3, 2, 1, 0x55FFFFFF);
  // Here the top byte 0x55 comes from the second bitmap, and its 255 over a zero destination gives
  // 0xF0, not 0xC0.
  d3->Blend3QtrIntensiy(s3);
  EXPECT_EQ(Words32(d3), std::vector<uint32_t>(2, 0x55F0F0F0));
}

TEST(BitMapPaint, BlendsRefuseASmallerOrNarrowerSecondBitmap) {
  OwnedBitMap d, small, eight;
  Fill32(d, 4, 4, 0x00FFFFFF);
  Fill32(small, 2, 2, 0);
  d->BlendQtrIntensiy(small);
  d->Blend3QtrIntensiy(small);
  // This one matches in width and height, so its 8-bit pixels are the sole ground for refusal.
  Draw(eight, {"abcd", "abcd", "abcd", "abcd"}, 8);
  d->BlendQtrIntensiy(eight);
  EXPECT_EQ(Words32(d), std::vector<uint32_t>(16, 0x00FFFFFF));
}

// Each of the three low bytes holds a component offset by 128, and the top byte is carried
// through. For the diagonal, 0xC0 is 64, the length of (64, 64, 0) is about 90.5, and each
// component grows to about 90 above 128, which is 0xDA. Three zero fields are left as they are,
// although they would decode as (-128, -128, -128).
TEST(BitMapPaint, NormalizeMakesUnitVectors) {
  struct Case {
    const char* what;
    uint32_t before, after;
  };
  const Case cases[] = {
      {"unit x stays", 0x77FF8080, 0x77FF8080},
      {"half x grows", 0x11C08080, 0x11FF8080},
      {"minus z", 0x22808000, 0x22808000},
      {"zero fields untouched", 0x33000000, 0x33000000},
      {"diagonal", 0x00C0C080, 0x00DADA80},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OwnedBitMap b;
    Fill32(b, 1, 1, c.before);
    b->Normalize();
    EXPECT_EQ(Words32(b)[0], c.after);
  }
}

// The vector is first brought to unit length and then scaled. For 0x7EC08080 the 64 grows to full
// length and is halved back to 64, so the pixel comes out unchanged.
TEST(BitMapPaint, NormalizeCavityShadeScalesByTheHighByte) {
  struct Case {
    uint32_t before, after;
  };
  // Factor (h + 2) / 256: 1.0 for 254, 0.5 for 126; h = 0 is left alone.
  const Case cases[] = {{0xFEC08080, 0xFEFF8080}, {0x7EC08080, 0x7EC08080},
                        {0x7E408080, 0x7E408080}, {0x00C08080, 0x00C08080}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.before);
    OwnedBitMap b;
    Fill32(b, 1, 1, c.before);
    b->NormalizeCavityShade();
    EXPECT_EQ(Words32(b)[0], c.after);
  }
}

TEST(BitMapPaint, FullMinValue32ColorMapWalksTheColourMapsStoredPixels) {
  // Value map 4 x 3; colour map 2 x 2 stored at (1, 1).
  OwnedBitMap values, colours;
  ASSERT_NE(values->Allocate(4, 3, 32), nullptr);
  // The colour map covers the values 5, 3, 4 and -9. The -50 and -40 in the first row would win if
  // its stored pixels were wrongly matched from (0, 0).
  const int32_t v[12] = {-50, -40, 9, 9, 9, 5, 3, 9, 9, 4, -9, 9};
  std::memcpy(values->pixels, v, sizeof v);
  ASSERT_NE(colours->AllocateCropped(4, 3, 1, 1, 3, 3, 32), nullptr);
  uint32_t c[4] = {0x01000000, 0x01000000, 0x01000000, 0x00FFFFFF};
  std::memcpy(colours->pixels, c, sizeof c);
  // A colour pixel takes part when its top byte is not zero. The fourth has none, so -9 is passed
  // over and 3 is the minimum.
  EXPECT_EQ(values->FullMinValue32ColorMap(100, colours, nullptr, 0), 3);
  c[1] = 0;
  std::memcpy(colours->pixels, c, sizeof c);
  EXPECT_EQ(values->FullMinValue32ColorMap(100, colours, nullptr, 0), 4);
  // The first argument is the starting minimum, so a limit below every candidate comes back
  // unchanged.
  EXPECT_EQ(values->FullMinValue32ColorMap(2, colours, nullptr, 0), 2);

  // The mask is read at the colour map's column and stored row.
  OwnedBitMap mask;
  Draw(mask, {"\x10\x10\x10\x10", "\x10\x01\x10\x10"}, 8);
  // The last argument is a lower bound for the mask byte, not a bit mask: 0x10 passes 0x08
  // although they share no bits. The value 4 lies under the mask byte 0x01, so it is dropped here
  // and admitted by the next call.
  EXPECT_EQ(values->FullMinValue32ColorMap(100, colours, &mask.b, 0x08), 5);
  EXPECT_EQ(values->FullMinValue32ColorMap(100, colours, &mask.b, 0x01), 4);

  std::memset(colours->pixels, 0, 16);
  EXPECT_EQ(values->FullMinValue32ColorMap(100, colours, nullptr, 0), 100);
}

TEST(BitMapPaint, FullMinValue32ColorMapRefusals) {
  OwnedBitMap values, colours, croppedValues;
  Fill32(values, 3, 3, 1);
  // A colour map whose stored rectangle lies beyond the value map.
  ASSERT_NE(colours->AllocateCropped(5, 5, 2, 2, 5, 5, 32), nullptr);
  // Every colour pixel has a non-zero top byte, so a result of 7 cannot come from an empty colour
  // map.
  std::memset(colours->pixels, 0xFF, 9 * 4);
  EXPECT_EQ(values->FullMinValue32ColorMap(7, colours, nullptr, 0), 7);
  EXPECT_EQ(values->FullMinValue32ColorMapDiffers(7, colours, values), 7);
  Cropped3x3(croppedValues, 1);
  OwnedBitMap inside;
  Fill32(inside, 3, 3, 0xFF000000);
  EXPECT_EQ(croppedValues->FullMinValue32ColorMap(7, inside, nullptr, 0), 7);
  // The same colour map with an uncropped value map finds 1, which shows that the crop caused the
  // refusal above.
  EXPECT_EQ(values->FullMinValue32ColorMap(7, inside, nullptr, 0), 1);
}

TEST(BitMapPaint, FullMinValue32ColorMapDiffersTakesOnlyChangedColours) {
  OwnedBitMap values, colours, other;
  ASSERT_NE(values->Allocate(3, 1, 32), nullptr);
  const int32_t v[3] = {-7, 2, 3};
  std::memcpy(values->pixels, v, sizeof v);
  Fill32(colours, 3, 1, 0x01ABCDEF);
  Fill32(other, 3, 1, 0x02ABCDEF);
  // The two maps differ in the top byte alone, which the comparison ignores, so the -7 is not
  // taken.
  EXPECT_EQ(values->FullMinValue32ColorMapDiffers(50, colours, other), 50);
  // A change in the low byte of the third pixel admits its value 3.
  static_cast<uint32_t*>(other->pixels)[2] = 0x01ABCDEE;
  EXPECT_EQ(values->FullMinValue32ColorMapDiffers(50, colours, other), 3);
  OwnedBitMap small;
  Fill32(small, 1, 1, 0);
  EXPECT_EQ(values->FullMinValue32ColorMapDiffers(50, colours, small), 50);
}

}  // namespace
