// The layered saver and the flat savers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>

#include "PSDFixtures.h"
#include "TempDir.h"
#include "platform/Memory.h"
#include "toolkit/bitmap/BitMap.h"
#include "toolkit/bitmap/PSDFile.h"
#include "toolkit/bitmap/PSD_internal.h"

namespace {

using namespace qobj::test;
namespace psd = qobj::psd;

// The sizes expected below are written for a 539-byte thumbnail. Adding this to a real size, or
// taking it from an expected one, converts between the two, so a new thumbnail leaves the numbers
// alone. It is an int to keep those sums signed.
const int kShift = static_cast<int>(psd::kThumbnailShift);

// Compares with the stored file; QOBJ_WRITE_GOLDEN=1 stores it instead.
void ExpectGolden(const std::string& bytes, const std::string& name) {
  const std::string path = std::string(QOBJ_TEST_DATA) + "/psd/" + name;
  // The temporary stream closes at the end of this statement, so the read below sees the whole
  // file. A storing run therefore compares the bytes with themselves.
  if (std::getenv("QOBJ_WRITE_GOLDEN")) std::ofstream(path, std::ios::binary) << bytes;
  EXPECT_EQ(bytes, ReadFile(path)) << name;
}

struct Layered {
  OwnedBitMap background, shading, merged, mask;
  explicit Layered(int w = 2, int h = 2) {
    MakeImage(background, 0, w, h);
    MakeImage(shading, 1, w, h);
    MakeImage(merged, 9, w, h);
    MakeValueMap(mask, w, h);
  }
  int Save(const std::string& path, int count, bool withMask, int32_t threshold = 0) {
    // With `count` 3 the shading bitmap serves as two layers. `threshold` has a use when the mask
    // is passed.
    ABitMap* layers[] = {background.get(), shading.get(), shading.get()};
    return SavePSDMultiLayered(path.c_str(), layers, count, merged.get(),
                               withMask ? mask.get() : nullptr, threshold);
  }
};

// Offset of layer record i's blend mode key in a layered file.
size_t BlendKeyAt(const std::string& f, int layer) {
  size_t at = 26;
  // Steps over the two sections after the header, colour mode data and image resources, each a
  // 4-byte length and its content.
  for (int s = 0; s < 2; ++s) at += 4 + BE32(f, at);
  at += 4 + 4 + 2;  // section length, layer info length, count
  // The one way out is reaching `layer`, so it must be below the file's layer count.
  for (int i = 0;; ++i) {
    const int channels = BE16(f, at + 16);
    // A record starts with 16 bytes of rectangle and a 2-byte channel count, then 6 bytes a
    // channel and a 4-byte signature. With three channels the key is 40 bytes in.
    const size_t key = at + 18 + 6 * channels + 4;
    if (i == layer) return key;
    // The extra data length follows the key and four single-byte fields. A three-channel record
    // with 240 extra bytes thus spans 40 + 8 + 4 + 240 = 292.
    at = key + 8 + 4 + BE32(f, key + 8);
  }
}

TEST(SavePSDMultiLayered, TwoLayersWithoutMask) {
  TempDir dir;
  Layered l;
  ASSERT_EQ(l.Save(dir.file("a.psd"), 2, false), 0);
  const std::string f = ReadFile(dir.file("a.psd"));
  // 34 + 1548 + 8 + L + 2 + 12, where L = 2 + (52 + 240) + (58 + 292) + 18 + 24 = 686: the count,
  // two records with their extra data, then three and four channels of 6 bytes.
  EXPECT_EQ(static_cast<int>(f.size()) + kShift, 2290);
  EXPECT_EQ(BE32(f, 26), 0u);
  EXPECT_EQ(BE32(f, 30) + kShift, 1548u);
  EXPECT_EQ(f.substr(BlendKeyAt(f, 0), 4), "norm");
  EXPECT_EQ(f.substr(BlendKeyAt(f, 1), 4), "hLit");
  ExpectGolden(f, "layered_2x2.psd");
}

TEST(SavePSDMultiLayered, TwoLayersWithMask) {
  TempDir dir;
  Layered l;
  ASSERT_EQ(l.Save(dir.file("m.psd"), 2, true, 1), 0);
  const std::string f = ReadFile(dir.file("m.psd"));
  // The same sum without resources: 34 + 8 + 646 + 2 + 12. The layer info shrinks to 646 because
  // the second record has 252 extra bytes here, not 292.
  EXPECT_EQ(f.size(), 702u);
  EXPECT_EQ(BE32(f, 30), 0u);  // no image resources
  EXPECT_EQ(BE32(f, 34), 646u + 4);
  EXPECT_EQ(BE32(f, 38), 646u);
  EXPECT_EQ(f.substr(BlendKeyAt(f, 0), 4), "norm");
  EXPECT_EQ(f.substr(BlendKeyAt(f, 1), 4), "norm");
  ExpectGolden(f, "layered_2x2_mask.psd");
}

TEST(SavePSDMultiLayered, MaskThreshold) {
  // Values x - 2y: 0, 1, -2, -1. Threshold 0: below it 255, at it 0.
  TempDir dir;
  Layered l;
  ASSERT_EQ(l.Save(dir.file("m.psd"), 2, true, 0), 0);
  const std::string f = ReadFile(dir.file("m.psd"));
  // Layer 1's transparency follows layer 0's three channels of 2 + 4.
  const size_t layerInfoEnd = 38 + 4 + BE32(f, 38);
  // Channel data closes the layer info, so it is found by counting back: three channels of layer 0
  // and four of layer 1, each 2 bytes of compression code and 4 samples.
  const size_t channelData = layerInfoEnd - (3 * 6 + 4 * 6);
  const size_t transparency = channelData + 3 * 6;
  // Code 0, then 0 and 1 give 0 while -2 and -1 give 255. The explicit length keeps the zero
  // bytes, which would otherwise end the literal.
  EXPECT_EQ(f.substr(transparency, 6), std::string("\0\0\0\0\xFF\xFF", 6));
}

TEST(SavePSDMultiLayered, LayerCountAndRefusals) {
  TempDir dir;
  Layered l;
  ASSERT_EQ(l.Save(dir.file("one.psd"), 1, false), 0);
  const std::string one = ReadFile(dir.file("one.psd"));
  // 34 + R + 8 + L + 2 + 3P with L = 2 + 52 + 240 + 18.
  EXPECT_EQ(static_cast<int>(one.size()) + kShift, 34 + 1548 + 8 + 312 + 2 + 12);
  // The count sits after the resources and two 4-byte lengths, so the real resource size, 1548 -
  // kShift, is needed here.
  EXPECT_EQ(BE16(one, 34 + static_cast<size_t>(1548 - kShift) + 8), 1);
  ASSERT_EQ(l.Save(dir.file("three.psd"), 3, false), 0);
  // L = D + 58 x 3 - 4 + X = 66 + 170 + 824.
  EXPECT_EQ(static_cast<int>(ReadFile(dir.file("three.psd")).size()) + kShift,
            34 + 1548 + 8 + 1060 + 2 + 12);

  OwnedBitMap grey, small;
  grey->Allocate(2, 2, 8);
  MakeImage(small, 2, 1, 2);
  ABitMap* notColour[] = {grey.get()};
  ABitMap* mismatched[] = {l.background.get(), small.get()};
  const std::string path = dir.file("bad.psd");
  // Refused in turn: an 8-bit layer, layers of unequal size, a merged image of another size, no
  // merged image, an 8-bit mask, and no layers. The check on `path` shows that none of them leaves
  // a file behind.
  EXPECT_EQ(SavePSDMultiLayered(path.c_str(), notColour, 1, l.merged.get(), nullptr, 0), -1);
  EXPECT_EQ(SavePSDMultiLayered(path.c_str(), mismatched, 2, l.merged.get(), nullptr, 0), -1);
  ABitMap* fine[] = {l.background.get()};
  EXPECT_EQ(SavePSDMultiLayered(path.c_str(), fine, 1, small.get(), nullptr, 0), -1);
  EXPECT_EQ(SavePSDMultiLayered(path.c_str(), fine, 1, nullptr, nullptr, 0), -1);
  EXPECT_EQ(SavePSDMultiLayered(path.c_str(), fine, 1, l.merged.get(), grey.get(), 0), -1);
  EXPECT_EQ(SavePSDMultiLayered(path.c_str(), fine, 0, l.merged.get(), nullptr, 0), -1);
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_EQ(SavePSDMultiLayered(dir.file("no/folder.psd").c_str(), fine, 1, l.merged.get(),
                                nullptr, 0),
            -1);
}

// What each saver takes of tracked memory (gAllocatedMem): the layered
// saver its file's size and 1024 bytes more, the flat savers their file's
// size.
TEST(Savers, TrackedMemoryTakenForTheFileImage) {
  TempDir dir;
  Layered l;
  OwnedBitMap flat;
  MakeImage(flat, 3, 3, 2);
  struct Case {
    const char* name;
    std::function<int(const std::string&)> save;
    int32_t spare;
  };
  const Case cases[] = {
      {"layered", [&](const std::string& p) { return l.Save(p, 2, false); }, 1024},
      {"layered, mask", [&](const std::string& p) { return l.Save(p, 3, true, 1); }, 1024},
      {"flat", [&](const std::string& p) { return flat->SavePSD(p.c_str(), true, 0); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file("t.psd");
    // Taken afresh for each case, since the counter is still raised by the file image after a save
    // returns.
    const int32_t before = gAllocatedMem;
    ASSERT_EQ(c.save(path), 0);
    EXPECT_EQ(gAllocatedMem - before, static_cast<int32_t>(ReadFile(path).size()) + c.spare);
  }
}

// The flat file's head: header, three empty sections, code 0.
void ExpectFlatHead(const std::string& f, int channels, int rows, int columns, int depth,
                    int mode) {
  // 26 header bytes, three 4-byte lengths and a 2-byte compression code make 40, which is why the
  // tests read planes from offset 40.
  ByteWriter w;
  PSDHeaderBytes(w, channels, rows, columns, depth, mode).u32(0).u32(0).u32(0).u16(0);
  EXPECT_EQ(f.substr(0, 40), w.s);
}

TEST(SavePSD, ChannelsInOrderRedGreenBlueAlpha) {
  TempDir dir;
  OwnedBitMap b;
  b->Allocate(2, 1, 32);
  // Upper case is the first pixel and lower case the second, so a plane reads as a pair such as
  // "Rr" and a mixed-up channel or pixel shows at once.
  std::memcpy(b->pixels, "ARGBargb", 8);
  ASSERT_EQ(b->SavePSD(dir.file("a.psd").c_str(), true, 0), 0);
  const std::string f = ReadFile(dir.file("a.psd"));
  ExpectFlatHead(f, 4, 1, 2, 8, 3);
  EXPECT_EQ(f.substr(40), "RrGgBbAa");
  ExpectGolden(f, "flat_2x1_alpha.psd");
  ASSERT_EQ(b->SavePSD(dir.file("b.psd").c_str(), false, 0), 0);
  const std::string g = ReadFile(dir.file("b.psd"));
  ExpectFlatHead(g, 3, 1, 2, 8, 3);
  EXPECT_EQ(g.substr(40), "RrGgBb");
}

TEST(SavePSD, CroppedBitmapGivesFullPlanesWithTheDefaultBytes) {
  TempDir dir;
  OwnedBitMap b;
  b->AllocateCropped(3, 2, 1, 1, 2, 2, 32);  // one pixel at (1, 1)
  std::memcpy(b->pixels, "argb", 4);
  b->defaultValue = 0x44332211;  // bytes 11 22 33 44: alpha, red, green, blue
  ASSERT_EQ(b->SavePSD(dir.file("c.psd").c_str(), true, 0), 0);
  const std::string f = ReadFile(dir.file("c.psd"));
  ExpectFlatHead(f, 4, 2, 3, 8, 3);
  // Each plane has 3 x 2 bytes and the stored pixel lands at index 1 * 3 + 1 = 4. The literals
  // before b and a are split because both are hex digits and would be taken into the \x escape.
  EXPECT_EQ(f.substr(40), "\x22\x22\x22\x22r\x22" "\x33\x33\x33\x33g\x33" "\x44\x44\x44\x44" "b\x44"
                          "\x11\x11\x11\x11" "a\x11");
}

TEST(SavePSD, OtherPixelSizes) {
  TempDir dir;
  struct Case {
    int bits;
    int channels, depth, mode;
    std::string planes;  // of a 2 x 1 bitmap whose bytes are 'a', 'b', ...
  };
  // 24-bit and 64-bit planes run from a pixel's last byte to its first: pixels "abc" and "def"
  // give "cf", "be", "ad".
  const Case cases[] = {
      {8, 1, 8, 7, "ab"},
      {16, 1, 16, 1, "badc"},  // each 16-bit sample big-endian
      {24, 3, 8, 3, "cfbead"},
      {64, 8, 8, 7, "hpgofnemdlckbjai"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bits);
    OwnedBitMap b;
    b->Allocate(2, 1, c.bits);
    // Two pixels of bits / 8 bytes each make bits / 4 bytes.
    for (int i = 0; i < c.bits / 4; ++i) Bytes(b)[i] = static_cast<uint8_t>('a' + i);
    ASSERT_EQ(b->SavePSD(dir.file("o.psd").c_str(), true, 0), 0);
    const std::string f = ReadFile(dir.file("o.psd"));
    ExpectFlatHead(f, c.channels, 1, 2, c.depth, c.mode);
    EXPECT_EQ(f.substr(40), c.planes);
  }
  OwnedBitMap empty;
  EXPECT_EQ(empty->SavePSD(dir.file("e.psd").c_str(), true, 0), -1);
}

TEST(SaveBMapPlanes, ModesAndRefusals) {
  TempDir dir;
  OwnedBitMap colour, wide, other, cropped16;
  colour->Allocate(2, 1, 32);
  std::memcpy(colour->pixels, "ARGBargb", 8);
  wide->Allocate(2, 1, 16);
  std::memcpy(wide->pixels, "\x01\x02\x03\x04", 4);
  other->Allocate(3, 1, 32);
  cropped16->AllocateCropped(2, 2, 0, 0, 1, 2, 16);
  ABitMap* two[] = {colour.get(), colour.get()};
  // Byte offsets within a pixel, one for each plane: 3 takes "Bb" and 0 takes "Aa".
  int offsets[] = {3, 0};
  ASSERT_EQ(colour->SaveBMapPlanes(dir.file("p.psd").c_str(), 2, 8, two, offsets), 0);
  std::string f = ReadFile(dir.file("p.psd"));
  ExpectFlatHead(f, 2, 1, 2, 8, 7);
  EXPECT_EQ(f.substr(40), "BbAa");

  ABitMap* one[] = {wide.get()};
  int zero[] = {0};
  ASSERT_EQ(wide->SaveBMapPlanes(dir.file("w.psd").c_str(), 1, 16, one, zero), 0);
  f = ReadFile(dir.file("w.psd"));
  ExpectFlatHead(f, 1, 1, 2, 16, 1);
  EXPECT_EQ(f.substr(40), "\x02\x01\x04\x03");

  const std::string bad = dir.file("bad.psd");
  ABitMap* mixed[] = {colour.get(), other.get()};
  int offsets2[] = {1, 1};
  // `offsets2` is within range, so the unequal widths, 2 and 3, are what is refused.
  EXPECT_EQ(colour->SaveBMapPlanes(bad.c_str(), 2, 8, mixed, offsets2), -1);
  int tooFar[] = {4};
  ABitMap* c1[] = {colour.get()};
  EXPECT_EQ(colour->SaveBMapPlanes(bad.c_str(), 1, 8, c1, tooFar), -1);
  // Offset 3 is valid for 8-bit samples, as above, but a 16-bit sample there would need bytes 3
  // and 4 of a 4-byte pixel.
  int three[] = {3};
  EXPECT_EQ(colour->SaveBMapPlanes(bad.c_str(), 1, 16, c1, three), -1);
  EXPECT_EQ(colour->SaveBMapPlanes(bad.c_str(), 1, 32, c1, zero), -1);
  EXPECT_EQ(colour->SaveBMapPlanes(bad.c_str(), 0, 8, c1, zero), -1);
  ABitMap* c16[] = {cropped16.get()};
  // Cropping is refused at depth 16, although SavePSD takes a cropped bitmap at depth 8.
  EXPECT_EQ(cropped16->SaveBMapPlanes(bad.c_str(), 1, 16, c16, zero), -1);
  EXPECT_FALSE(std::filesystem::exists(bad));
  EXPECT_EQ(std::string(_psdHeaderTamplate.signature, 4), "8BPS");
  EXPECT_EQ(_psdHeaderTamplate.version, 1);
}

TEST(SaveBMapPlanes, WritePlaneToBufferSizesAndRowCounts) {
  OwnedBitMap b;
  b->AllocateCropped(4, 3, 1, 1, 2, 3, 32);  // 2 x 1 at (1, 1)
  std::memcpy(b->pixels, "ARGBargb", 8);
  b->defaultValue = 0x2E2E2E2E;
  // With a null buffer nothing is written and the returned pointer is the byte count itself: 4 x 3
  // for the full 8-bit plane, but 2 samples of 2 bytes at depth 16, which covers just the stored
  // pixels.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(b->SaveBMap_WritePlaneToBuffer(nullptr, 8, nullptr, 1, false)),
            12u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(b->SaveBMap_WritePlaneToBuffer(nullptr, 16, nullptr, 1, false)),
            4u);
  char out[16];
  uint16_t counts[2] = {0xEEEE, 0xEEEE};
  EXPECT_EQ(b->SaveBMap_WritePlaneToBuffer(out, 8, counts, 1, false), out + 12);
  EXPECT_EQ(std::string(out, 12), ".....Rr.....");
  // Row counts are big-endian and follow the stored rows: one row of 2 bytes, with the second slot
  // left at its 0xEEEE filler although the plane has three rows.
  EXPECT_EQ(std::memcmp(counts, "\0\x02\xEE\xEE", 4), 0);
  EXPECT_EQ(b->SaveBMap_WritePlaneToBuffer(out, 16, counts, 1, false), out + 4);
  // Offset 1 takes bytes R and G as one sample and swaps them to big-endian.
  EXPECT_EQ(std::string(out, 4), "GRgr");
  EXPECT_EQ(std::memcmp(counts, "\0\x04", 2), 0);
}

}  // namespace
