// The loaders, the PackBits decoder and the piecewise readers on files
// that are what they claim to be.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "PSDFixtures.h"
#include "TempDir.h"
#include "platform/Files.h"
#include "toolkit/bitmap/BitMap.h"
#include "toolkit/bitmap/PSDFile.h"
#include "toolkit/bitmap/PSD_internal.h"

namespace {

using namespace qobj::test;
namespace psd = qobj::psd;

// The stored pixels as a string, sized by the buffer's dimensions, not the full ones, so a cropped
// bitmap gives only its crop. The cast makes the product a size_t from the first factor on.
std::string Pixels(const ABitMap& b) {
  return std::string(static_cast<const char*>(b.pixels),
                     static_cast<size_t>(b.bufWidth) * b.bufHeight * (b.bitsPerPixel / 8));
}

// A flat file of `planes` (each rows x columns bytes), raw or PackBits.
std::string FlatFile(int rows, int columns, const std::vector<std::string>& planes, bool packed,
                     int mode = 3) {
  ByteWriter w;
  // Three zero lengths follow the 26 header bytes, so the compression code stands at 38. The walk
  // test cuts this file at 30 and 34 to swap in its own resources and depends on that layout.
  PSDHeaderBytes(w, static_cast<int>(planes.size()), rows, columns, 8, mode).u32(0).u32(0).u32(0);
  if (!packed) {
    w.u16(0);
    for (const auto& p : planes) w.text(p);
    return w.s;
  }
  w.u16(1);
  std::string data;
  for (const auto& p : planes) {
    for (int y = 0; y < rows; ++y) {
      // Each row is packed by itself, so no run made here crosses a row; RunsMayCrossRows builds
      // such a run by hand.
      const std::string row = PackBits(p.substr(static_cast<size_t>(y * columns), columns));
      w.u16(static_cast<uint16_t>(row.size()));
      data += row;
    }
  }
  return w.text(data).s;
}

TEST(PackBits, HeaderBytes) {
  struct Case {
    const char* what;
    std::string in;
    size_t capacity;
    // With kUseAllInput decoding goes on until the input is used up; with kFillOutput it ends as
    // soon as capacity bytes are written, and input left over is no error.
    psd::PackBitsEnd end;
    bool ok;
    std::string out;
    // Input bytes used, also on failure. A run that doesn't fit is refused whole: its header byte
    // counts, but nothing of it is written. "\xFD" "F" asks for 4 bytes where 3 fit and gives 1
    // consumed, 0 produced.
    size_t consumed;
  };
  using E = psd::PackBitsEnd;
  // A header byte n from 0 to 127 copies the next n + 1 bytes; from -1 to -127 it repeats the next
  // byte 1 - n times, so 0xFE, which is -2, gives three.
  const Case cases[] = {
      {"0 copies one byte", std::string("\0A", 2), 1, E::kUseAllInput, true, "A", 2},
      {"-1 repeats twice", "\xFF" "B", 2, E::kUseAllInput, true, "BB", 2},
      {"-127 repeats 128 times", "\x81" "C", 128, E::kUseAllInput, true, std::string(128, 'C'), 2},
      {"127 copies 128", "\x7F" + std::string(128, 'D'), 128, E::kUseAllInput, true,
       std::string(128, 'D'), 129},
      {"-128 is skipped", "\x80\x80\xFE" "E", 3, E::kUseAllInput, true, "EEE", 4},
      {"literal past the input", "\x02" "ab", 8, E::kUseAllInput, false, "", 1},
      {"repeat without its byte", "\xFE", 8, E::kUseAllInput, false, "", 1},
      {"run past the capacity", "\xFD" "F", 3, E::kUseAllInput, false, "", 1},
      {"fill stops at the capacity", std::string("\xFEG\0H", 4), 3, E::kFillOutput, true, "GGG", 2},
      {"fill across runs", std::string("\xFEG\0H", 4), 4, E::kFillOutput, true, "GGGH", 4},
      {"fill short of input", "\xFE" "G", 4, E::kFillOutput, false, "GGG", 2},
      {"fill, run past the capacity", "\xFC" "G", 3, E::kFillOutput, false, "", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // One byte more than the decoder is told about; the dot in it has to survive even when a run
    // is too long.
    std::string out(c.capacity + 1, '.');
    const auto r = psd::PackBitsDecode(reinterpret_cast<const uint8_t*>(c.in.data()), c.in.size(),
                                       reinterpret_cast<uint8_t*>(out.data()), 1, c.capacity, c.end);
    EXPECT_EQ(r.ok, c.ok);
    EXPECT_EQ(r.consumed, c.consumed);
    EXPECT_EQ(out.substr(0, r.produced), c.out);
    EXPECT_EQ(out[c.capacity], '.');
  }
}

TEST(PackBits, StridedOutputDecodesWhatWeEncode) {
  std::string plane;
  // Gives three x, then four letters from a to m, over and over, so that short repeats and
  // literals alternate. The 300 z appended afterwards exceed the 128 bytes one run can hold and
  // need at least three runs.
  for (int i = 0; i < 1000; ++i) plane += static_cast<char>(i % 7 < 3 ? 'x' : 'a' + i % 13);
  plane += std::string(300, 'z');
  const std::string packed = PackBits(plane);
  // A stride of 1 writes a plain plane; 4 is the distance between equal channels of neighbouring
  // 32-bit pixels.
  for (size_t stride : {1, 3, 4, 8}) {
    SCOPED_TRACE(stride);
    std::vector<uint8_t> out(plane.size() * stride, 0);
    const auto r = psd::PackBitsDecode(reinterpret_cast<const uint8_t*>(packed.data()), packed.size(),
                                       out.data(), stride, plane.size(), psd::PackBitsEnd::kFillOutput);
    ASSERT_TRUE(r.ok);
    // The output is full exactly when the last run ends, so a fill must also have used the whole
    // input.
    EXPECT_EQ(r.consumed, packed.size());
    for (size_t i = 0; i < plane.size(); ++i) ASSERT_EQ(out[i * stride], uint8_t(plane[i])) << i;
  }
}

TEST(LoadPSD, RoundTripFromSavePSD) {
  TempDir dir;
  OwnedBitMap image;
  MakeImage(image, 3, 5, 4);
  ASSERT_EQ(image->SavePSD(dir.file("a.psd").c_str(), true, 0), 0);
  OwnedBitMap back;
  ASSERT_EQ(back->LoadPSD(dir.file("a.psd").c_str(), true, nullptr), 0);
  EXPECT_EQ(back->fullWidth, 5);
  EXPECT_EQ(back->fullHeight, 4);
  EXPECT_EQ(back->bitsPerPixel, 32);
  EXPECT_EQ(Pixels(back), Pixels(image));

  // Without alpha the alpha bytes stay 0.
  ASSERT_EQ(back->LoadPSD(dir.file("a.psd").c_str(), false, nullptr), 0);
  std::string want = Pixels(image);
  // Alpha is the first byte of each 4-byte pixel, before red, green and blue.
  for (size_t i = 0; i < want.size(); i += 4) want[i] = 0;
  EXPECT_EQ(Pixels(back), want);
  // Read after a save and two loads, so a call that wrote into the template's signature would be
  // noticed.
  EXPECT_EQ(std::string(_psdHeaderTamplate.signature, 4), "8BPS");
}

TEST(LoadPSD, ChannelCountsAndCompression) {
  const std::string r = "ABCDEF", g = "GHIJKL", b = "MNOPQR", a = "STUVWX";
  struct Case {
    const char* what;
    std::vector<std::string> planes;
    bool alpha;
    std::string pixel0, pixel5;  // alpha, red, green, blue bytes
  };
  // Channels the file lacks are 0 in the pixel: a single plane goes to red alone and is not copied
  // to green and blue. A fourth plane becomes alpha only if the caller asks for it.
  const Case cases[] = {
      {"three channels with alpha", {r, g, b}, true, std::string("\0AGM", 4), std::string("\0FLR", 4)},
      {"grey", {r}, true, std::string("\0A\0\0", 4), std::string("\0F\0\0", 4)},
      {"four channels", {r, g, b, a}, true, "SAGM", "XFLR"},
      {"four channels, no alpha", {r, g, b, a}, false, std::string("\0AGM", 4),
       std::string("\0FLR", 4)},
  };
  for (const bool packed : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (packed ? ", PackBits" : ", raw"));
      std::string file = FlatFile(2, 3, c.planes, packed);
      OwnedBitMap back;
      ASSERT_EQ(back->LoadPSD(nullptr, c.alpha, file.data(), static_cast<int>(file.size())), 0);
      const std::string got = Pixels(back);
      EXPECT_EQ(got.substr(0, 4), c.pixel0);
      // The last of the 2 x 3 pixels starts at 5 * 4 = 20; it is right only if each plane was read
      // to its end.
      EXPECT_EQ(got.substr(20, 4), c.pixel5);
    }
  }
}

