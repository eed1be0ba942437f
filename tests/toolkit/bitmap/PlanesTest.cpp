// Plane writers, the channel reader and the whole-file helpers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "PSDFixtures.h"
#include "TempDir.h"
#include "platform/Memory.h"
#include "toolkit/bitmap/BitMap.h"

namespace {

using namespace qobj::test;
using namespace std::string_literals;

// The end pointer is the writer's return value, one past its last byte. The buffer must be taken
// by reference: the write happens while the arguments are evaluated, and the end pointer belongs
// to this very buffer, not to a copy.
std::string Written(const std::vector<char>& buffer, const char* end) {
  return std::string(buffer.data(), static_cast<size_t>(end - buffer.data()));
}

// 2 x 2 pixels whose bytes (alpha, red, green, blue) are 'a'..'d' for
// pixel 0, 'e'..'h' for pixel 1 and so on.
void MakeLetters(ABitMap& b) {
  b.Allocate(2, 2, 32);
  for (int i = 0; i < 16; ++i) Bytes(b)[i] = static_cast<uint8_t>('a' + i);
}

// Planes come out as red, green, blue and, if asked for, alpha. The last flag chooses between a
// single two-byte code in front of all planes and one in front of each, so four 2 x 2 planes take
// 18 or 24 bytes.
TEST(Planes, WriteRGBToBuffer) {
  OwnedBitMap b;
  MakeLetters(b);
  std::vector<char> out(32, '.');
  const std::string z("\0\0", 2);
  EXPECT_EQ(Written(out, b->WriteRGBToBuffer(out.data(), 0, true, true)),
            z + "bfjn" + "cgko" + "dhlp" + "aeim");
  EXPECT_EQ(Written(out, b->WriteRGBToBuffer(out.data(), 0, true, false)),
            z + "bfjn" + z + "cgko" + z + "dhlp" + z + "aeim");
  EXPECT_EQ(Written(out, b->WriteRGBToBuffer(out.data(), 0, false, false)),
            z + "bfjn" + z + "cgko" + z + "dhlp");
}

// A refusing writer returns the pointer it was given, so a caller sees zero bytes written. The
// dots checked at the end prove that the buffer was not touched either.
TEST(Planes, WritersRefuseUnsuitableBitmaps) {
  OwnedBitMap grey, rgb24, colour, oversized;
  grey->Allocate(2, 2, 8);
  rgb24->Allocate(2, 2, 24);
  MakeLetters(colour);
  MakeLetters(oversized);
  // Two stored columns starting at -1 end exactly at the full width of 1, so a check of the right
  // edge alone would let this bitmap through.
  oversized->leftCrop = -1;
  oversized->fullWidth = 1;
  std::vector<char> out(64, '.');
  char* p = out.data();
  EXPECT_EQ(grey->WriteRGBToBuffer(p, 0, false, false), p);
  EXPECT_EQ(rgb24->WriteRGBToBuffer(p, 0, true, false), p);
  EXPECT_EQ(rgb24->WriteRGBToBuffer(p, 0, false, false), p);
  EXPECT_EQ(rgb24->WriteOneRGBAOffsetToBuffer(p, 0, 3, 0), p);
  EXPECT_EQ(rgb24->WriteOneRGBAOffsetToBuffer(p, 0, 0, 0), p);
  // Valid offsets are 0 to 3 for red, green, blue and alpha; these two lie just outside on either
  // side.
  EXPECT_EQ(colour->WriteOneRGBAOffsetToBuffer(p, 0, 4, 0), p);
  EXPECT_EQ(colour->WriteOneRGBAOffsetToBuffer(p, 0, -1, 0), p);
  EXPECT_EQ(oversized->WriteOneRGBAOffsetToBuffer(p, 0, 0, 0), p);
  EXPECT_EQ(colour->Write8ToBuffer(p, 0, false, true), p);
  EXPECT_EQ(grey->WriteAlphaToBuffer(p, 0, 0, 8, false), p);
  EXPECT_EQ(out, std::vector<char>(64, '.'));
}

TEST(Planes, WriteOneRGBAOffsetFillsCropsAndSkipsPadding) {
  // 2 x 1 stored at left 1, top 1 of a 4 x 3 image.
  OwnedBitMap b;
  // The crop arguments are top, left, bottom, right, with bottom and right exclusive.
  b->AllocateCropped(4, 3, 1, 1, 2, 3, 32);
  for (int i = 0; i < 8; ++i) Bytes(b)[i] = static_cast<uint8_t>('a' + i);
  std::vector<char> out(32, '.');
  const std::string z(1, '\0');
  // The last argument is the number of padding bytes after each row, the final row included. They
  // are skipped, not cleared, so the dots from the prefilled buffer show through; the cropped
  // pixels are set to the default 0.
  EXPECT_EQ(Written(out, b->WriteOneRGBAOffsetToBuffer(out.data(), 0, 0, 1)),
            z + z + z + z + "." + z + "bf" + z + "." + z + z + z + z + ".");
  // Offset 3 selects alpha, which is byte 0 of a pixel. Without padding, row 1 starts at index 4.
  EXPECT_EQ(Written(out, b->WriteOneRGBAOffsetToBuffer(out.data(), 0, 3, 0)).substr(4, 4),
            z + "ae" + z);
}

TEST(Planes, Write8ToBuffer) {
  OwnedBitMap b;
  b->AllocateCropped(4, 4, 1, 1, 3, 3, 8);
  std::memcpy(b->pixels, "wxyz", 4);
  std::vector<char> out(32, '.');
  // One literal per image row: the stored 2 x 2 block sits at row 1, column 1, and the default
  // byte fills the rest.
  const std::string full = "----" "-wx-" "-yz-" "----";
  EXPECT_EQ(Written(out, b->Write8ToBuffer(out.data(), '-', true, false)), full);
  EXPECT_EQ(Written(out, b->Write8ToBuffer(out.data(), '-', true, true)), std::string("\0\0", 2) + full);
  // With the first flag off, just the stored pixels are written and the default byte is not used.
  EXPECT_EQ(Written(out, b->Write8ToBuffer(out.data(), '-', false, false)), "wxyz");
}

TEST(Planes, WriteAlphaToBuffer) {
  OwnedBitMap map;
  map->AllocateCropped(3, 3, 1, 0, 3, 2, 32);  // 2 x 2 at left 0, top 1
  // Around the threshold of 5: values below it become 255, while 5 itself and 6 become 0.
  const int32_t values[] = {-5, 4, 5, 6};
  std::memcpy(map->pixels, values, sizeof values);
  std::vector<char> out(32, '.');
  const std::string code("\0\0", 2);
  // At depth 16 no samples follow, and the returned pointer stands right behind the two-byte code.
  EXPECT_EQ(Written(out, map->WriteAlphaToBuffer(out.data(), 5, '-', 16, true)), code);
  EXPECT_EQ(Written(out, map->WriteAlphaToBuffer(out.data(), 5, '-', 8, false)),
            code + "\xFF\xFF\0\0"s);
  // The s suffix applies to the joined literals, so the zeros inside stay part of the string. The
  // first row and the last column lie outside the stored block and take the default byte.
  EXPECT_EQ(Written(out, map->WriteAlphaToBuffer(out.data(), 5, '-', 8, true)),
            code + "---" "\xFF\xFF-" "\0\0-"s);
}

TEST(Planes, WriteAlphaToMaterial) {
  OwnedBitMap colour, mask, other;
  MakeLetters(colour);
  mask->Allocate(2, 2, 32);
  const int32_t values[] = {9, 10, 11, -3};
  std::memcpy(mask->pixels, values, sizeof values);
  // This method returns 1 for success and 0 for refusal, unlike the savers with 0 and -1. Just the
  // alpha byte of each pixel changes: 9 and -3 are below 10 and give 255, while 10 and 11 give 0.
  EXPECT_EQ(colour->WriteAlphaToMaterial(mask, 10), 1);
  const uint8_t want[] = {255, 'b', 'c', 'd', 0, 'f', 'g', 'h', 0, 'j', 'k', 'l', 255, 'n', 'o', 'p'};
  EXPECT_EQ(std::memcmp(colour->pixels, want, 16), 0);

  // The full size matches, but one column is stored instead of two, and the stored sizes have to
  // agree.
  other->AllocateCropped(2, 2, 0, 0, 2, 1, 32);
  EXPECT_EQ(colour->WriteAlphaToMaterial(other, 10), 0);
  OwnedBitMap grey;
  grey->Allocate(2, 2, 8);
  EXPECT_EQ(grey->WriteAlphaToMaterial(mask, 10), 0);
  EXPECT_EQ(colour->WriteAlphaToMaterial(grey, 10), 0);
}

TEST(Planes, ReadRGBAChannelFromBuffer) {
  struct Case {
    const char* what;
    std::string block;
    int channel;
    int result;
    std::string bytes;  // the 16 pixel bytes afterwards
  };
  // Every refused block is expected to leave this text intact, so bad input must be detected
  // before the first pixel is changed, even when a run fails partway through the data.
  const std::string start = "abcdefghijklmnop";
  // A raw block must be exactly 2 + 4 bytes for four pixels, though a bare code is accepted and
  // changes nothing. In the PackBits rows, FE repeats the next byte 3 times and FB 6 times, while
  // 3 copies 4 bytes. The accepted run of three Q crosses the end of a two-pixel row, so runs are
  // not confined to rows.
  const Case cases[] = {
      {"code only", std::string("\0\0", 2), 0, 0, start},
      {"raw red", std::string("\0\0WXYZ", 6), 0, 0, "aWcdeXghiYklmZop"},
      {"raw alpha", std::string("\0\0WXYZ", 6), 3, 0, "WbcdXfghYjklZnop"},
      {"raw one byte more", std::string("\0\0WXYZ!", 7), 0, -1, start},
      {"raw short", std::string("\0\0WXY", 5), 2, -1, start},
      // PackBits after two row counts: repeat 'Q' 3 times, copy 1 byte.
      {"packbits", std::string("\0\1\0\2\0\2\xFEQ\0R", 10), 1, 0, "abQdefQhijQlmnRp"},
      {"packbits run past the data", std::string("\0\1\0\2\0\2\3QR", 9), 1, -1, start},
      {"packbits run past the pixels", std::string("\0\1\0\2\0\2\xFBQ", 8), 1, -1, start},
      {"packbits without row counts", std::string("\0\1\0", 3), 1, -1, start},
      {"unknown code", std::string("\0\2WXYZ", 6), 0, -1, start},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    OwnedBitMap b;
    MakeLetters(b);
    std::string block = c.block;
    EXPECT_EQ(b->ReadRGBAChannelFromBuffer(block.data(), static_cast<int>(block.size()), c.channel),
              c.result);
    EXPECT_EQ(std::string(static_cast<char*>(b->pixels), 16), c.bytes);
  }
  OwnedBitMap grey;
  grey->Allocate(2, 2, 8);
  std::string raw("\0\0WXYZ", 6);
  EXPECT_EQ(grey->ReadRGBAChannelFromBuffer(raw.data(), 6, 0), -1);
  // On an 8-bit bitmap channel 3 is accepted, while channel 0 is refused.
  EXPECT_EQ(grey->ReadRGBAChannelFromBuffer(raw.data(), 6, 3), 0);
}

TEST(Files, SaveToFileCutsALongerFile) {
  TempDir dir;
  // The old file is longer than the new data, so any bytes left from it would show up after the
  // ten digits.
  const std::string path = dir.write("out.psd", std::string(100, 'x'));
  char data[] = "0123456789";
  EXPECT_EQ(SaveToFile(path.c_str(), data, 10), 0);
  EXPECT_EQ(ReadFile(path), "0123456789");
  const std::string created = dir.file("new.psd");
  EXPECT_EQ(SaveToFile(created.c_str(), data, 4), 0);
  EXPECT_EQ(ReadFile(created), "0123");
  EXPECT_EQ(SaveToFile(dir.file("no/such/folder.psd").c_str(), data, 4), -1);
  EXPECT_EQ(SaveToFile(nullptr, data, 4), -1);
}

TEST(Files, LoadFromFile) {
  TempDir dir;
  // 77 is a marker: finding 0 afterwards proves that the size is set on failure too. An empty file
  // gives the same null and 0 as a missing one.
  int size = 77;
  EXPECT_EQ(LoadFromFile(dir.write("empty", "").c_str(), &size), nullptr);
  EXPECT_EQ(size, 0);
  size = 77;
  EXPECT_EQ(LoadFromFile(dir.file("missing").c_str(), &size), nullptr);
  EXPECT_EQ(size, 0);
  char* data = LoadFromFile(dir.write("five", "12345").c_str(), &size);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(size, 5);
  EXPECT_EQ(std::string(data, 5), "12345");
  // The caller owns the returned buffer and has to release it with this macro.
  MY_MEM_FREE(data);
}

}  // namespace
