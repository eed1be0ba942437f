/*
 * Checks how a bitmap record gets, describes and gives up its pixel buffer, and how it is filled
 * from a host bitmap record. The geometry obeys one rule: crop before, stored size and crop after
 * add up to the full size on each axis. Some calls change the record before they fail and others
 * leave it whole, and the tests pin down which. InitFromABMap makes a view of host memory, while
 * the Create calls give the bitmap a buffer of its own. The reading tests cover coordinates
 * outside the stored rectangle, which yield the default value.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstddef>
#include <cstring>

#include "BitMapFixtures.h"
#include "platform/Memory.h"

using namespace qobj::test;

namespace {

// Ten 4-byte fields fill offsets 0 to 39 without gaps. The pointer gets a lower bound because its
// alignment depends on the build.
TEST(BitMapRecord, FieldsLieInTheirOrder) {
  EXPECT_EQ(offsetof(ABitMap, fullWidth), 0u);
  EXPECT_EQ(offsetof(ABitMap, fullHeight), 4u);
  EXPECT_EQ(offsetof(ABitMap, bitsPerPixel), 8u);
  EXPECT_EQ(offsetof(ABitMap, bufWidth), 12u);
  EXPECT_EQ(offsetof(ABitMap, bufHeight), 16u);
  EXPECT_EQ(offsetof(ABitMap, leftCrop), 20u);
  EXPECT_EQ(offsetof(ABitMap, rightCrop), 24u);
  EXPECT_EQ(offsetof(ABitMap, topCrop), 28u);
  EXPECT_EQ(offsetof(ABitMap, bottomCrop), 32u);
  EXPECT_EQ(offsetof(ABitMap, defaultValue), 36u);
  EXPECT_GE(offsetof(ABitMap, pixels), 40u);
}

TEST(BitMapRecord, ResetZeroesEveryFieldAndFreesNothing) {
  ABitMap b;
  // Garbage in every byte makes pixels a wild pointer, so a Reset that tried to free it would hand
  // that to the allocator.
  std::memset(static_cast<void*>(&b), 0xA5, sizeof b);
  b.Reset();
  ABitMap zero;
  std::memset(static_cast<void*>(&zero), 0, sizeof zero);
  zero.pixels = nullptr;
  // Comparing whole records also covers any field or padding not named in these tests.
  EXPECT_EQ(std::memcmp(&b, &zero, sizeof b), 0);
}

TEST(BitMapRecord, AllocateReusesABufferOfTheSameFullSizeEvenForAnotherPixelSize) {
  OwnedBitMap b;
  const int32_t before = gAllocatedMem;
  void* first = b->Allocate(4, 3, 32);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(gAllocatedMem - before, 4 * 3 * 4);
  EXPECT_EQ(b->bufWidth, 4);
  EXPECT_EQ(b->fullHeight, 3);
  // Reuse is decided by the full size alone, so the call succeeds yet the bitmap stays 32-bit.
  // Callers must read bitsPerPixel afterwards instead of assuming the size they asked for.
  EXPECT_EQ(b->Allocate(4, 3, 8), first);
  EXPECT_EQ(b->bitsPerPixel, 32);
  void* second = b->Allocate(5, 3, 8);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(b->bitsPerPixel, 8);
  EXPECT_EQ(b->bufWidth, 5);
}

TEST(BitMapRecord, AllocateDoesNotHandOutACroppedBufferForTheFullSize) {
  OwnedBitMap b;
  ASSERT_NE(b->AllocateCropped(10, 8, 2, 3, 5, 7, 32), nullptr);
  // The full size matches, but the buffer holds 4 x 3 pixels. Reusing it would leave 48 bytes
  // where 320 are needed.
  ASSERT_NE(b->Allocate(10, 8, 32), nullptr);
  EXPECT_EQ(b->bufWidth, 10);
  EXPECT_EQ(b->bufHeight, 8);
  EXPECT_EQ(Sys_GetMemSize(b->pixels), 10 * 8 * 4);
}

TEST(BitMapRecord, AllocateRefusesSizesNoBlockCanHold) {
  struct Case {
    int w, h, bits;
  };
  // 65536 x 65536 is 2 to the 32nd and becomes 0 in 32-bit arithmetic. 30000 x 30000 x 4 is 3.6
  // billion bytes, above the largest signed 32-bit number. The negative bit count would make the
  // byte size negative.
  const Case cases[] = {{-1, 4, 32}, {4, -1, 32}, {65536, 65536, 8}, {30000, 30000, 32},
                        {4, 4, -32}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << "x" << c.bits);
    OwnedBitMap b;
    EXPECT_EQ(b->Allocate(c.w, c.h, c.bits), nullptr);
    EXPECT_EQ(b->pixels, nullptr);
  }
}

TEST(BitMapRecord, AllocateCroppedSetsTheGeometry) {
  OwnedBitMap b;
  b->defaultValue = 7;
  // Top 2, left 3, bottom 5, right 7 give 5 - 2 = 3 rows and 7 - 3 = 4 columns. The far crops are
  // 10 - 7 = 3 and 8 - 5 = 3.
  ASSERT_NE(b->AllocateCropped(10, 8, 2, 3, 5, 7, 32), nullptr);
  EXPECT_EQ(b->fullWidth, 10);
  EXPECT_EQ(b->fullHeight, 8);
  EXPECT_EQ(b->bufWidth, 4);
  EXPECT_EQ(b->bufHeight, 3);
  EXPECT_EQ(b->leftCrop, 3);
  EXPECT_EQ(b->topCrop, 2);
  EXPECT_EQ(b->rightCrop, 3);
  EXPECT_EQ(b->bottomCrop, 3);
  EXPECT_EQ(b->defaultValue, 7u);
  EXPECT_EQ(Sys_GetMemSize(b->pixels), 4 * 3 * 4);
}

TEST(BitMapRecord, AllocateCroppedWithAnEmptyRectangleFreesAndReturnsNull) {
  OwnedBitMap b;
  ASSERT_NE(b->Allocate(2, 2, 32), nullptr);
  // Left and right are both 5, so the width is 0. The old 2 x 2 buffer is gone, yet the new
  // geometry is written, so after a failure the sizes say nothing about whether pixels exist.
  EXPECT_EQ(b->AllocateCropped(10, 8, 2, 5, 6, 5, 32), nullptr);
  EXPECT_EQ(b->pixels, nullptr);
  EXPECT_EQ(b->bufWidth, 0);
  EXPECT_EQ(b->bufHeight, 4);
  // Bottom above top gives 2 - 6 = -4 rows, and that negative height stays in the record.
  EXPECT_EQ(b->AllocateCropped(10, 8, 6, 1, 2, 5, 32), nullptr);
  EXPECT_EQ(b->bufHeight, -4);
  // Right minus left is 2 to the 32nd less 1, which overflows an int. The next call has a valid
  // rectangle but needs 2 to the 34th bytes.
  EXPECT_EQ(b->AllocateCropped(10, 8, 0, INT_MIN, 1, INT_MAX, 32), nullptr);
  EXPECT_EQ(b->AllocateCropped(10, 8, 0, 0, 65536, 65536, 32), nullptr);
  EXPECT_EQ(b->pixels, nullptr);
}

TEST(BitMapRecord, FreeKeepsTheGeometryAndFreeAndClearDropsTheFullSize) {
  OwnedBitMap b;
  ASSERT_NE(b->AllocateCropped(10, 8, 2, 3, 5, 7, 32), nullptr);
  b->defaultValue = 9;
  b->Free();
  EXPECT_EQ(b->pixels, nullptr);
  EXPECT_EQ(b->fullWidth, 10);
  EXPECT_EQ(b->bitsPerPixel, 32);
  // Free sets pixels to null, so a second call finds nothing to release.
  b->Free();
  // The kept geometry equals the request, but there is no buffer behind it, so a new one must be
  // made.
  ASSERT_NE(b->AllocateCropped(10, 8, 2, 3, 5, 7, 32), nullptr);
  // The full size and bits per pixel are zeroed, while the stored size, crops and default value
  // survive.
  b->FreeAndClear();
  EXPECT_EQ(b->pixels, nullptr);
  EXPECT_EQ(b->fullWidth, 0);
  EXPECT_EQ(b->fullHeight, 0);
  EXPECT_EQ(b->bitsPerPixel, 0);
  EXPECT_EQ(b->bufWidth, 4);
  EXPECT_EQ(b->leftCrop, 3);
  EXPECT_EQ(b->defaultValue, 9u);
}

TEST(BitMapRecord, ClearBufferZeroesTheStoredBytes) {
  OwnedBitMap b;
  Draw(b, {"ab", "cd"}, 16);
  b->ClearBuffer();
  // Picture shows a zero pixel as '?', so the exact zero is checked separately below.
  EXPECT_EQ(Picture(b), (Art{"??", "??"}));
  EXPECT_EQ(PixelAt(b, 3), 0u);
  OwnedBitMap empty;
  empty->ClearBuffer();
  EXPECT_EQ(empty->pixels, nullptr);
}

TEST(BitMapHostRecord, OffsetsAreTheHostsFourBytePointerTableScaledToThisBuild) {
  namespace hb = host_layout::bitmap;
  EXPECT_EQ(hb::kLeft32, 38u);
  EXPECT_EQ(hb::kTop32, 42u);
  EXPECT_EQ(hb::kWidth32, 46u);
  EXPECT_EQ(hb::kHeight32, 50u);
  EXPECT_EQ(hb::kPixelRecord32, 100u);
  EXPECT_EQ(hb::kBitsPerPixel32, 104u);
  EXPECT_EQ(hb::kFullWidth32, 124u);
  EXPECT_EQ(hb::kFullHeight32, 126u);
  EXPECT_EQ(hb::kDefaultValue32, 128u);
  EXPECT_EQ(host_layout::bitmap_pixels::kAddress32, 40u);
  // The table is written for 4-byte pointers. With 8-byte pointers the scale is 2, and the pixel
  // record at 100 moves to 200.
  const size_t scale = sizeof(void*) / 4;
  EXPECT_EQ(hb::kLeft, 38 * scale);
  EXPECT_EQ(hb::kPixelRecord, 100 * scale);
  EXPECT_EQ(hb::kDefaultValue, 128 * scale);
  EXPECT_EQ(host_layout::bitmap_pixels::kAddress, 40 * scale);
}

TEST(BitMapHostRecord, InitFromABMapIsAViewOfTheHostPixels) {
  uint32_t host[6] = {1, 2, 3, 4, 5, 6};
  HostBitmapRecord rec;
  // The arguments are left, top, width, height, bits, full width, full height and default value.
  // The far crops follow as 6 - 1 - 3 = 2 and 5 - 2 - 2 = 1.
  rec.Set(1, 2, 3, 2, 32, 6, 5, 0xABCD);
  rec.SetPixels(host);
  ABitMap b;
  b.Reset();
  ASSERT_EQ(b.InitFromABMap(rec.get()), 0);
  // The view shares the host's memory, so writing through it would change the host's pixels.
  EXPECT_EQ(b.pixels, static_cast<void*>(host));
  EXPECT_EQ(b.bufWidth, 3);
  EXPECT_EQ(b.bufHeight, 2);
  EXPECT_EQ(b.fullWidth, 6);
  EXPECT_EQ(b.fullHeight, 5);
  EXPECT_EQ(b.bitsPerPixel, 32);
  EXPECT_EQ(b.leftCrop, 1);
  EXPECT_EQ(b.topCrop, 2);
  EXPECT_EQ(b.rightCrop, 2);
  EXPECT_EQ(b.bottomCrop, 1);
  EXPECT_EQ(b.defaultValue, 0xABCDu);
  // The point (2, 3) is stored column 1, row 1, which is index 1 x 3 + 1 = 4 and holds 5.
  EXPECT_EQ(b.ReadValue32(2, 3), 5);
  EXPECT_EQ(b.ReadValue32(0, 0), 0xABCD);
  // A view is dropped by Reset, never freed.
  b.Reset();
}

TEST(BitMapHostRecord, InitFromABMapWithAZeroFullSizeTakesTheStoredSize) {
  uint32_t host[6] = {};
  HostBitmapRecord rec;
  rec.Set(2, 1, 3, 2, 32, 0, 0, 0);
  rec.SetPixels(host);
  ABitMap b;
  b.Reset();
  ASSERT_EQ(b.InitFromABMap(rec.get()), 0);
  EXPECT_EQ(b.fullWidth, 3);
  EXPECT_EQ(b.fullHeight, 2);
  // The stored size replaces the zero full size while the offsets stay, so the far crops turn
  // negative: 3 - 2 - 3 and 2 - 1 - 2.
  EXPECT_EQ(b.rightCrop, -2);
  EXPECT_EQ(b.bottomCrop, -1);
}

TEST(BitMapHostRecord, InitFromABMapFailures) {
  ABitMap b;
  b.Reset();
  b.fullWidth = 77;
  // A null record is rejected before anything is written, so the marker 77 survives.
  EXPECT_EQ(b.InitFromABMap(nullptr), -1);
  EXPECT_EQ(b.fullWidth, 77);
  HostBitmapRecord rec;
  rec.Set(0, 0, 3, 2, 32, 0, 0, 5);
  // Without a pixel address the call fails too, but after the geometry and default value were
  // copied. A caller cannot rely on the old record here.
  EXPECT_EQ(b.InitFromABMap(rec.get()), -1);
  EXPECT_EQ(b.fullWidth, 3);
  EXPECT_EQ(b.defaultValue, 5u);
  rec.DropPixelRecord();
  EXPECT_EQ(b.InitFromABMap(rec.get()), -1);
  EXPECT_EQ(b.pixels, nullptr);
}

TEST(BitMapHostRecord, CreateFromABMapCopiesTheStoredRectangleOnly) {
  const char host[] = "F..F#.";
  HostBitmapRecord rec;
  rec.Set(1, 1, 3, 2, 8, 9, 9, 0x33);
  rec.SetPixels(const_cast<char*>(host));
  OwnedBitMap b;
  b->defaultValue = 4;
  ASSERT_EQ(b->CreateFromABMap(rec.get()), 0);
  EXPECT_NE(b->pixels, static_cast<const void*>(host));
  EXPECT_EQ(Picture(b), (Art{"F..", "F#."}));
  // The copy becomes an uncropped 3 x 2 image: the host's offsets, its 9 x 9 full size and its
  // default value are not taken over.
  EXPECT_EQ(b->fullWidth, 3);
  EXPECT_EQ(b->leftCrop, 0);
  EXPECT_EQ(b->defaultValue, 4u);
}

TEST(BitMapHostRecord, CreateFromABMapFreesFirstAndThenFails) {
  OwnedBitMap b;
  ASSERT_NE(b->Allocate(2, 2, 32), nullptr);
  // The old buffer is released before the argument is checked, so even a null record costs the
  // bitmap its pixels.
  EXPECT_EQ(b->CreateFromABMap(nullptr), -1);
  EXPECT_EQ(b->pixels, nullptr);
  HostBitmapRecord rec;
  rec.Set(0, 0, 2, 2, 32, 0, 0, 0);
  EXPECT_EQ(b->CreateFromABMap(rec.get()), -1);
  rec.DropPixelRecord();
  EXPECT_EQ(b->CreateFromABMap(rec.get()), -1);
  uint32_t host[4] = {};
  HostBitmapRecord negative;
  negative.Set(0, 0, -2, 2, 32, 0, 0, 0);
  negative.SetPixels(host);
  EXPECT_EQ(b->CreateFromABMap(negative.get()), -1);
}

TEST(BitMapHostRecord, CreateFullFromABMapExpandsIntoTheDefaultValue) {
  const uint32_t host[6] = {'F', '-', '-', 'F', '=', '.'};
  HostBitmapRecord rec;
  rec.Set(1, 1, 3, 2, 32, 5, 4, '_');
  rec.SetPixels(const_cast<uint32_t*>(host));
  OwnedBitMap b;
  // The bitmap must already be set to 32 bits before the call; the refusal table below shows that
  // 0 fails.
  b->bitsPerPixel = 32;
  ASSERT_EQ(b->CreateFullFromABMap(rec.get()), 0);
  // The 3 x 2 host pixels land at (1, 1) of a 5 x 4 image, and the host's default value fills the
  // border.
  EXPECT_EQ(Picture(b), (Art{"_____", "_F--_", "_F=._", "_____"}));
  EXPECT_EQ(b->leftCrop + b->rightCrop + b->topCrop + b->bottomCrop, 0);
  EXPECT_EQ(b->defaultValue, uint32_t('_'));
}

TEST(BitMapHostRecord, CreateFullFromABMapRefusals) {
  uint32_t host[16] = {};
  struct Case {
    const char* what;
    int ownBits, left, top, width, height, bits, fullWidth, fullHeight;
  };
  // Offset 3 plus size 2 is 5, one past the 4-pixel edge. A negative offset would place pixels
  // before the start of the image.
  const Case cases[] = {
      {"bitmap not 32-bit before the call", 0, 0, 0, 2, 2, 32, 4, 4},
      {"host not 32-bit", 32, 0, 0, 2, 2, 8, 4, 4},
      {"stored rectangle past the right edge", 32, 3, 0, 2, 2, 32, 4, 4},
      {"stored rectangle past the bottom edge", 32, 0, 3, 2, 2, 32, 4, 4},
      {"negative offset", 32, -1, 0, 2, 2, 32, 4, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HostBitmapRecord rec;
    rec.Set(c.left, c.top, c.width, c.height, c.bits, c.fullWidth, c.fullHeight, 0);
    rec.SetPixels(host);
    OwnedBitMap b;
    b->bitsPerPixel = c.ownBits;
    EXPECT_EQ(b->CreateFullFromABMap(rec.get()), -1);
    EXPECT_EQ(b->pixels, nullptr);
  }
}

TEST(BitMapRecord, CreateUnpaddedFromExpandsACroppedSource) {
  OwnedBitMap src;
  Draw(src, {"Fx", "F."});
  // The crops agree with the sizes: 2 + 2 + 1 = 5 across and 1 + 2 + 0 = 3 down.
  src->fullWidth = 5;
  src->fullHeight = 3;
  src->leftCrop = 2;
  src->rightCrop = 1;
  src->topCrop = 1;
  src->bottomCrop = 0;
  src->defaultValue = '_';
  OwnedBitMap b;
  ASSERT_EQ(b->CreateUnpaddedFrom(src), 0);
  EXPECT_EQ(Picture(b), (Art{"_____", "__Fx_", "__F._"}));
  // The border pixels carry the source's '_', but the new bitmap's own default value stays 0.
  EXPECT_EQ(b->defaultValue, 0u);
  // Source and destination are the same bitmap, so the old pixels must stay readable until the new
  // image is filled.
  ASSERT_EQ(src->CreateUnpaddedFrom(src), 0);
  EXPECT_EQ(Picture(src), (Art{"_____", "__Fx_", "__F._"}));
}

TEST(BitMapRecord, CreateUnpaddedFromRefusesWhatItCannotLayOut) {
  OwnedBitMap b;
  ASSERT_NE(b->Allocate(1, 1, 32), nullptr);
  void* const kept = b->pixels;
  OwnedBitMap eight;
  Draw(eight, {"ab"}, 8);
  EXPECT_EQ(b->CreateUnpaddedFrom(eight), -1);
  OwnedBitMap oversized;
  Draw(oversized, {"abc", "def"});
  // These numbers do add up, -1 + 3 + 0 = 2, so the negative crop is what has to be rejected.
  oversized->leftCrop = -1;
  oversized->fullWidth = 2;
  EXPECT_EQ(b->CreateUnpaddedFrom(oversized), -1);
  OwnedBitMap inconsistent;
  Draw(inconsistent, {"abc", "def"});
  // Here 2 + 2 stored rows exceed the full height of 2.
  inconsistent->topCrop = 2;
  EXPECT_EQ(b->CreateUnpaddedFrom(inconsistent), -1);
  // All three refusals come before the destination is freed, so its buffer is still the same one.
  EXPECT_EQ(b->pixels, kept);
}

TEST(BitMapRecord, ReadValuesInsideAndOutsideTheStoredRectangle) {
  OwnedBitMap b;
  ASSERT_NE(b->AllocateCropped(5, 4, 1, 2, 3, 4, 8), nullptr);
  std::memcpy(b->pixels, "FxF.", 4);
  b->defaultValue = 0x1234;
  struct Case {
    int x, y, expected;
  };
  // The stored 2 x 2 block starts at (2, 1). Four of the outside points lie one step beyond each
  // edge, and all read 0x34, the low byte of the default value.
  const Case cases[] = {{2, 1, 'F'}, {3, 1, 'x'}, {2, 2, 'F'}, {3, 2, '.'}, {1, 1, 0x34},
                        {4, 1, 0x34}, {2, 0, 0x34}, {2, 3, 0x34}, {-1, 1, 0x34}, {9, 9, 0x34}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
    EXPECT_EQ(b->ReadValue8(c.x, c.y), c.expected);
  }
}

TEST(BitMapRecord, ReadValue32OfAnOversizedBitmapReadsPastTheFullImage) {
  OwnedBitMap b;
  Draw(b, {"abcd", "efgh"});
  b->leftCrop = -2;
  b->fullWidth = 2;
  b->defaultValue = 0xFFFFFFFF;
  // The column is x minus leftCrop, so -1 + 2 = 1 gives 'b'. Points outside the full image are
  // readable as long as they are stored, and x = 2 maps to column 4, past the last one.
  EXPECT_EQ(b->ReadValue32(-1, 0), 'b');
  EXPECT_EQ(b->ReadValue32(-2, 1), 'e');
  EXPECT_EQ(b->ReadValue32(1, 1), 'h');
  EXPECT_EQ(b->ReadValue32(2, 1), -1);
}

TEST(BitMapRecord, ReadValue32RefusesPixelsNarrowerThanAWord) {
  OwnedBitMap b;
  Draw(b, {"abcd"}, 8);
  b->defaultValue = 99;
  // A 32-bit read at pixel 3 would start at byte 12 of a 4-byte row, so the default value is
  // returned.
  EXPECT_EQ(b->ReadValue32(3, 0), 99);
  EXPECT_EQ(b->ReadValue8(3, 0), 'd');
}

TEST(BitMapRecord, MinValue32ComparesSignedValues) {
  OwnedBitMap b;
  // With no pixels, the starting value comes back.
  EXPECT_EQ(b->MinValue32(5), 5);
  Fill32(b, 2, 2, 7);
  EXPECT_EQ(b->MinValue32(5), 5);
  // As a signed number this is -1. An unsigned comparison would see the largest value and keep 5.
  static_cast<uint32_t*>(b->pixels)[3] = 0xFFFFFFFF;
  EXPECT_EQ(b->MinValue32(5), -1);
}

}  // namespace