TEST(LoadPSD, RunsMayCrossRows) {
  // One run of 6 over both rows of a 2 x 3 channel.
  ByteWriter w;
  // 0xFB is -5 and repeats Z six times. The two row counts of 1 add up to the 2 packed bytes,
  // though neither row has a complete run of its own, so the channel has to be decoded as one
  // stream.
  PSDHeaderBytes(w, 1, 2, 3).u32(0).u32(0).u32(0).u16(1).u16(1).u16(1).text("\xFBZ");
  OwnedBitMap back;
  ASSERT_EQ(back->LoadPSD(nullptr, false, w.data(), w.size()), 0);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(Bytes(back)[i * 4 + 1], 'Z');
}

TEST(LoadPSD, BufferWithoutSizeIsRefused) {
  std::string file = FlatFile(1, 1, {"A"}, false);
  OwnedBitMap back;
  // A size of 0 fails even though the buffer holds a good file, and the empty bitmap stays empty.
  EXPECT_EQ(back->LoadPSD(nullptr, false, file.data(), 0), -1);
  EXPECT_EQ(back->pixels, nullptr);
  EXPECT_EQ(back->LoadPSD("/no/such/file.psd", false, nullptr), -1);
}

TEST(LoadPSDLayer, BackgroundOfALayeredFile) {
  TempDir dir;
  OwnedBitMap background, shading, merged;
  // The three images use different MakeImage numbers, so picking the wrong layer or the merged
  // image would fail the comparison.
  MakeImage(background, 0, 3, 2);
  MakeImage(shading, 1, 3, 2);
  MakeImage(merged, 9, 3, 2);
  ABitMap* layers[] = {background.get(), shading.get()};
  ASSERT_EQ(SavePSDMultiLayered(dir.file("l.psd").c_str(), layers, 2, merged.get(), nullptr, 0), 0);
  OwnedBitMap back;
  ASSERT_EQ(back->LoadPSDLayer(dir.file("l.psd").c_str(), 0, true), 0);
  std::string want = Pixels(background);
  for (size_t i = 0; i < want.size(); i += 4) want[i] = 0;  // the file has 3 channels
  EXPECT_EQ(Pixels(back), want);
}

