// The savers on images large enough to be composed in many pieces: each
// file must stay byte for byte what the one-piece savers wrote, recorded
// here as its size and FNV-1a digest.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "PSDFixtures.h"
#include "TempDir.h"
#include "toolkit/bitmap/BitMap.h"
#include "toolkit/bitmap/PSDFile.h"

namespace {

using namespace qobj::test;

// Folds one byte at a time: XOR into the low bits, then a multiply that wraps modulo 2^64. The
// cast to uint8_t matters because a signed char of 0x80 or more would sign-extend and flip the
// upper 56 bits as well. Empty input gives the starting constant.
uint64_t Fnv1a(const std::string& bytes) {
  uint64_t h = 0xcbf29ce484222325u;
  for (const char c : bytes) h = (h ^ static_cast<uint8_t>(c)) * 0x100000001b3u;
  return h;
}

struct Case {
  const char* name;
  // Writes the file at the path; returns the saver's result.
  std::function<int(const std::string&)> save;
  size_t size;
  uint64_t digest;
};

// Builds all the bitmaps whatever `count` is; the saver takes the first `count` layers. Mask
// values run from 999 down to -1552 at 1000 x 777, so the threshold of -300 splits the image: (0,
// 150) gives -300, (0, 151) gives -302.
int Layered(const std::string& path, int width, int height, int count, bool withMask) {
  OwnedBitMap a, b, c, merged, mask;
  MakeImage(a, 0, width, height);
  MakeImage(b, 1, width, height);
  MakeImage(c, 2, width, height);
  MakeImage(merged, 9, width, height);
  MakeValueMap(mask, width, height);
  ABitMap* layers[] = {a.get(), b.get(), c.get()};
  return SavePSDMultiLayered(path.c_str(), layers, count, merged.get(),
                             withMask ? mask.get() : nullptr, -300);
}

int Flat(const std::string& path, int width, int height, int bits, bool withAlpha) {
  OwnedBitMap b;
  if (bits == 32) {
    MakeImage(b, 4, width, height);
  } else {
    MakeCounting(b, width, height, bits);
  }
  return b->SavePSD(path.c_str(), withAlpha, 0);
}

// Stores 1157 x 863 pixels of a 1201 x 905 frame, and the loop fills just those. The file still
// covers the whole frame: 40 + 1201 * 905 * 4 = 4347660 bytes, the rest coming from
// `defaultValue`.
int Cropped(const std::string& path) {
  OwnedBitMap b;
  b->AllocateCropped(1201, 905, 17, 33, 880, 1190, 32);
  for (int64_t i = 0; i < int64_t{b->bufWidth} * b->bufHeight * 4; ++i) {
    Bytes(b)[i] = static_cast<uint8_t>(i * 13 + 5);
  }
  b->defaultValue = 0x44332211;
  return b->SavePSD(path.c_str(), true, 0);
}

int Planes(const std::string& path) {
  OwnedBitMap colour, values;
  MakeImage(colour, 5, 999, 1003);
  MakeValueMap(values, 999, 1003);
  // Entry i of `offsets` picks the byte within a pixel of entry i here, so colour byte 2 (green)
  // comes first, then the low byte of the values.
  ABitMap* bitmaps[] = {colour.get(), values.get(), colour.get(), values.get(), colour.get()};
  int offsets[] = {2, 0, 3, 1, 0};
  return colour->SaveBMapPlanes(path.c_str(), 5, 8, bitmaps, offsets);
}

TEST(SaverDigest, LargeFilesAreWhatTheyWere) {
  const Case cases[] = {
      {"3 layers, no mask", [](auto& p) { return Layered(p, 1000, 777, 3, false); },
       10880350, 0xad55eb367f8815c8u},
      {"3 layers, mask", [](auto& p) { return Layered(p, 1000, 777, 3, true); },
       10878980, 0xdf9ab7fa1c2489beu},
      {"1 layer", [](auto& p) { return Layered(p, 513, 1031, 1, false); },
       3175052, 0xfecb1c4703740d5cu},
      {"flat, alpha", [](auto& p) { return Flat(p, 1000, 777, 32, true); },
       3108040, 0x01c271bf188321ebu},
      {"flat, no alpha", [](auto& p) { return Flat(p, 1024, 1024, 32, false); },
       3145768, 0xdb5bcebd762c638du},
      {"flat, 16-bit", [](auto& p) { return Flat(p, 900, 701, 16, true); },
       1261840, 0xda1b7256434ebcf3u},
      {"flat, 24-bit", [](auto& p) { return Flat(p, 800, 600, 24, true); },
       1440040, 0xe34921cca8c06a84u},
      {"flat, cropped", Cropped, 4347660, 0x4d477120d4573d3fu},
      {"planes of two bitmaps", Planes, 5010025, 0x9d44928e9910f7ecu},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file("d.psd");
    // Must stop the test on failure: the cases share one path, so going on could digest the file
    // of the case before.
    ASSERT_EQ(c.save(path), 0);
    const std::string bytes = ReadFile(path);
    EXPECT_EQ(bytes.size(), c.size);
    EXPECT_EQ(Fnv1a(bytes), c.digest);
  }
}

}  // namespace
