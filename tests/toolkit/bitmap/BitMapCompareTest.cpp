/*
 * Exercises the comparing, alpha checking, cropping, shrinking and flipping of bitmaps. Much of it
 * rests on one rule: the buffer holds a part of a larger full image, with left crop + buffer width
 * + right crop giving the full width, and likewise for the height, while pixels outside the buffer
 * have the default value. Tests that set crops by hand therefore usually adjust the full size as
 * well, and those that leave the two in conflict expect a refusal. Results are read from the
 * buffer, so the crops and the full size are checked separately where they matter.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "BitMapFixtures.h"

using namespace qobj::test;

namespace {

// A 3 x 3 8-bit image stored at (1, 1) inside a 5 x 5 image.
void Cropped8(ABitMap& b, const Art& art, uint32_t defaultValue) {
  // After the full width and height the arguments are top, left, bottom and right, then the bits
  // per pixel. A failed assertion leaves only this helper, not the calling test.
  ASSERT_NE(b.AllocateCropped(5, 5, 1, 1, 4, 4, 8), nullptr);
  for (int y = 0; y < 3; ++y) std::memcpy(static_cast<char*>(b.pixels) + y * 3, art[y].data(), 3);
  b.defaultValue = defaultValue;
}

TEST(BitMapCompare, IsEqualComparesGeometryThenBytes) {
  OwnedBitMap a, b;
  Draw(a, {"F.", "F#"});
  Draw(b, {"F.", "F#"});
  EXPECT_TRUE(a->IsEqual(b, false));
  // Changes nothing but the high byte of the last pixel, which the second argument of IsEqual
  // decides to count or to ignore.
  static_cast<uint32_t*>(b->pixels)[3] |= 0x7F000000;
  EXPECT_FALSE(a->IsEqual(b, false));
  EXPECT_TRUE(a->IsEqual(b, true));
  static_cast<uint32_t*>(b->pixels)[3] ^= 0x00000100;
  EXPECT_FALSE(a->IsEqual(b, true));
  OwnedBitMap tall;
  // Holds the same four pixels in the same order as a, so only the geometry can tell the two
  // apart.
  Draw(tall, {"F", ".", "F", "#"});
  EXPECT_FALSE(a->IsEqual(tall, false));
}

TEST(BitMapCompare, IsEqualIgnoringTheHighByteLooksAtEveryPixel) {
  // 10 x 15 pixels: two blocks of 64 and a tail of 22.
  struct Case {
    int index;
    uint32_t change;
    bool equal;
  };
  // Index 70 lies in the second block and 149 is the last pixel of the tail, so a loop that stops
  // early would miss a change.
  const Case cases[] = {{0, 0xFF000000, true}, {0, 0x00000001, false}, {70, 0x00010000, false},
                        {149, 0x00800000, false}, {149, 0x80000000, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    OwnedBitMap a, b;
    Fill32(a, 10, 15, 0x12345678);
    Fill32(b, 10, 15, 0x12345678);
    // Makes the high byte of pixel 0 differ in every case, so the buffers are never identical byte
    // for byte and the masked comparison has to decide.
    static_cast<uint32_t*>(b->pixels)[0] ^= 0x01000000;
    static_cast<uint32_t*>(b->pixels)[c.index] ^= c.change;
    EXPECT_EQ(a->IsEqual(b, true), c.equal);
  }
}

TEST(BitMapCompare, IsEqualOfCroppedBitmapsComparesTheDefaultColour) {
  OwnedBitMap a, b;
  Cropped8(a, {"abc", "def", "ghi"}, 0x11000005);
  Cropped8(b, {"abc", "def", "ghi"}, 0x22000005);
  // The default values differ in their high byte only, which does not count for 8-bit bitmaps even
  // though the flag is false.
  EXPECT_TRUE(a->IsEqual(b, false));
  b->defaultValue = 0x22000006;
  EXPECT_FALSE(a->IsEqual(b, false));
  OwnedBitMap none;
  Cropped8(none, {"abc", "def", "ghi"}, 0x11000005);
  // The bitmap was built exactly like a, so the missing buffer alone must make it unequal.
  none->Free();
  EXPECT_FALSE(a->IsEqual(none, false));
}

TEST(BitMapCompare, IsEqualToFullSizeOfEightBitBitmaps) {
  OwnedBitMap a, b;
  Draw(a, Art(10, "0123456789"), 8);
  Draw(b, Art(10, "0123456789"), 8);
  // The result is the percentage of matching pixels: one wrong pixel among 100 gives 99.
  EXPECT_EQ(a->IsEqualToFullSize(b, false, false), 100);
  static_cast<char*>(b->pixels)[55] = 'x';
  EXPECT_EQ(a->IsEqualToFullSize(b, false, false), 99);
}

TEST(BitMapCompare, IsEqualToFullSizeOfACroppedBitmap) {
  OwnedBitMap cropped, full;
  // The default value '_' matches the ring of 16 pixels around the stored 3 x 3 block.
  Cropped8(cropped, {"F..", "F#.", "F.."}, '_');
  Draw(full, {"_____", "_F.._", "_F#._", "_F.._", "_____"}, 8);
  EXPECT_EQ(cropped->IsEqualToFullSize(full, false, false), 100);
  EXPECT_EQ(cropped->IsEqualToFullSize(full, true, false), 100);
  // One wrong byte in the ring loses its whole area (the top row of 5);
  // skipping the outside ignores it.
  static_cast<char*>(full->pixels)[2] = '*';
  EXPECT_EQ(cropped->IsEqualToFullSize(full, false, false), 80);
  EXPECT_EQ(cropped->IsEqualToFullSize(full, true, false), 100);
  // A wrong stored pixel costs one.
  static_cast<char*>(full->pixels)[2] = '_';
  // Hits the '#' in the middle of the stored block. With the ring counted, 24 of 25 pixels match,
  // which is 96; without it, 8 of 9 match, and 88.9 is cut to 88.
  static_cast<char*>(full->pixels)[5 * 2 + 2] = '*';
  EXPECT_EQ(cropped->IsEqualToFullSize(full, false, false), 96);
  EXPECT_EQ(cropped->IsEqualToFullSize(full, true, false), 88);
}

TEST(BitMapCompare, IsEqualToFullSizeWithoutABufferCountsTheDefaultByte) {
  OwnedBitMap empty, full;
  Draw(full, {"__", "_x"}, 8);
  // Bottom and right lie before top and left, so nothing is stored and null is returned, yet the
  // crops are set. The whole image then consists of the default value.
  ASSERT_EQ(empty->AllocateCropped(2, 2, 2, 2, 0, 0, 8), nullptr);
  empty->defaultValue = '_';
  EXPECT_EQ(empty->rightCrop, 2);
  EXPECT_EQ(empty->bottomCrop, 2);
  // Three of the four pixels are '_'.
  EXPECT_EQ(empty->IsEqualToFullSize(full, false, false), 75);
  // The crops now contradict the full width of 2, which gives 0 instead of a partial score.
  empty->rightCrop = 1;
  EXPECT_EQ(empty->IsEqualToFullSize(full, false, false), 0);
}

TEST(BitMapCompare, IsEqualToFullSizeOfThirtyTwoBitBitmaps) {
  OwnedBitMap a, b;
  Fill32(a, 3, 3, 0xAA123456);
  Fill32(b, 3, 3, 0xAA123456);
  // Each pixel counts once, so identical bitmaps give 100, not 400.
  EXPECT_EQ(a->IsEqualToFullSize(b, false, false), 100);
  static_cast<uint32_t*>(b->pixels)[4] = 0xBB123456;
  // 8 of 9 pixels match, and the fraction is cut off.
  EXPECT_EQ(a->IsEqualToFullSize(b, false, false), 88);
  EXPECT_EQ(a->IsEqualToFullSize(b, false, true), 100);

  // Ignoring the high byte, outside pixels are matched one by one against
  // the whole default value.
  OwnedBitMap cropped, full;
  // Stores the upper row of a 2 x 2 image; the lower row is represented by the default value.
  ASSERT_NE(cropped->AllocateCropped(2, 2, 0, 0, 1, 2, 32), nullptr);
  std::memset(cropped->pixels, 0, 8);
  cropped->defaultValue = 0x00000007;
  Fill32(full, 2, 2, 0xFF000007);
  static_cast<uint32_t*>(full->pixels)[0] = 0;
  static_cast<uint32_t*>(full->pixels)[1] = 0xEE000000;
  EXPECT_EQ(cropped->IsEqualToFullSize(full, false, true), 100);
  static_cast<uint32_t*>(full->pixels)[3] = 8;
  // Pixel 3 is outside the stored row and no longer equals the default, so 3 of 4 remain.
  EXPECT_EQ(cropped->IsEqualToFullSize(full, false, true), 75);
  EXPECT_EQ(cropped->IsEqualToFullSize(full, true, true), 100);
  // The high byte is removed from the pixel but not from the default value. No outside pixel can
  // match any more, so just the two stored ones count.
  cropped->defaultValue = 0x01000007;
  EXPECT_EQ(cropped->IsEqualToFullSize(full, false, true), 50);
}

TEST(BitMapCompare, IsEqualToFullSizeRefusals) {
  struct Case {
    const char* what;
    int bits;
    bool crop;
  };
  const Case cases[] = {{"16-bit", 16, false}, {"64-bit", 64, false}, {"inconsistent crops", 8, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OwnedBitMap a, b;
    Draw(a, {"ab", "cd"}, c.bits);
    Draw(b, {"ab", "cd"}, c.bits);
    // A left crop of 1 plus 2 stored columns exceeds the full width of 2.
    if (c.crop) a->leftCrop = 1;
    EXPECT_EQ(a->IsEqualToFullSize(b, false, false), 0);
  }
  OwnedBitMap a, croppedOther;
  Draw(a, {"ab", "cd"}, 8);
  // The other bitmap has to be stored completely; a cropped one scores 0 even though its size
  // fits.
  ASSERT_NE(croppedOther->AllocateCropped(2, 2, 0, 0, 1, 2, 8), nullptr);
  EXPECT_EQ(a->IsEqualToFullSize(croppedOther, false, false), 0);
}

// A 24 x 24 bitmap with a block of changed pixels. The scan starts 13 rows
// and columns before the end, so a 12 x 12 image is never scanned.
void Changed(ABitMap& a, ABitMap& b, int x0, int y0, int w, int h) {
  // Both images start out identical, so the rectangle drawn afterwards is the sole difference. A
  // width and height of 0 leave them equal.
  Fill32(a, 24, 24, 0x01020304);
  Fill32(b, 24, 24, 0x01020304);
  for (int y = y0; y < y0 + h; ++y)
    for (int x = x0; x < x0 + w; ++x) static_cast<uint32_t*>(b.pixels)[y * 24 + x] = 9;
}

TEST(BitMapCompare, CompareFindsALargeChangedBlock) {
  struct Case {
    const char* what;
    int x, y, w, h;
    bool same;
  };
  // Compare returns true for "same", and small changes still count as the same. The cases enclose
  // the limit: 12 columns by 11 rows is noticed, while 11 columns by 12 rows or 12 columns by 10
  // rows is not.
  const Case cases[] = {
      {"no change", 0, 0, 0, 0, true},
      {"whole image", 0, 0, 24, 24, false},
      {"12 x 11 block inside", 5, 7, 12, 11, false},
      {"run of 11 only", 0, 0, 11, 12, true},
      {"12 wide but 10 high", 0, 0, 12, 10, true},
      {"12 wide, 11 high", 0, 0, 12, 11, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OwnedBitMap a, b;
    Changed(a, b, c.x, c.y, c.w, c.h);
    EXPECT_EQ(a->Compare(b), c.same);
  }
  OwnedBitMap small, other, twelve, changed;
  Fill32(small, 11, 11, 1);
  Fill32(other, 11, 11, 1);
  // Images of 11 x 11 are reported as different even when they are identical.
  EXPECT_FALSE(small->Compare(other));
  Fill32(twelve, 12, 12, 1);
  Fill32(changed, 12, 12, 2);
  // Every pixel differs here, yet the answer is "same", because nothing is scanned at this size.
  EXPECT_TRUE(twelve->Compare(changed));
}

TEST(BitMapCompare, FullChangedCountsChangedPixels) {
  struct Case {
    int changed, expected;
  };
  // With 16 pixels the answer turns to 1 between 8 and 9 changed ones, so exactly half is not
  // enough.
  const Case cases[] = {{16, 1}, {9, 1}, {8, 0}, {0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.changed);
    OwnedBitMap a, b;
    Fill32(a, 4, 4, 5);
    Fill32(b, 4, 4, 5);
    for (int i = 0; i < c.changed; ++i) static_cast<uint32_t*>(b->pixels)[i] = 6;
    EXPECT_EQ(a->FullChanged(b), c.expected);
  }
  OwnedBitMap a, wide;
  Fill32(a, 4, 4, 5);
  Fill32(wide, 5, 4, 5);
  // A different width alone counts as changed, although all pixel values agree.
  EXPECT_EQ(a->FullChanged(wide), 1);
}

TEST(BitMapCompare, HasAlphaWithColors) {
  OwnedBitMap b, none;
  Fill32(b, 2, 2, 0xFF123456);
  none->Reset();
  // Pixels with a high byte of 0xFF are passed over, whatever their colour.
  EXPECT_FALSE(b->HasAlphaWithColors(none));
  static_cast<uint32_t*>(b->pixels)[2] = 0x80000000;
  // Without a reference buffer the default value takes its place. The pixel 0x80000000 agrees with
  // a default of 0 but not with 0xFF000000: the pixel's own high byte is left out, that of the
  // default value is not.
  b->defaultValue = 0;
  EXPECT_FALSE(b->HasAlphaWithColors(none));
  b->defaultValue = 0xFF000000;
  EXPECT_TRUE(b->HasAlphaWithColors(none));

  OwnedBitMap ref;
  Fill32(ref, 2, 2, 0x00000000);
  // With a reference present its pixel at the same place is used, and the default value of b no
  // longer matters.
  EXPECT_FALSE(b->HasAlphaWithColors(ref));
  static_cast<uint32_t*>(ref->pixels)[2] = 0x00000001;
  EXPECT_TRUE(b->HasAlphaWithColors(ref));
}

TEST(BitMapCompare, HasAlphaWithColorsReadsACroppedReferenceAtTheFullImagePosition) {
  // This bitmap stores the column x = 2 of a 3 x 2 image; the reference
  // stores columns 1 and 2.
  OwnedBitMap b, ref;
  ASSERT_NE(b->AllocateCropped(3, 2, 0, 2, 2, 3, 32), nullptr);
  static_cast<uint32_t*>(b->pixels)[0] = 0x00000011;
  static_cast<uint32_t*>(b->pixels)[1] = 0x00000022;
  ASSERT_NE(ref->AllocateCropped(3, 2, 0, 1, 2, 3, 32), nullptr);
  // Column 2 of the reference holds 0x11 and 0x22, just like b. Reading the reference by b's own
  // buffer index would give 0x99 and 0x11 instead and report a difference.
  const uint32_t r[4] = {0x99, 0x11, 0x99, 0x22};
  std::memcpy(ref->pixels, r, sizeof r);
  b->defaultValue = 0x99;
  EXPECT_FALSE(b->HasAlphaWithColors(ref));
  static_cast<uint32_t*>(ref->pixels)[3] = 0x23;
  EXPECT_TRUE(b->HasAlphaWithColors(ref));
}

// Draws art whose '.' pixels are empty (all zero, so alpha 0).
void DrawWithEmpty(ABitMap& b, const Art& art) {
  // The characters have to be drawn before the dots can be turned into zeros.
  Draw(b, art);
  b.Switch('.', 0, 0, 0, 0, 0);
}
Art PictureWithEmpty(ABitMap& b) {
  ABitMap view = b;
  view.fullWidth = view.bufWidth;
  view.fullHeight = view.bufHeight;
  // Zeros must become dots again, since Picture would show them as '?'.
  view.Switch(0, '.', 0, 0, 0, 0);
  return Picture(view);
}

TEST(BitMapCompare, MarginFindersCountEmptyColumns) {
  struct Case {
    Art art;
    int left, right;
  };
  // The margin is the smallest one over all rows: "..#F.." limits the first case to 2 on the left.
  // An 'F' is 0x00000046, with a high byte of 0, and still counts as content, so a pixel is empty
  // only when the whole word is 0. For an entirely empty image the left finder gives the width, 6,
  // and the right one 5.
  const Case cases[] = {
      {{"...F..", "..#F..", "...F.."}, 2, 2},
      {{"...F..", "...F.."}, 3, 2},
      {{"F....#"}, 0, 0},
      {{"......", "......"}, 6, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.art[0]);
    OwnedBitMap b;
    DrawWithEmpty(b, c.art);
    EXPECT_EQ(b->GetLeftCropRGBA(), c.left);
    EXPECT_EQ(b->GetRightCropRGBA(), c.right);
  }
  OwnedBitMap eight;
  Draw(eight, {"..F"}, 8);
  // Other pixel sizes are not examined and report no margin.
  EXPECT_EQ(eight->GetLeftCropRGBA(), 0);
  EXPECT_EQ(eight->GetRightCropRGBA(), 0);
}

TEST(BitMapCompare, CropRGBASidesKeepsAtMostTheMargin) {
  struct Case {
    float percent;
    Art expected;
  };
  // The percentage refers to the full width of 10. At 10 percent one column stays on each side; at
  // 30 percent three would be allowed, so the margins of 2 and 3 remain as they are and none is
  // widened. Empty columns inside the drawing are never removed.
  const Case cases[] = {
      {0.0f, {"FFFFF", "F.#.F"}},
      {10.0f, {".FFFFF.", ".F.#.F."}},
      {30.0f, {"..FFFFF...", "..F.#.F..."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.percent);
    OwnedBitMap b;
    DrawWithEmpty(b, {"..FFFFF...", "..F.#.F..."});
    b->CropRGBASides(c.percent);
    EXPECT_EQ(b->fullWidth, int(c.expected[0].size()));
    EXPECT_EQ(PictureWithEmpty(b), c.expected);
  }
}

TEST(BitMapCompare, CropRGBASidesOfACroppedBitmapOnlyReducesTheCrops) {
  OwnedBitMap b;
  // Left crop 3, ten stored columns and right crop 1 make up the full width of 14.
  ASSERT_NE(b->AllocateCropped(14, 1, 0, 3, 1, 13, 32), nullptr);
  void* const kept = b->pixels;
  // 10 percent of 14 is 1.4, cut to 1. The left crop drops from 3 to 1 and the right one already
  // fits, so the full width becomes 1 + 10 + 1 = 12 and the buffer stays the same.
  b->CropRGBASides(10.0f);
  EXPECT_EQ(b->leftCrop, 1);
  EXPECT_EQ(b->rightCrop, 1);
  EXPECT_EQ(b->fullWidth, 12);
  EXPECT_EQ(b->bufWidth, 10);
  EXPECT_EQ(b->pixels, kept);
  // A negative percentage changes nothing; treated as 0, it would have removed the crop.
  b->CropRGBASides(-5.0f);
  EXPECT_EQ(b->leftCrop, 1);
}

TEST(BitMapCompare, CropRGBASidesLeavesAnEmptyImageAlone) {
  OwnedBitMap b;
  DrawWithEmpty(b, {"....", "...."});
  // Cropping to the content would leave no column at all, so the size is kept.
  b->CropRGBASides(0.0f);
  EXPECT_EQ(b->fullWidth, 4);
  EXPECT_EQ(b->bufWidth, 4);
}

TEST(BitMapCompare, CropOversizedKeepsThePartInsideTheFullImage) {
  struct Case {
    const char* what;
    int left, right, top, bottom;
    Art expected;
  };
  // A negative crop means that the buffer sticks out of the full image on that side by so many
  // pixels. In the last case the left margin of 2 is kept while two stored columns are cut on the
  // right.
  const Case cases[] = {
      {"left and top", -1, 0, -1, 0, {"fgh", "jkl"}},
      {"right and bottom", 0, -1, 0, -1, {"abc", "efg"}},
      {"all sides", -1, -1, -1, -1, {"fg"}},
      {"left positive, right negative", 2, -2, 0, 0, {"ab", "ef", "ij"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OwnedBitMap b;
    Draw(b, {"abcd", "efgh", "ijkl"});
    b->leftCrop = c.left;
    b->rightCrop = c.right;
    b->topCrop = c.top;
    b->bottomCrop = c.bottom;
    // Keeps the sum of crops and buffer equal to the full size, as it must be again after the
    // call.
    b->fullWidth = c.left + 4 + c.right;
    b->fullHeight = c.top + 3 + c.bottom;
    b->CropOversized();
    EXPECT_EQ(Picture(b), c.expected);
    EXPECT_GE(b->leftCrop, 0);
    EXPECT_GE(b->rightCrop, 0);
    EXPECT_GE(b->topCrop, 0);
    EXPECT_GE(b->bottomCrop, 0);
    EXPECT_EQ(b->leftCrop + b->bufWidth + b->rightCrop, b->fullWidth);
    EXPECT_EQ(b->topCrop + b->bufHeight + b->bottomCrop, b->fullHeight);
  }
}

TEST(BitMapCompare, CropOversizedRefusesToCutMoreThanIsStored) {
  OwnedBitMap b;
  Draw(b, {"abcd"});
  // Five columns would have to go while four are stored, so neither the buffer nor the crops may
  // change.
  b->leftCrop = -3;
  b->rightCrop = -2;
  b->CropOversized();
  EXPECT_EQ(b->bufWidth, 4);
  EXPECT_EQ(b->leftCrop, -3);
  EXPECT_EQ(Picture(b), (Art{"abcd"}));
}

TEST(BitMapCompare, DownsizeWidthDropsColumnsByTheAccumulatorRule) {
  OwnedBitMap b;
  Draw(b, {"0123456789", "abcdefghij"});
  b->DownsizeWidth(8);
  EXPECT_EQ(b->fullWidth, 8);
  // Columns 5 and 9 are gone. This agrees with a running sum that grows by the 2 surplus columns
  // at each step and drops a column when it exceeds the old width of 10 (at column 5: 12), ending
  // once 8 are kept.
  EXPECT_EQ(Picture(b), (Art{"01234678", "abcdeghi"}));
  b->DownsizeWidth(4);
  // The same rule on the 8 remaining columns: the sum grows by 4, passes 8 at positions 2, 4 and
  // 6, and positions 0, 1, 3 and 5 are kept.
  EXPECT_EQ(Picture(b), (Art{"0136", "abdg"}));
  // Widths of 0 or above the current one are ignored; the bitmap is never enlarged.
  b->DownsizeWidth(0);
  b->DownsizeWidth(9);
  EXPECT_EQ(Picture(b), (Art{"0136", "abdg"}));
}

TEST(BitMapCompare, DownsizeWidthUsesUpTheMarginsFirst) {
  OwnedBitMap b;
  Draw(b, {"0123456789"});
  b->leftCrop = 2;
  b->rightCrop = 1;
  b->fullWidth = 13;
  // Two columns are surplus, and one is taken from each margin, so no stored pixel is lost.
  b->DownsizeWidth(11);
  EXPECT_EQ(b->leftCrop, 1);
  EXPECT_EQ(b->rightCrop, 0);
  EXPECT_EQ(b->fullWidth, 11);
  EXPECT_EQ(b->bufWidth, 10);
  EXPECT_EQ(Picture(b), (Art{"0123456789"}));
  // Three are surplus now. The last margin column covers one, and the other two come out of the
  // buffer by the usual rule.
  b->DownsizeWidth(8);
  EXPECT_EQ(b->leftCrop, 0);
  EXPECT_EQ(Picture(b), (Art{"01234678"}));
}

TEST(BitMapCompare, DownsizeWidthLeavesOversizedAndNarrowBitmapsAlone) {
  OwnedBitMap oversized, eight;
  Draw(oversized, {"0123456789"});
  // A negative crop has to be resolved before the width can be reduced; until then the call does
  // nothing.
  oversized->leftCrop = -2;
  oversized->fullWidth = 8;
  oversized->DownsizeWidth(4);
  EXPECT_EQ(oversized->bufWidth, 10);
  EXPECT_EQ(oversized->fullWidth, 8);
  Draw(eight, {"0123456789"}, 8);
  // Unlike DownsizeHeight, this works on neither the buffer nor the size of an 8-bit bitmap.
  eight->DownsizeWidth(8);
  EXPECT_EQ(Picture(eight), (Art{"0123456789"}));
}

TEST(BitMapCompare, DownsizeHeightMovesWholeRowsOfAnyPixelSize) {
  for (int bits : {8, 16, 32, 64}) {
    SCOPED_TRACE(bits);
    OwnedBitMap b;
    Draw(b, {"0F", "1F", "2F", "3F", "4F", "5F", "6F", "7F", "8F", "9F"}, bits);
    b->DownsizeHeight(8);
    EXPECT_EQ(b->fullHeight, 8);
    // Rows 5 and 9 go, the same positions as with columns. The 'F' in the second column shows
    // whether whole rows were moved at each pixel size.
    EXPECT_EQ(Picture(b), (Art{"0F", "1F", "2F", "3F", "4F", "6F", "7F", "8F"}));
  }
  OwnedBitMap m;
  Draw(m, {"0", "1", "2", "3"}, 8);
  m->topCrop = 1;
  m->bottomCrop = 2;
  // 1 + 4 + 2 rows; taking two away costs each margin one and leaves the four stored rows alone.
  m->fullHeight = 7;
  m->DownsizeHeight(5);
  EXPECT_EQ(m->topCrop, 0);
  EXPECT_EQ(m->bottomCrop, 1);
  EXPECT_EQ(m->bufHeight, 4);
}

TEST(BitMapCompare, FlipVertMirrorsRowsAndKeepsTheMiddle) {
  for (int bits : {32, 64}) {
    SCOPED_TRACE(bits);
    OwnedBitMap b;
    Draw(b, {"FFF", "F#.", "F.."}, bits);
    b->FlipVert();
    // With three rows the outer two change places and the middle one stays.
    EXPECT_EQ(Picture(b), (Art{"F..", "F#.", "FFF"}));
  }
  OwnedBitMap even, eight;
  Draw(even, {"FF", "F.", "F#", ".."});
  even->FlipVert();
  EXPECT_EQ(Picture(even), (Art{"..", "F#", "F.", "FF"}));
  Draw(eight, {"FF", "F."}, 8);
  // 8-bit bitmaps are left as they are.
  eight->FlipVert();
  EXPECT_EQ(Picture(eight), (Art{"FF", "F."}));
}

TEST(BitMapCompare, FlipVertRefusesACroppedBuffer) {
  OwnedBitMap b;
  // The buffer is the upper left quarter of the image. Swapping its two rows would not mirror the
  // full image, whose content would have to move to the lower half.
  ASSERT_NE(b->AllocateCropped(4, 4, 0, 0, 2, 2, 32), nullptr);
  static_cast<uint32_t*>(b->pixels)[0] = 'a';
  static_cast<uint32_t*>(b->pixels)[1] = 'b';
  static_cast<uint32_t*>(b->pixels)[2] = 'c';
  static_cast<uint32_t*>(b->pixels)[3] = 'd';
  b->FlipVert();
  EXPECT_EQ(Picture(b), (Art{"ab", "cd"}));
}

}  // namespace