TEST(LoadPSDLayer, FlatFileGivesTheMergedImageWithoutAlpha) {
  TempDir dir;
  const std::string path = dir.write("f.psd", FlatFile(2, 3, {"ABCDEF", "GHIJKL", "MNOPQR", "STUVWX"}, true));
  OwnedBitMap back;
  ASSERT_EQ(back->LoadPSDLayer(path.c_str(), 0, true), 0);
  // Alpha is 0 although the call asks for it and the file has a fourth plane; LoadPSD gives S in
  // the same place.
  EXPECT_EQ(Pixels(back).substr(0, 4), std::string("\0AGM", 4));
  EXPECT_EQ(back->LoadPSDLayer(dir.file("missing.psd").c_str(), 0, true), -1);
}

TEST(LoadPSDLayer, CompressedFirstLayerAndNegativeCount) {
  // One 2 x 2 layer, channels red, green, blue, transparency, each PackBits
  // with its own code and row counts; the count stored as -1.
  const std::string planes[] = {"aabb", "ccdd", "eeff", "gghh"};
  // Kept apart because the channel data of a layer section follows after all of its records, while
  // the records must already state the channel lengths.
  ByteWriter records, channels;
  records.u32(0).u32(0).u32(2).u32(2).u16(4);
  // Each channel takes 10 bytes: 2 of code, two row counts of 2 and two rows packed into 2 each,
  // as "aa" becomes 0xFF a. The transparency id -1 is stored as 0xFFFF.
  for (int16_t id : {0, 1, 2, -1}) records.u16(static_cast<uint16_t>(id)).u32(2 + 4 + 4);
  // The extra data is 12 bytes: an empty mask, empty blending ranges and the name, whose length
  // byte and three letters need no padding.
  records.text("8BIMnorm").u8(255).u8(0).u8(0).u8(0).u32(4 + 4 + 4).u32(0).u32(0).text("\3abc");
  for (const auto& p : planes) {
    channels.u16(1).u16(2).u16(2).text(PackBits(p.substr(0, 2))).text(PackBits(p.substr(2)));
  }
  const uint32_t info = 2 + static_cast<uint32_t>(records.s.size() + channels.s.size());
  ByteWriter w;
  // The outer length is 4 more than info because it covers the inner length field too. 0xFFFF is
  // the count -1, whose magnitude is the number of layers.
  PSDHeaderBytes(w, 4, 2, 2).u32(0).u32(0).u32(info + 4).u32(info).u16(0xFFFF);
  w.text(records.s).text(channels.s).u16(0).zeros(16);
  TempDir dir;
  const std::string path = dir.write("c.psd", w.s);
  OwnedBitMap back;
  ASSERT_EQ(back->LoadPSDLayer(path.c_str(), 0, true), 0);
  // Pixels are alpha, red, green, blue: g, a, c, e twice in the first row and h, b, d, f twice in
  // the second. The merged image is all zeros and couldn't pass for it.
  EXPECT_EQ(Pixels(back), "gacegace" "hbdfhbdf");
}

