/*
 * Exercises the copying, blending, flipping and halving of bitmaps on tiny images and compares the
 * whole destination afterwards. A test draws or fills a source and a destination with the fixture
 * helpers, runs the blit, then reads the destination back as text or as 32-bit words, so a pixel
 * written outside the expected area shows as clearly as a wrong one inside it. A refused blit is
 * recognised by an unchanged destination. User messages are caught in one list shared by the whole
 * program, which a test must empty before it relies on the contents.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BitMapFixtures.h"
#include "platform/SystemHooks.h"

using namespace qobj::test;

// The test program links with Sys_SystemMsgOk wrapped, so that the
// messages meant for the user can be seen.
namespace {
// Grows for the life of the test program, since nothing empties it between tests.
std::vector<std::string> gMessages;
}
// The part after __wrap_ is the mangled name of Sys_SystemMsgOk(const char*, const char*), and
// extern "C" stops the compiler from mangling it again. If the parameters of that function change,
// its mangled name changes too and the wrapper no longer catches the calls. A null message is
// stored as an empty string, because a std::string must not be built from a null pointer.
extern "C" void __wrap__Z15Sys_SystemMsgOkPKcS0_(const char* message, const char*) {
  gMessages.emplace_back(message != nullptr ? message : "");
}

namespace {

// The order is left, top, right, bottom, which differs from AllocateCropped, where top comes
// first. Right and bottom are exclusive.
ARect Rect(int l, int t, int r, int b) {
  ARect rect;
  rect.Set(l, t, r, b);
  return rect;
}

// Digits, small and capital letters keep the rows apart, so every pixel of the source is unique
// and its origin can be read from the result.
const Art kSource = {"0123456789", "abcdefghij", "ABCDEFGHIJ"};

TEST(BitMapBlit, BltToClipsAgainstTheDestination) {
  OwnedBitMap src, dst;
  Draw(src, kSource);
  Draw(dst, {".....", ".....", "....."});
  // Source column 3 lands on destination column 0 and source row 0 on row 1, which leaves "34567"
  // and "defgh"; the third source row falls below the destination.
  src->BltTo(dst.b, -3, 1);
  EXPECT_EQ(Picture(dst), (Art{".....", "34567", "defgh"}));
  // Only source row 2 is still visible, on row 0, and only its first two columns fit at columns 3
  // and 4.
  src->BltTo(dst.b, 3, -2);
  EXPECT_EQ(Picture(dst), (Art{"...AB", "34567", "defgh"}));
  // These offsets equal the destination's width, minus the source's width and the destination's
  // height: the nearest positions without any overlap.
  src->BltTo(dst.b, 5, 0);
  src->BltTo(dst.b, -10, 0);
  src->BltTo(dst.b, 0, 3);
  EXPECT_EQ(Picture(dst), (Art{"...AB", "34567", "defgh"}));
}

TEST(BitMapBlit, BltToCopiesWholeSixtyFourBitPixels) {
  OwnedBitMap src, dst;
  ASSERT_NE(src->Allocate(2, 1, 64), nullptr);
  // All eight bytes differ, so a pixel copied by halves or in the wrong order would not compare
  // equal.
  src->Paint(int64_t(0x1122334455667788));
  ASSERT_NE(dst->Allocate(3, 1, 64), nullptr);
  dst->Paint(int64_t(0));
  src->BltTo(dst.b, 1, 0);
  EXPECT_EQ(PixelAt(dst, 0), 0u);
  EXPECT_EQ(PixelAt(dst, 1), 0x1122334455667788u);
  EXPECT_EQ(PixelAt(dst, 2), 0x1122334455667788u);
}

TEST(BitMapBlit, BltToReportsPixelSizesItCannotCopy) {
  struct Case {
    int sourceBits, destinationBits;
  };
  // Equal sizes are not enough: 8 into 8 and 16 into 16 are refused like the mixed pairs.
  const Case cases[] = {{8, 8}, {16, 16}, {32, 8}, {64, 32}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sourceBits << " into " << c.destinationBits);
    OwnedBitMap src, dst;
    Draw(src, {"ab"}, c.sourceBits);
    Draw(dst, {"..", ".."}, c.destinationBits);
    // Messages of the previous case would otherwise be counted here; exactly one is expected per
    // refused blit.
    gMessages.clear();
    src->BltTo(dst.b, 0, 0);
    EXPECT_EQ(Picture(dst), (Art{"..", ".."}));
    EXPECT_EQ(gMessages, std::vector<std::string>{"Incorrect bitmap format"});
  }
}

TEST(BitMapBlit, BltToRectangleCopiesFromTheSourceRectangle) {
  OwnedBitMap src, dst;
  Draw(src, kSource);
  Draw(dst, {"....", "....", "...."});
  const ARect r = Rect(2, 1, 5, 3);
  const APoint at(1, 0);
  // The rectangle covers columns 2 to 4 of rows 1 and 2, so "cde" and "CDE" arrive from column 1
  // of row 0 onwards.
  src->BltTo(dst.b, &r, &at);
  EXPECT_EQ(Picture(dst), (Art{".cde", ".CDE", "...."}));
  const APoint before(-2, 2);
  // Two columns are cut off on the left and the second row lies below the destination, so a single
  // 'e' remains.
  src->BltTo(dst.b, &r, &before);
  EXPECT_EQ(Picture(dst), (Art{".cde", ".CDE", "e..."}));
}

TEST(BitMapBlit, BlitsRefuseSourceRectanglesOutsideTheSource) {
  OwnedBitMap src, dst;
  Draw(src, {"ab", "cd"});
  Draw(dst, {"....", "....", "...."});
  const APoint at(0, 0);
  // The source is 2 x 2: the first rectangle ends at column 4, the second starts at row -1 and the
  // third has its left edge right of its right edge. All of them meet a destination large enough
  // that clipping does not shorten them.
  const ARect tooWide = Rect(0, 0, 4, 2), above = Rect(0, -1, 2, 1), inverted = Rect(2, 0, 0, 2);
  for (const ARect* r : {&tooWide, &above, &inverted}) {
    src->BltTo(dst.b, r, &at);
    src->BltToAutoOpacity(dst.b, r, &at);
    src->BltToAutoOpacity_FlipV(dst.b, r, &at);
  }
  src->BltTo(dst.b, nullptr, &at);
  EXPECT_EQ(Picture(dst), (Art{"....", "....", "...."}));
  // Clipping by the destination may leave only a part inside the source.
  const APoint right(3, 0);
  // Of the four requested columns only the first fits, at destination column 3. What is left reads
  // source column 0, so the bounds check has to come after the clipping.
  src->BltTo(dst.b, &tooWide, &right);
  EXPECT_EQ(Picture(dst), (Art{"...a", "...c", "...."}));
}

TEST(BitMapBlit, BlitsRefuseCroppedBitmaps) {
  OwnedBitMap src, cropped;
  Draw(src, {"ab", "cd"});
  // Stores the middle 2 x 2 pixels of a 4 x 4 image. It serves below both as a destination and as
  // a source, since either role must be refused.
  ASSERT_NE(cropped->AllocateCropped(4, 4, 1, 1, 3, 3, 32), nullptr);
  cropped->Paint(int64_t('.'));
  src->BltTo(cropped.b, 0, 0);
  src->BltTransparentTo(cropped.b, 0, 0, 65535);
  src->BltToAutoOpacity(cropped.b);
  cropped->BltTo(src.b, 0, 0);
  EXPECT_EQ(Picture(cropped), (Art{"..", ".."}));
  EXPECT_EQ(Picture(src), (Art{"ab", "cd"}));
}

TEST(BitMapBlit, BltTransparentToMixesByOpacityBand) {
  struct Case {
    int32_t opacity;
    uint32_t destination, source, expected;
  };
  // The neighbouring opacities mark the band limits: the source counts 3/4 from 49152, 1/2 from
  // 32768, 1/4 from 16384, 1/8 from 8192 and 1/16 below that, even at 0 or less. The high byte
  // comes from the source in the two upper bands and from the destination in the others. At one
  // half, 0xFF over 0 gives 0x80 but 0 over 0xFF gives 0x7F. A source pixel of 0 leaves the
  // destination alone at either end of the scale.
  const Case cases[] = {
      {65535, 0x00000000, 0x00FFFFFF, 0x00C0C0C0}, {49152, 0x11000000, 0x22FFFFFF, 0x22C0C0C0},
      {49151, 0x11000000, 0x22FFFFFF, 0x22808080}, {32768, 0x11FFFFFF, 0x22000001, 0x227F7F80},
      {32767, 0x11FFFFFF, 0x22000000, 0x11C0C0C0}, {16384, 0x11000000, 0x22FFFFFF, 0x113F3F3F},
      {16383, 0x11000000, 0x22FFFFFF, 0x111F1F1F}, {8192, 0x11FFFFFF, 0x22000004, 0x11E0E0E0},
      {8191, 0x11000000, 0x22FFFFFF, 0x110F0F0F}, {0, 0x00000000, 0x00FFFFFF, 0x000F0F0F},
      {-5, 0x00FFFFFF, 0x00000010, 0x00F0F0F1}, {65535, 0x12345678, 0x00000000, 0x12345678},
      {0, 0x12345678, 0x00000000, 0x12345678},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.opacity << " " << std::hex << c.source);
    OwnedBitMap src, dst;
    Fill32(src, 1, 1, c.source);
    Fill32(dst, 1, 1, c.destination);
    src->BltTransparentTo(dst.b, 0, 0, c.opacity);
    EXPECT_EQ(Words32(dst)[0], c.expected);
  }
}

TEST(BitMapBlit, BlendRGBMovesTheColourBytesByTheWeight) {
  struct Case {
    int32_t weight;
    AMRGB before;
    uint32_t colour;
    AMRGB after;
  };
  // A weight of 65536 stands for 1, and m is kept whatever the colour's high byte holds. Half of
  // 255 is rounded up to 128. Weights above 1 overshoot: 10 moved towards 20 by 131072 becomes 10
  // + 2 x 10 = 30.
  const Case cases[] = {
      {65536, {1, 2, 3, 4}, 0x00AABBCC, {1, 0xAA, 0xBB, 0xCC}},
      {0, {1, 2, 3, 4}, 0x00AABBCC, {1, 2, 3, 4}},
      {32768, {9, 0, 0, 0}, 0x00FFFFFF, {9, 128, 128, 128}},
      {32768, {0, 255, 0, 100}, 0xFF000064, {0, 128, 0, 100}},
      {131072, {0, 10, 10, 10}, 0x00141414, {0, 30, 30, 30}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.weight);
    AMRGB p = c.before;
    p.BlendRGB(c.colour, c.weight);
    EXPECT_EQ(p.m, c.after.m);
    EXPECT_EQ(p.r, c.after.r);
    EXPECT_EQ(p.g, c.after.g);
    EXPECT_EQ(p.b, c.after.b);
  }
}

TEST(BitMapBlit, AutoOpacityBlendsWithTheSourcesOwnWeight) {
  OwnedBitMap src, dst;
  // Weight 0x8000 (bits 0-15) blends halfway towards the targets 0, 0x80
  // and 0xFF; a source value of 0 keeps the destination.
  Fill32(src, 3, 2, 0x00FF8000);
  // The second pixel of the first row becomes the one that must not be blended.
  static_cast<uint32_t*>(src->pixels)[1] = 0;
  Fill32(dst, 2, 3, 0x44000000);
  src->BltToAutoOpacity(dst.b);
  // The overlap is 2 x 2, so the last destination row stays as it was. The source bytes arrive in
  // reverse order: 0x44 goes halfway to 0 (0x22), the next byte halfway to 0x80 (0x40) and the
  // third halfway to 0xFF (0x80).
  const std::vector<uint32_t> expected = {0x22408000, 0x44000000, 0x22408000,
                                          0x22408000, 0x44000000, 0x44000000};
  EXPECT_EQ(Words32(dst), expected);
}

TEST(BitMapBlit, AutoOpacityFlipVTakesTheSourceRowsBottomUp) {
  // Each source row holds its letter in bits 0-7 and 0xFF in bits 8-15: a
  // weight of nearly 1 that carries the letter into the destination's
  // bits 24-31.
  OwnedBitMap src, dst, plain;
  ASSERT_NE(src->Allocate(2, 3, 32), nullptr);
  const uint32_t rows[3] = {0xFF00u | 'A', 0xFF00u | 'B', 0xFF00u | 'C'};
  for (int i = 0; i < 6; ++i) static_cast<uint32_t*>(src->pixels)[i] = rows[i / 2];
  Fill32(dst, 2, 3, 0);
  Fill32(plain, 2, 3, 0);
  const ARect all = Rect(0, 0, 2, 3);
  const APoint at(0, 0);
  src->BltToAutoOpacity_FlipV(dst.b, &all, &at);
  src->BltToAutoOpacity(plain.b, &all, &at);
  auto bottomBytes = [](const ABitMap& b) {
    std::string s;
    for (uint32_t v : Words32(b)) s += char(v >> 24);
    return s;
  };
  EXPECT_EQ(bottomBytes(dst), "CCBBAA");
  EXPECT_EQ(bottomBytes(plain), "AABBCC");

  // A rectangle one row high has no order to reverse, so both versions must agree.
  const ARect one = Rect(0, 1, 2, 2);
  OwnedBitMap a, b;
  Fill32(a, 2, 1, 0);
  Fill32(b, 2, 1, 0);
  src->BltToAutoOpacity_FlipV(a.b, &one, &at);
  src->BltToAutoOpacity(b.b, &one, &at);
  EXPECT_EQ(Words32(a), Words32(b));
}

TEST(BitMapBlit, HalfSizeFilterOfAUniformSourceKeepsTheColour) {
  OwnedBitMap src, dst;
  Fill32(src, 5, 3, 0xFF123456);
  ASSERT_EQ(src->CreateHalfSizeBitMap(dst.b), 0);
  // 5 x 3 halves to 2 x 1, dropping the odd column and row. The high byte 0xFF is not carried
  // over.
  EXPECT_EQ(dst->fullWidth, 2);
  EXPECT_EQ(dst->fullHeight, 1);
  EXPECT_EQ(Words32(dst), std::vector<uint32_t>(2, 0x00123456));
}

TEST(BitMapBlit, HalfSizeFilterWeighsTheNineNeighbours) {
  // Centre 16, edges 32, corners 64, fields 0 and 2 and 1 given apart.
  OwnedBitMap src, dst;
  ASSERT_NE(src->Allocate(3, 3, 32), nullptr);
  const uint32_t v[9] = {0x400040, 0x2000, 0x400040, 0x2000, 0x100010, 0x2000,
                         0x400040, 0x2000, 0x400040};
  std::memcpy(src->pixels, v, sizeof v);
  ASSERT_NE(dst->Allocate(1, 1, 32), nullptr);
  // Starting at (1, 1) puts the centre of the filter on the middle pixel, where all nine
  // neighbours exist and no clamping takes part.
  const ARect from = Rect(1, 1, 3, 3), to = Rect(0, 0, 1, 1);
  ABitMap_BltRGBAHalfSizentialisedQubic(&src.b, &dst.b, &from, &to);
  // (4 x 0x10 + 4 x 0x40) / 16 = 0x14 in fields 0 and 2; 8 x 0x20 / 16 = 0x10.
  EXPECT_EQ(Words32(dst)[0], 0x141014u);
}

TEST(BitMapBlit, HalfSizeFilterClampsAtTheEdges) {
  // At the top-left corner the missing neighbours are the centre itself.
  OwnedBitMap src, dst;
  Draw(src, {"\x10\x20", "\x30\x40"});
  ASSERT_EQ(src->CreateHalfSizeBitMap(dst.b), 0);
  // 4c + 2(c + d + c + r) + (c + d + r + dr) with c=0x10, r=0x20, d=0x30, dr=0x40.
  const uint32_t c = 0x10, r = 0x20, d = 0x30, dr = 0x40;
  // Up and left fall back to c, while the upper right corner becomes r and the lower left one d.
  // The sum is 64 + 224 + 160 = 448, and 448 / 16 = 28.
  const uint32_t expected = (4 * c + 2 * (c + d + c + r) + (c + r + d + dr)) >> 4;
  EXPECT_EQ(Words32(dst)[0], expected);
}

TEST(BitMapBlit, HalfSizeRefusals) {
  OwnedBitMap narrow, dst, eight;
  // Refused in turn: a bitmap without pixels, one whose half width would be 0, and one with 8 bits
  // per pixel.
  EXPECT_EQ(narrow->CreateHalfSizeBitMap(dst.b), -1);
  Fill32(narrow, 1, 5, 0);
  EXPECT_EQ(narrow->CreateHalfSizeBitMap(dst.b), -1);
  Draw(eight, {"abcd", "efgh"}, 8);
  EXPECT_EQ(eight->CreateHalfSizeBitMap(dst.b), -1);
  OwnedBitMap self;
  Fill32(self, 4, 4, 1);
  EXPECT_EQ(self->CreateHalfSizeBitMap(self.b), -1);
  EXPECT_EQ(Words32(self), std::vector<uint32_t>(16, 1));

  // Rectangles that would read past the source or write past the destination.
  OwnedBitMap src, small;
  Fill32(src, 4, 4, 0x00FFFFFF);
  Fill32(small, 2, 2, 0);
  const ARect from = Rect(0, 0, 4, 4), off = Rect(2, 0, 4, 2), bigTo = Rect(0, 0, 3, 3),
              shifted = Rect(1, 1, 3, 3);
  // The refused calls: a destination rectangle ending at 3 in a 2 x 2 bitmap, one of 3 x 3, a
  // source start at column 2 that would need four columns where two remain, and a null destination
  // rectangle. The source is white, so any pixel written would show.
  ABitMap_BltRGBAHalfSizentialisedQubic(&src.b, &small.b, &off, &shifted);
  ABitMap_BltRGBAHalfSizentialisedQubic(&src.b, &small.b, &from, &bigTo);
  const ARect whole = Rect(0, 0, 2, 2);
  ABitMap_BltRGBAHalfSizentialisedQubic(&src.b, &small.b, &off, &whole);
  ABitMap_BltRGBAHalfSizentialisedQubic(&src.b, &small.b, &from, nullptr);
  EXPECT_EQ(Words32(small), std::vector<uint32_t>(4, 0));
}

}  // namespace
