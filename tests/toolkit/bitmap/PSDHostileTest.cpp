// Truncated and lying files: every reader gives its failure result, reads
// nothing past the data and writes nothing past a buffer (run these under
// ASan), and a failed load leaves the bitmap as it was.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "PSDFixtures.h"
#include "TempDir.h"
#include "platform/Files.h"
#include "platform/Memory.h"
#include "toolkit/bitmap/BitMap.h"
#include "toolkit/bitmap/PSDFile.h"

namespace {

using namespace qobj::test;

// The bytes in a heap block of exactly their size.
std::vector<char> Exact(const std::string& s, size_t n) { return std::vector<char>(s.begin(), s.begin() + n); }

// A bitmap with a 1 x 1 image that failed loads must leave alone.
struct Sentinel {
  OwnedBitMap b;
  // Address of the buffer at construction, so that a load which swapped it for another buffer
  // shows up even when the sizes agree.
  void* pixels;
  Sentinel() {
    b->Allocate(1, 1, 32);
    // One pixel at 32 bits is 4 bytes, so "keep" fills the buffer exactly, without its terminating
    // zero.
    std::memcpy(b->pixels, "keep", 4);
    pixels = b->pixels;
  }
  void ExpectUnchanged() {
    EXPECT_EQ(b->pixels, pixels);
    EXPECT_EQ(b->fullWidth, 1);
    EXPECT_EQ(b->bufHeight, 1);
    EXPECT_EQ(b->bitsPerPixel, 32);
    EXPECT_EQ(std::memcmp(b->pixels, "keep", 4), 0);
  }
};

// Saves an image 5 wide and 3 high and returns the bytes, read while the temporary directory still
// exists. With alpha the file has 4 channels: 38 bytes of header and empty sections, 2 of
// compression code and 4 * 15 of planes, 100 in all.
std::string SavedFlat(bool alpha) {
  TempDir dir;
  OwnedBitMap image;
  MakeImage(image, 3, 5, 3);
  EXPECT_EQ(image->SavePSD(dir.file("f.psd").c_str(), alpha, 0), 0);
  return ReadFile(dir.file("f.psd"));
}

std::string SavedLayered(bool withMask) {
  TempDir dir;
  OwnedBitMap a, b, merged, mask;
  MakeImage(a, 0, 3, 2);
  MakeImage(b, 1, 3, 2);
  MakeImage(merged, 9, 3, 2);
  MakeValueMap(mask, 3, 2);
  ABitMap* layers[] = {a.get(), b.get()};
  EXPECT_EQ(SavePSDMultiLayered(dir.file("l.psd").c_str(), layers, 2, merged.get(),
                                withMask ? mask.get() : nullptr, 1),
            0);
  return ReadFile(dir.file("l.psd"));
}

// The flat file with its merged image PackBits-compressed, row by row.
std::string Packed(const std::string& flat) {
  // Channels, rows and columns come from the header at 12, 14 and 18, so the helper follows the
  // size of the file it is given.
  const int channels = BE16(flat, 12);
  const int rows = static_cast<int>(BE32(flat, 14)), columns = static_cast<int>(BE32(flat, 18));
  ByteWriter w;
  // Copying 38 bytes and taking pixels from 40 on is right only for a raw file with three empty
  // sections: 26 bytes of header, three zero lengths of 4, then the compression code, replaced
  // here by 1.
  w.text(flat.substr(0, 38)).u16(1);
  std::string data;
  for (int i = 0; i < channels * rows; ++i) {
    const std::string row = PackBits(flat.substr(40 + static_cast<size_t>(i * columns), columns));
    // The counts for the rows of all channels stand before the first packed byte, so the rows
    // gather in data until the table is complete. Four channels of 3 rows make 12 counts, 24
    // bytes.
    w.u16(static_cast<uint16_t>(row.size()));
    data += row;
  }
  return w.text(data).s;
}

TEST(Truncation, LoadPSDFailsOnEveryPrefix) {
  const std::string files[] = {SavedFlat(true), Packed(SavedFlat(true)), SavedLayered(false),
                               SavedLayered(true)};
  for (const auto& file : files) {
    OwnedBitMap whole;
    std::vector<char> all = Exact(file, file.size());
    // The whole file has to load first; otherwise the failures below would say nothing about the
    // cut.
    ASSERT_EQ(whole->LoadPSD(nullptr, true, all.data(), static_cast<int>(all.size())), 0);
    // Starts at 1 because an empty vector may give a null data pointer, and the call would then no
    // longer be a load from a buffer. BufferWithoutSizeIsRefused covers a size of 0.
    for (size_t n = 1; n < file.size(); ++n) {
      SCOPED_TRACE(n);
      std::vector<char> prefix = Exact(file, n);
      Sentinel s;
      ASSERT_EQ(s.b->LoadPSD(nullptr, true, prefix.data(), static_cast<int>(n)), -1);
      s.ExpectUnchanged();
    }
  }
}

TEST(Truncation, LoadPSDLayerFailsUntilTheLayersAreWhole) {
  TempDir dir;
  const std::string file = SavedLayered(false);
  // With empty colour mode data the resources length stands at 30, so this is the offset just
  // behind the resources, where the layer section's own length begins. Adding that length and its
  // 4 bytes gives the end of the layers.
  const size_t resources = 30 + 4 + BE32(file, 30);
  const size_t layersEnd = resources + 4 + BE32(file, resources);
  const std::string path = dir.file("p.psd");
  OwnedBitMap whole;
  // The stream is a temporary, closed at the end of the statement, so the bytes are in the file
  // before the next line loads it. The truncating write in the loop relies on the same thing.
  std::ofstream(path, std::ios::binary) << file;
  ASSERT_EQ(whole->LoadPSDLayer(path.c_str(), 0, true), 0);
  for (size_t n = 0; n < file.size(); ++n) {
    SCOPED_TRACE(n);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << file.substr(0, n);
    Sentinel s;
    const int result = s.b->LoadPSDLayer(path.c_str(), 0, true);
    // The boundary is exact: a file of layersEnd - 1 bytes fails, one of layersEnd bytes loads
    // although not even the merged image's compression code is there.
    if (n < layersEnd) {
      ASSERT_EQ(result, -1);
      s.ExpectUnchanged();
    } else {
      // The merged image after the layers is not needed.
      ASSERT_EQ(result, 0);
      ASSERT_EQ(std::memcmp(s.b->pixels, whole->pixels, 3 * 2 * 4), 0);
    }
  }
}

TEST(Truncation, SectionReadersOnEveryPrefix) {
  OwnedBitMap image, mask;
  MakeImage(image, 0, 2, 2);
  mask->Allocate(2, 2, 8);
  PSDLayerMaskInfo info(1);
  ASSERT_EQ(info.InitLayerInfo(0, 3, 4, 8, image, mask.get(), "Truncated"), 1);
  const int size = info.ComputeHeaderFileDataSize();
  std::string section(static_cast<size_t>(size), '\0');
  info.WriteToBuffer(section.data());
  // Drops the section length (4), the layer info length (4) and the layer count (2), so that the
  // string begins with the layer record itself. It also ends with the record, which is why each
  // shorter prefix has to fail.
  const std::string record = section.substr(10);
  for (size_t n = 0; n < record.size(); ++n) {
    SCOPED_TRACE(n);
    std::vector<char> prefix = Exact(record, n);
    int remaining = static_cast<int>(n);
    PSDLayerRecord r;
    int number = 0;
    ASSERT_EQ(PSDLayerRecordParse(prefix.data(), remaining, r, &number), nullptr);
    // A failed parse leaves the caller's byte count as it was, so it can't be taken for partial
    // progress.
    EXPECT_EQ(remaining, static_cast<int>(n));
  }

  // With their length bytes the names take 6 + 8 bytes. Without a pad byte, the longest prefix
  // already cuts into "Second!" rather than into filler.
  char a[] = "First", b[] = "Second!";  // S = 14, even: no pad byte at the end
  char* names[] = {a, b};
  std::string resources(static_cast<size_t>(ResourceDataBlockSize(1, names, 2)), '\0');
  WriteResourceDataBlock(resources.data(), 1, 0, 0, names, 2, 72.0f);
  // The reader takes the blocks without the 4-byte section length that the writer puts in front.
  const std::string blocks = resources.substr(4);
  for (size_t n = 0; n <= blocks.size(); ++n) {
    SCOPED_TRACE(n);
    std::vector<char> prefix = Exact(blocks, n);
    char slots[21][256];
    // Names count all or nothing: a cut inside "Second!" gives 0, not 1 for the complete "First".
    // Only the last round, with nothing cut off, gives 2.
    ASSERT_EQ(ExtractResourceDataBlockAlphaNames(prefix.data(), static_cast<int>(n), slots),
              n == blocks.size() ? 2 : 0);
  }
}

TEST(Truncation, ChannelBlocksOnEveryPrefix) {
  // The rows are aaaa, bcde, ffff and fffg: a full run, a row without repeats, another full run
  // and a run followed by a single byte.
  const std::string plane = "aaaabcdefffffffg";  // 4 x 4
  ByteWriter block;
  block.u16(1);
  std::string data;
  for (int y = 0; y < 4; ++y) {
    const std::string row = PackBits(plane.substr(static_cast<size_t>(4 * y), 4));
    block.u16(static_cast<uint16_t>(row.size()));
    data += row;
  }
  block.text(data);
  // The explicit length 2 keeps the two zero bytes of the raw code; as a plain C string the
  // literal would be empty.
  const std::string raw = std::string("\0\0", 2) + plane;
  for (const std::string& full : {block.s, raw}) {
    OwnedBitMap whole;
    std::vector<char> all = Exact(full, full.size());
    ASSERT_EQ(whole->ReadAlphaFromBuffer(all.data(), static_cast<int>(all.size()), 4, 4, 8, 0, 0, 4, 4), 0);
    EXPECT_EQ(std::string(static_cast<char*>(whole->pixels), 16), plane);
    for (size_t n = 0; n < full.size(); ++n) {
      SCOPED_TRACE(n);
      std::vector<char> prefix = Exact(full, n);
      OwnedBitMap alpha;
      ASSERT_EQ(alpha->ReadAlphaFromBuffer(prefix.data(), static_cast<int>(n), 4, 4, 8, 0, 0, 4, 4), -1);
      EXPECT_EQ(alpha->pixels, nullptr);
      OwnedBitMap colour;
      // This reader writes into an image that already exists, so the bitmap is allocated
      // beforehand. Only the result is checked, not what a failed read leaves in the pixels.
      MakeImage(colour, 0, 4, 4);
      const int result = colour->ReadRGBAChannelFromBuffer(prefix.data(), static_cast<int>(n), 1);
      // A code and nothing else is a channel left as it is.
      ASSERT_EQ(result, n == 2 ? 0 : -1);
    }
  }
}

TEST(Truncation, FileWalkOnEveryPrefix) {
  TempDir dir;
  const std::string files[] = {SavedFlat(true), Packed(SavedFlat(true))};
  for (const auto& file : files) {
    const size_t merged = 38;  // header, three empty sections
    for (size_t n = merged; n < file.size(); ++n) {
      SCOPED_TRACE(n);
      const std::string path = dir.write("w.psd", file.substr(0, n));
      void* f = Sys_FileOpen(path.c_str(), false);
      ASSERT_NE(f, nullptr);
      Sys_FileSeek(f, static_cast<int32_t>(merged), false);
      OwnedBitMap alpha;
      // Index 3 is the last of 4 channels, so even a file short of one byte has lost part of the
      // plane asked for. Failure is 0 here and success 1, unlike the loaders with their -1 and 0.
      EXPECT_EQ(PSDFileSkipCompChannelsAndGetAlpha(f, 3, 5, 4, 3, alpha), 0);
      EXPECT_EQ(alpha->pixels, nullptr);
      Sys_FileClose(f);
    }
  }
}

struct Lie {
  const char* what;
  std::string file;
  // The lie is in the layers only: the merged image is sound.
  bool mergedIsSound = false;
};

std::vector<Lie> LyingFiles() {
  const std::string flat = SavedFlat(false);
  std::vector<Lie> lies;
  auto patched = [&](size_t at, uint32_t value) {
    std::string f = flat;
    // Stores the value high byte first: 1000 becomes 00 00 03 E8. The offsets used below, 26, 30
    // and 34, are the three section lengths.
    for (int i = 0; i < 4; ++i) f[at + i] = static_cast<char>(value >> (24 - 8 * i));
    return f;
  };
  // Read as a signed 32-bit number this length is -256, which would step backwards instead of past
  // the end.
  lies.push_back({"colour mode data beyond the file", patched(26, 0xFFFFFF00)});
  lies.push_back({"resources beyond the file", patched(30, 1000)});
  lies.push_back({"layer section beyond the file", patched(34, 0x7FFFFFFF)});
  {
    ByteWriter w;  // layer count 32767 in a tiny file
    // The lengths agree with each other, 2 + 6 = 8 and 4 + 8 = 12, so the count is the only lie
    // and the merged pixel stays readable.
    PSDHeaderBytes(w, 3, 1, 1).u32(0).u32(0).u32(12).u32(8).u16(0x7FFF).zeros(6).u16(0).text("rgb");
    lies.push_back({"layer count 32767", w.s, true});
  }
  {
    ByteWriter w;  // a run of 128 into a channel of 6
    // Header byte 0x81 is -127 and asks for 1 + 127 = 128 copies, while 2 rows of 3 leave room for
    // 6.
    PSDHeaderBytes(w, 1, 2, 3).u32(0).u32(0).u32(0).u16(1).u16(2).u16(2).text("\x81Z");
    lies.push_back({"run longer than the channel", w.s});
  }
  {
    ByteWriter w;  // literal run of 4 with 2 bytes left
    // The literal is split because "\x03ab" would be read as one long hex escape.
    PSDHeaderBytes(w, 1, 2, 3).u32(0).u32(0).u32(0).u16(1).u16(3).u16(3).text("\x03" "ab");
    lies.push_back({"run past the data", w.s});
  }
  {
    ByteWriter w;
    // 65536 * 65536 * 4 is 2^34, which is 0 in 32 bits, so a size computed that narrowly would
    // look harmless.
    PSDHeaderBytes(w, 3, 65536, 65536).u32(0).u32(0).u32(0).u16(0).text("rgb");
    lies.push_back({"width x height x 4 beyond 32 bits", w.s});
  }
  {
    ByteWriter w;
    PSDHeaderBytes(w, 3, 0xFFFFFFFF, 2).u32(0).u32(0).u32(0).u16(0).text("rgb");
    lies.push_back({"rows beyond 31 bits", w.s});
  }
  {
    ByteWriter w;  // a plausible 10000 x 10000 with nearly no data
    // At 4 bytes a pixel this is 400000000, which fits in 31 bits, so no overflow check stops it.
    // The file has to be refused because three raw planes need 300000000 bytes and 64 are there.
    PSDHeaderBytes(w, 3, 10000, 10000).u32(0).u32(0).u32(0).u16(0).zeros(64);
    lies.push_back({"large image, tiny data", w.s});
  }
  {
    ByteWriter w;
    // The table alone would take 3 * 10000 * 2 = 60000 bytes.
    PSDHeaderBytes(w, 3, 10000, 10000).u32(0).u32(0).u32(0).u16(1).zeros(64);
    lies.push_back({"row count table beyond the file", w.s});
  }
  {
    ByteWriter w;
    PSDHeaderBytes(w, 0, 2, 2).u32(0).u32(0).u32(0).u16(0).zeros(12);
    lies.push_back({"no channels", w.s});
  }
  {
    ByteWriter w;
    PSDHeaderBytes(w, 3, 0, 2).u32(0).u32(0).u32(0).u16(0);
    lies.push_back({"no rows", w.s});
  }
  {
    // One layer whose extra data length reaches past the layer info.
    ByteWriter w;
    // 34 is the record's fixed part with its extra data length, 18 the three channel entries of 6
    // bytes, 2 the layer count. The record therefore ends exactly where the layer info does, and
    // none of the 999 bytes it claims lie inside.
    PSDHeaderBytes(w, 3, 1, 1).u32(0).u32(0).u32(4 + 2 + 34 + 18).u32(2 + 34 + 18).u16(1);
    w.u32(0).u32(0).u32(1).u32(1).u16(3).zeros(18).text("8BIMnorm").u32(0xFF000000).u32(999);
    w.u16(0).text("rgb");
    lies.push_back({"extra data beyond the layer info", w.s, true});
  }
  return lies;
}

TEST(LyingFiles, LoadersFailWithoutTouchingTheBitmap) {
  TempDir dir;
  const int32_t before = gAllocatedMem;
  for (const auto& lie : LyingFiles()) {
    SCOPED_TRACE(lie.what);
    std::vector<char> bytes = Exact(lie.file, lie.file.size());
    const std::string path = dir.write("lie.psd", lie.file);
    Sentinel s;
    // A file without layers makes this loader fall back to the merged image, so lies about that
    // image have to fail here as well as in LoadPSD.
    EXPECT_EQ(s.b->LoadPSDLayer(path.c_str(), 0, true), -1);
    s.ExpectUnchanged();
    if (lie.mergedIsSound) continue;
    EXPECT_EQ(s.b->LoadPSD(nullptr, true, bytes.data(), static_cast<int>(bytes.size())), -1);
    EXPECT_EQ(s.b->LoadPSD(path.c_str(), false, nullptr), -1);
    s.ExpectUnchanged();
  }
  // Nothing was allocated for the images the headers claim.
  EXPECT_LT(gAllocatedMem - before, 1 << 20);
}

TEST(LyingFiles, FileWalkRefusesLengthsBeyondTheFile) {
  TempDir dir;
  ByteWriter w;
  PSDHeaderBytes(w, 3, 1, 1).u32(1000).zeros(8);
  const std::string path = dir.write("s.psd", w.s);
  // Opened for writing: a seek past the end would have grown the file.
  void* f = Sys_FileOpen(path.c_str(), true);
  ASSERT_NE(f, nullptr);
  PSDHeader h;
  ASSERT_EQ(PSDFileReadHeader(f, &h), 1);
  // The header read takes in the colour mode length at 26 but leaves the file positioned there, so
  // the skip that follows meets the same 1000.
  EXPECT_EQ(h.colorModeDataLength, 1000u);
  EXPECT_EQ(PSDFileSkipSection(f), 0);
  Sys_FileSeek(f, 26, false);
  EXPECT_EQ(PSDFileReadSectionSize(f), -1);
  Sys_FileClose(f);
  EXPECT_EQ(std::filesystem::file_size(path), w.s.size());
}

TEST(LyingFiles, AlphaChannelReader) {
  TempDir dir;
  struct Case {
    const char* what;
    std::string data;  // from the merged image's compression code on
    // Valid indexes run from 0 to channels - 1, and each plane has rows * columns bytes.
    int rows, columns, channels, index;
  };
  // Most cases describe a plane of 2 x 3 = 6 bytes. With a row count of 0 the table grants the
  // channel 2 bytes, and \xFE x yields just 3 of the 6. The huge plane has 2^32 bytes, which is 0
  // in 32 bits.
  const Case cases[] = {
      {"raw, short", std::string("\0\0", 2) + std::string(5, 'x'), 2, 3, 1, 0},
      {"raw, index past the channels", std::string("\0\0", 2) + std::string(12, 'x'), 2, 3, 2, 2},
      {"negative index", std::string("\0\0", 2) + std::string(12, 'x'), 2, 3, 2, -1},
      {"row count 0", std::string("\0\1\0\2\0\0\xFEx\xFEx", 10), 2, 3, 1, 0},
      {"row counts past the file", std::string("\0\1\0\x7F\0\x7F\xFEx\xFEx", 10), 2, 3, 1, 0},
      {"table past the file", std::string("\0\1\0\2", 4), 2, 3, 1, 0},
      {"run past the channel", std::string("\0\1\0\2\0\2\x81x\xFEx", 10), 2, 3, 1, 0},
      {"unknown code", std::string("\0\3", 2) + std::string(6, 'x'), 2, 3, 1, 0},
      {"huge plane", std::string("\0\0", 2) + std::string(6, 'x'), 65536, 65536, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir.write("a.psd", c.data);
    // Open for writing again, so that the size check at the end would notice a seek that grew the
    // file.
    void* f = Sys_FileOpen(path.c_str(), true);
    ASSERT_NE(f, nullptr);
    OwnedBitMap alpha;
    EXPECT_EQ(PSDFileSkipCompChannelsAndGetAlpha(f, c.rows, c.columns, c.channels, c.index, alpha), 0);
    EXPECT_EQ(alpha->pixels, nullptr);
    Sys_FileClose(f);
    EXPECT_EQ(std::filesystem::file_size(path), c.data.size());
  }
  // The good forms of the same reader.
  const std::string raw = std::string("\0\0", 2) + "abcdefuvwxyz";
  void* f = Sys_FileOpen(dir.write("r.psd", raw).c_str(), false);
  OwnedBitMap alpha;
  // Index 1 has to step over the first plane: the code takes 2 bytes and "abcdef" 6, so the wanted
  // plane starts at offset 8.
  EXPECT_EQ(PSDFileSkipCompChannelsAndGetAlpha(f, 2, 3, 2, 1, alpha), 1);
  EXPECT_EQ(std::string(static_cast<char*>(alpha->pixels), 6), "uvwxyz");
  Sys_FileClose(f);
}

TEST(LyingFiles, RecordAndRectangleLengths) {
  ByteWriter r;
  // Everything up to the extra data length: 16 bytes of rectangle, 2 of channel count, 6 for one
  // channel, 8 of signature and mode, 4 more, 36 in all. Each tail below starts with that length.
  r.u32(0).u32(0).u32(1).u32(1).u16(1).u16(0).u32(3).text("8BIMnorm").u8(255).zeros(3);
  const std::string head = r.s;
  // Where the extra data is 12 bytes, a mask length uses 4 and leaves 8, too few for a mask of 20.
  // In the last case two zero lengths use up all 8 bytes, so not even the name's length byte is
  // left.
  const struct {
    const char* what;
    std::string tail;
  } cases[] = {
      {"negative extra length", ByteWriter().u32(0xFFFFFFFF).s},
      {"extra length 2^31 - 1", ByteWriter().u32(0x7FFFFFFF).zeros(8).s},
      {"negative mask length", ByteWriter().u32(12).u32(0x80000000).u32(0).u32(0).s},
      {"mask past the extra data", ByteWriter().u32(12).u32(20).u32(0).u32(0).s},
      {"blending ranges past the extra data", ByteWriter().u32(12).u32(0).u32(400).u32(0).s},
      {"no name", ByteWriter().u32(8).u32(0).u32(0).s},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<char> bytes = Exact(head + c.tail, head.size() + c.tail.size());
    int remaining = static_cast<int>(bytes.size());
    PSDLayerRecord rec;
    EXPECT_EQ(PSDLayerRecordParse(bytes.data(), remaining, rec, nullptr), nullptr);
    EXPECT_EQ(remaining, static_cast<int>(bytes.size()));
  }
  ByteWriter block;
  // The name inside is complete, so a reader that ignored the block length, -1 as a signed number,
  // would return 1 instead of 0.
  block.text("8BIM").u16(1006).u16(0).u32(0xFFFFFFFF).text("\x03" "abc");
  char slots[21][256];
  EXPECT_EQ(ExtractResourceDataBlockAlphaNames(block.data(), block.size(), slots), 0);

  OwnedBitMap b;
  std::string raw("\0\0", 2);
  EXPECT_EQ(b->ReadAlphaFromBuffer(raw.data(), 2, 100000, 100000, 32, 0, 0, 100000, 100000), -1);
  // The edges lie 4294967294 apart, more than a 32-bit int can hold; wrapped, the difference would
  // be -2.
  EXPECT_EQ(b->ReadAlphaFromBuffer(raw.data(), 2, 1, 1, 32, 0, -2147483647, 1, 2147483647), -1);
}

}  // namespace