TEST(ReadAlphaFromBuffer, RawAndPackBits) {
  OwnedBitMap b;
  std::string raw("\0\0wxyz", 6);
  // The rectangle from 1, 1 to 3, 3 within 4 x 3 holds 2 x 2 pixels, exactly the 4 bytes after the
  // code. The right crop is 4 - 3 = 1.
  ASSERT_EQ(b->ReadAlphaFromBuffer(raw.data(), 6, 4, 3, 8, 1, 1, 3, 3), 0);
  EXPECT_EQ(b->fullWidth, 4);
  EXPECT_EQ(b->topCrop, 1);
  EXPECT_EQ(b->rightCrop, 1);
  EXPECT_EQ(Pixels(b), "wxyz");
  std::string tooLong("\0\0wxyz!", 7);
  // Raw data has to match in length, so one byte too many is an error as well. A failure here
  // empties the bitmap loaded before, whereas a failed LoadPSD keeps it.
  EXPECT_EQ(b->ReadAlphaFromBuffer(tooLong.data(), 7, 4, 3, 8, 1, 1, 3, 3), -1);
  EXPECT_EQ(b->pixels, nullptr);
  EXPECT_EQ(b->fullWidth, 0);
  // One run of 4, from 0xFD, covers both rows. The row counts add up to 4 with only 2 packed bytes
  // behind them, and the read still succeeds.
  std::string packed("\0\1\0\2\0\2\xFDq", 8);
  ASSERT_EQ(b->ReadAlphaFromBuffer(packed.data(), 8, 2, 2, 8, 0, 0, 2, 2), 0);
  EXPECT_EQ(Pixels(b), "qqqq");
  // 0xFC repeats five times, one byte more than the 2 x 2 plane takes.
  std::string overrun("\0\1\0\2\0\2\xFCq", 8);
  EXPECT_EQ(b->ReadAlphaFromBuffer(overrun.data(), 8, 2, 2, 8, 0, 0, 2, 2), -1);
  std::string code2("\0\2wxyz", 6);
  EXPECT_EQ(b->ReadAlphaFromBuffer(code2.data(), 6, 2, 2, 8, 0, 0, 2, 2), -1);
  std::string wide("\0\0abcdefgh", 10);
  // At 16 bits a pixel takes 2 bytes, so 2 x 2 needs 8; they arrive in file order, not swapped.
  ASSERT_EQ(b->ReadAlphaFromBuffer(wide.data(), 10, 2, 2, 16, 0, 0, 2, 2), 0);
  EXPECT_EQ(Pixels(b), "abcdefgh");
}

std::string ResourceBlock(uint16_t id, const std::string& name, const std::string& data) {
  ByteWriter w;
  w.text("8BIM").u16(id).u8(static_cast<uint8_t>(name.size())).text(name);
  // The name with its length byte is padded to an even size: an empty name takes 2 bytes,
  // "Resolution" 11 + 1.
  if ((name.size() + 1) & 1) w.u8(0);
  // The stored length leaves out the pad byte added below, so a reader has to round it up to find
  // the next block.
  w.u32(static_cast<uint32_t>(data.size())).text(data);
  if (data.size() & 1) w.u8(0);
  return w.s;
}

std::string PascalNames(int count) {
  std::string s;
  for (int i = 0; i < count; ++i) {
    const std::string n = "Name " + std::to_string(i);
    s += static_cast<char>(n.size());
    s += n;
  }
  return s;
}

TEST(ExtractResourceDataBlockAlphaNames, Cases) {
  struct Case {
    const char* what;
    std::string section;
    int result;
  };
  const std::string other = ResourceBlock(1005, "Resolution", std::string(16, '\0'));
  // The first block takes 38 bytes, so cutting at 50 keeps just the 12 header bytes of block 1006
  // and none of its names. With 25 names the result stops at 21, the number of slots.
  const Case cases[] = {
      {"two names after another block", other + ResourceBlock(1006, "", PascalNames(2)), 2},
      {"25 names give 21", ResourceBlock(1006, "", PascalNames(25)) + other, 21},
      {"no block 1006", other + other, 0},
      {"odd data size padded", ResourceBlock(1007, "x", "abc") + ResourceBlock(1006, "", PascalNames(1)), 1},
      {"not 8BIM", "8BIX" + other.substr(4), 0},
      {"name running out of its block", ResourceBlock(1006, "", "\x09" "abc"), 0},
      {"block longer than the section", (other + ResourceBlock(1006, "", PascalNames(2))).substr(0, 50), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string section = c.section;
    char slots[21][256];
    // Filled with a nonzero byte so that a name stored without its terminator fails the string
    // comparison.
    std::memset(slots, 0x7F, sizeof slots);
    EXPECT_EQ(ExtractResourceDataBlockAlphaNames(section.data(), static_cast<int>(section.size()), slots),
              c.result);
    if (c.result > 0) {
      EXPECT_STREQ(slots[0], "Name 0");
      EXPECT_STREQ(slots[c.result - 1], ("Name " + std::to_string(c.result - 1)).c_str());
    }
  }
}

// One layer record: 2 channels, the given extra data.
std::string Record(int16_t channels, const std::string& extra, const std::string& signature = "8BIM") {
  ByteWriter w;
  w.u32(1).u32(2).u32(3).u32(4).u16(static_cast<uint16_t>(channels));
  // At most 5 entries are written, and none for a negative count, so such a record does not hold
  // what its count claims. Entry k has id k and length 10 + k.
  for (int k = 0; k < channels && k < 5; ++k) w.u16(static_cast<uint16_t>(k)).u32(10 + k);
  w.text(signature).text("hLit").u8(200).u8(1).u8(8).u8(0).u32(static_cast<uint32_t>(extra.size()));
  return w.text(extra).s;
}

std::string Extra(const std::string& maskData, const std::string& name, const std::string& rest = "") {
  ByteWriter w;
  w.u32(static_cast<uint32_t>(maskData.size())).text(maskData).u32(8).zeros(8);
  w.u8(static_cast<uint8_t>(name.size())).text(name);
  // Pads the name with its length byte to a multiple of 4: "Layer 12" takes 9 bytes and gets 3
  // more. The outer remainder turns a padding of 4 into 0.
  w.zeros((4 - (name.size() + 1) % 4) % 4);
  return w.text(rest).s;
}

TEST(PSDLayerRecordParse, FieldsNameAndNumber) {
  ByteWriter mask;
  mask.u32(5).u32(6).u32(7).u32(8).u8(255).u8(1).u16(0);
  // The bytes after the name are part of the extra data and must be stepped over by its length;
  // "tail" lies outside the record and must be left for the caller.
  std::string r = Record(2, Extra(mask.s, "Layer 12", "8BIMlyid") ) + "tail";
  int remaining = static_cast<int>(r.size());
  PSDLayerRecord rec;
  int number = 0;
  char* next = PSDLayerRecordParse(r.data(), remaining, rec, &number);
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(std::string(next), "tail");
  EXPECT_EQ(remaining, 4);
  EXPECT_EQ(rec.top, 1);
  EXPECT_EQ(rec.right, 4);
  EXPECT_EQ(rec.channelCount, 2);
  EXPECT_EQ(rec.channels[1].length, 11);
  EXPECT_EQ(std::string(rec.blendMode, 4), "hLit");
  EXPECT_EQ(rec.opacity, 200);
  EXPECT_EQ(rec.maskDataLength, 20);
  EXPECT_EQ(rec.maskTop, 5);
  EXPECT_EQ(rec.maskRight, 8);
  EXPECT_EQ(rec.maskDefaultColor, 255);
  EXPECT_EQ(rec.blendingRangesLength, 8);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(rec.name) + 1, rec.name[0]), "Layer 12");
  // The number is taken from the digits in the layer's name, "Layer 12".
  EXPECT_EQ(number, 12);
  // The computed size has to count the extra data after the name too, or it would fall short of
  // the bytes the parse used.
  EXPECT_EQ(rec.ComputeFileDataSize(), static_cast<int>(r.size()) - 4);
}

TEST(PSDLayerRecordParse, MaskDataLengths) {
  // Lengths 1 to 19 are skipped as they stand, the mask fields left 0;
  // longer records are read for their first 18 bytes and skipped.
  for (int length : {0, 1, 2, 17, 18, 19, 20, 21, 36}) {
    SCOPED_TRACE(length);
    std::string maskData(static_cast<size_t>(length), '\x01');
    std::string r = Record(1, Extra(maskData, "M"));
    int remaining = static_cast<int>(r.size());
    PSDLayerRecord rec;
    char* next = PSDLayerRecordParse(r.data(), remaining, rec, nullptr);
    ASSERT_EQ(next, r.data() + r.size());
    EXPECT_EQ(remaining, 0);
    EXPECT_EQ(rec.maskDataLength, length);
    // Each mask byte is 1, so a field of 4 bytes reads 0x01010101 once the data is long enough to
    // be read.
    EXPECT_EQ(rec.maskTop, length >= 20 ? 0x01010101 : 0);
    EXPECT_EQ(rec.maskFlags, length >= 20 ? 1 : 0);
    // The name follows the mask data and the ranges, so a wrong skip at any length would put
    // another byte here.
    EXPECT_EQ(rec.name[1], 'M');
  }
}

// The record with its extra data length lowered to `length`; the bytes
// after it are still there.
std::string ShortExtra(std::string record, uint32_t length) {
  // The offset of the length field in a record with one channel: 34 fixed bytes, 6 for the
  // channel, less the 4 of the field itself, 36. Other channel counts would move it.
  const size_t at = 34 + 6 - 4;
  for (int i = 0; i < 4; ++i) record[at + i] = static_cast<char>(length >> (24 - 8 * i));
  return record;
}

TEST(PSDLayerRecordParse, EarlyStops) {
  struct Case {
    const char* what;
    std::string record;
    ptrdiff_t stop;  // -1: null
  };
  // 18 is the rectangle and the count, and two channel entries add 12. Cutting at 40 keeps the
  // extra length but none of its data. In the last case mask and ranges use 16 of 20 bytes, which
  // leaves 4 for a name that needs 9.
  const Case cases[] = {
      {"6 channels stop after the count", Record(6, Extra("", "x")), 18},
      {"negative channel count", Record(-1, Extra("", "x")), 18},
      {"other signature stops at it", Record(2, Extra("", "x"), "8BIX"), 18 + 12},
      {"extra data beyond the record", Record(1, Extra("", "x")).substr(0, 40), -1},
      {"name beyond the extra data", ShortExtra(Record(1, Extra("", "abcdefgh")), 20), -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string r = c.record;
    const int size = static_cast<int>(r.size());
    int remaining = size;
    PSDLayerRecord rec;
    // A value no name here would give, so a failed parse that stored a number would be seen.
    int number = 5;
    char* next = PSDLayerRecordParse(r.data(), remaining, rec, &number);
    if (c.stop < 0) {
      EXPECT_EQ(next, nullptr);
      EXPECT_EQ(remaining, size);
      EXPECT_EQ(number, 5);
    } else {
      // A result that isn't null therefore doesn't prove a whole record: these stops return the
      // place reached and charge the bytes read so far to remaining.
      EXPECT_EQ(next - r.data(), c.stop);
      EXPECT_EQ(remaining, size - c.stop);
    }
  }
}

// The walk of a caller over an open file, for a raw and a PackBits file
// with two alpha channels and their names.
TEST(PSDFileWalk, HeaderSectionsNamesAndAlpha) {
  TempDir dir;
  char n1[] = "Alpha one", n2[] = "Alpha two";
  char* names[] = {n1, n2};
  // The size includes the section's own 4-byte length, which is why the size read from the file
  // below is 4 less.
  const int resourceSize = ResourceDataBlockSize(0, names, 2);
  std::string resources(static_cast<size_t>(resourceSize), '\0');
  WriteResourceDataBlock(resources.data(), 0, 0, 0, names, 2, 72.0f);
  const std::vector<std::string> planes = {"rrrrrr", "gggggg", "bbbbbb", "ABCDEF", "xxxyyz"};
  for (const bool packed : {false, true}) {
    SCOPED_TRACE(packed);
    const std::string flat = FlatFile(2, 3, planes, packed);
    // Our resources in place of the empty section after the colour mode data.
    const std::string file = flat.substr(0, 30) + resources + flat.substr(34);
    const std::string path = dir.write("w.psd", file);
    void* f = Sys_FileOpen(path.c_str(), false);
    ASSERT_NE(f, nullptr);
    PSDHeader h;
    // The calls depend on the file position each one leaves: header, colour mode data, resources,
    // layer section, merged image. Leaving one out would make the next take its length from the
    // wrong place.
    ASSERT_EQ(PSDFileReadHeader(f, &h), 1);
    EXPECT_EQ(h.channels, 5);
    EXPECT_EQ(h.rows, 2u);
    EXPECT_EQ(h.columns, 3u);
    ASSERT_EQ(PSDFileSkipSection(f), 1);
    const int size = PSDFileReadSectionSize(f);
    ASSERT_EQ(size, resourceSize - 4);
    std::string section(static_cast<size_t>(size), '\0');
    // The size read stops at the first data byte, so reading exactly that many bytes brings the
    // file to the layer section's length.
    ASSERT_EQ(Sys_FileRead(f, section.data(), size), size);
    char slots[21][256];
    ASSERT_EQ(ExtractResourceDataBlockAlphaNames(section.data(), size, slots), 2);
    EXPECT_STREQ(slots[1], "Alpha two");
    ASSERT_EQ(PSDFileSkipSection(f), 1);
    OwnedBitMap alpha;
    // Asks for the last of 5 planes, so four have to be passed first: 24 bytes in the raw file,
    // the sum of their row counts in the packed one.
    ASSERT_EQ(PSDFileSkipCompChannelsAndGetAlpha(f, 2, 3, 5, 4, alpha), 1);
    EXPECT_EQ(alpha->bitsPerPixel, 8);
    EXPECT_EQ(Pixels(alpha), "xxxyyz");
    Sys_FileClose(f);
  }
}

TEST(PSDFileReadHeader, WrongVersionOrSignature) {
  TempDir dir;
  ByteWriter good, version2, signature;
  // The header read needs 30 bytes, since it includes the colour mode length; the short case has
  // 29.
  PSDHeaderBytes(good, 3, 1, 1).u32(0);
  version2.s = good.s;
  // The version is stored high byte first at 4 and 5, so changing byte 5 turns 1 into 2.
  version2.s[5] = 2;
  signature.s = good.s;
  signature.s[0] = '7';
  const struct {
    const char* what;
    std::string bytes;
    int result;
  } cases[] = {{"good", good.s, 1},
               {"version 2", version2.s, 0},
               {"signature", signature.s, 0},
               {"short", good.s.substr(0, 29), 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir.write("h.psd", c.bytes);
    void* f = Sys_FileOpen(path.c_str(), false);
    ASSERT_NE(f, nullptr);
    PSDHeader h{};
    EXPECT_EQ(PSDFileReadHeader(f, &h), c.result);
    Sys_FileClose(f);
  }
}

}  // namespace
