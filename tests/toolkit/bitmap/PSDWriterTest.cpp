// The section writers and the stored templates.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "PSDFixtures.h"
#include "toolkit/bitmap/PSDFile.h"
#include "toolkit/bitmap/PSD_internal.h"

namespace {

using namespace qobj::test;
namespace psd = qobj::psd;

struct Block {
  uint16_t id;
  std::string name;
  uint32_t size;
};

// Walks image resource blocks; a trailing head without size goes in as
// size 0xFFFFFFFF.
std::vector<Block> WalkBlocks(const uint8_t* p, size_t n) {
  std::vector<Block> blocks;
  const std::string s(reinterpret_cast<const char*>(p), n);
  size_t at = 0;
  while (at < n) {
    EXPECT_EQ(s.substr(at, 4), "8BIM") << "at " << at;
    Block b;
    b.id = BE16(s, at + 4);
    const size_t nameLength = static_cast<uint8_t>(s[at + 6]);
    b.name = s.substr(at + 7, nameLength);
    at += 6 + psd::Even(1 + nameLength);
    if (at == n) {
      b.size = 0xFFFFFFFF;
      blocks.push_back(b);
      break;
    }
    b.size = BE32(s, at);
    at += 4 + psd::Even(b.size);
    blocks.push_back(b);
  }
  EXPECT_EQ(at, n);
  return blocks;
}

const uint32_t kThumbnailSize = 28 + psd::kThumbnailJpegLength;

const std::vector<Block> kWriterBlocks = {
    {1005, "Resolution", 16},
    {1037, "FX Global Lighting Angle", 4},
    {1049, "FX Global Altitude", 4},
    {1011, "Print Flags", 9},
    {1034, "Copyright Flag", 1},
    {10000, "Japanese Print Flags", 10},
    {1013, "Color Halftone Settings", 72},
    {1016, "Color Transfer Settings", 112},
    {1024, "Layer State", 2},
    {1032, "Guides", 16},
    {1054, "URL overrides", 4},
    {1050, "Slices", 157},
    {1041, "ICC Untagged Flag", 1},
    {1044, "Layer ID Generator Base", 4},
    {1036, "New Windows Thumbnail", kThumbnailSize},
    {1057, "Version compatibility info", 85},
    {1026, "Layer Groups", 0xFFFFFFFF},
};

void ExpectBlocks(const std::vector<Block>& got, const std::vector<Block>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(want[i].name);
    EXPECT_EQ(got[i].id, want[i].id);
    EXPECT_EQ(got[i].name, want[i].name);
    EXPECT_EQ(got[i].size, want[i].size);
  }
}

TEST(PSDTemplates, WriterResourcesAreTheListedBlocks) {
  ExpectBlocks(WalkBlocks(psd::sResourceData.data(), psd::sResourceData.size()), kWriterBlocks);
  // A 539-byte thumbnail gives 1540; ours shifts it by the block's change.
  EXPECT_EQ(psd::kResourceTemplateLength + psd::kThumbnailShift, 1540u);
}

TEST(PSDTemplates, SaverResourcesHaveLayerGroupsAfterLayerState) {
  std::vector<Block> want(kWriterBlocks.begin(), kWriterBlocks.end() - 1);
  want.insert(want.begin() + 9, {1026, "Layer Groups", 4});
  ExpectBlocks(WalkBlocks(psd::resourceData.data(), psd::resourceData.size()), want);
  EXPECT_EQ(psd::resourceDataLength + psd::kThumbnailShift, 1548u);
  const std::string s(psd::resourceData.begin(), psd::resourceData.end());
  // Resolution 72 in both fields, layer id base 2.
  EXPECT_EQ(BE32(s, 4 + 2 + 12 + 4), 0x00480000u);
  EXPECT_EQ(BE32(s, 4 + 2 + 12 + 4 + 8), 0x00480000u);
  const size_t idBase = s.find(std::string("\x17Layer ID Generator Base", 24));
  ASSERT_NE(idBase, std::string::npos);
  EXPECT_EQ(BE32(s, idBase + 24 + 4), 2u);
}

TEST(PSDTemplates, ThumbnailIsABaselineJpegOfTwoByTwoInColour) {
  const auto& j = psd::kThumbnailJpeg;
  const std::string s(j.begin(), j.end());
  ASSERT_EQ(s.substr(0, 2), "\xFF\xD8");
  EXPECT_EQ(s.substr(s.size() - 2), "\xFF\xD9");
  EXPECT_EQ(s.substr(6, 5), std::string("JFIF\0", 5));
  const size_t sof = s.find("\xFF\xC0");  // baseline frame
  ASSERT_NE(sof, std::string::npos);
  EXPECT_EQ(static_cast<uint8_t>(s[sof + 4]), 8);  // bits per sample
  EXPECT_EQ(BE16(s, sof + 5), 2);                  // rows
  EXPECT_EQ(BE16(s, sof + 7), 2);                  // columns
  EXPECT_EQ(static_cast<uint8_t>(s[sof + 9]), 3);  // components
  // The block header in front of it: format 1, 2 x 2, 8 bytes a row,
  // 16 bytes, the stream's length, 24 bits, 1 plane.
  const std::string r(psd::resourceData.begin(), psd::resourceData.end());
  const size_t at = r.find(s);
  ASSERT_NE(at, std::string::npos);
  const uint32_t head[] = {1, 2, 2, 8, 16, static_cast<uint32_t>(s.size())};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(BE32(r, at - 28 + 4 * i), head[i]) << i;
  EXPECT_EQ(BE16(r, at - 4), 24);
  EXPECT_EQ(BE16(r, at - 2), 1);
}

struct Entry {
  std::string key;
  uint32_t length;
};

// Additional layer information entries from `at` to the end.
std::vector<Entry> WalkEntries(const std::string& s, size_t at) {
  std::vector<Entry> entries;
  while (at < s.size()) {
    EXPECT_EQ(s.substr(at, 4), "8BIM");
    entries.push_back({s.substr(at + 4, 4), BE32(s, at + 8)});
    at += 12 + entries.back().length;
  }
  EXPECT_EQ(at, s.size());
  return entries;
}

void ExpectEntries(const std::vector<Entry>& got, const std::vector<Entry>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(want[i].key);
    EXPECT_EQ(got[i].key, want[i].key);
    EXPECT_EQ(got[i].length, want[i].length);
  }
}

const std::vector<Entry> kCommonEntries = {{"lyid", 4}, {"clbl", 4}, {"infx", 4}, {"knko", 4},
                                           {"lspf", 4}, {"lclr", 8}, {"fxrp", 16}};

TEST(PSDTemplates, AdditionalLayerInformation) {
  const std::string s(psd::sAdjLayerInfo.begin(), psd::sAdjLayerInfo.end());
  EXPECT_EQ(s.size(), 128u);
  ExpectEntries(WalkEntries(s, 0), kCommonEntries);
}

TEST(PSDTemplates, LayerExtraData) {
  struct Case {
    const uint8_t* data;
    size_t size;
    std::string name;
    std::string unicodeName;
    uint32_t lyid, lspf;
  };
  const Case cases[] = {
      {psd::layer0extraData.data(), psd::layer0extraData.size(), "Background", "Background", 1, 5},
      {psd::layer1extraData.data(), psd::layer1extraData.size(), "QShading (do not edit this laye",
       "QShading (do not edit this layer)", 2, 0x80000007},
      {psd::layer2extraData.data(), psd::layer2extraData.size(), "Kelvra Masked Layer",
       "Kelvra Masked Layer", 3, 1},
  };
  const size_t sizes[] = {240, 292, 252};
  for (size_t c = 0; c < 3; ++c) {
    const Case& k = cases[c];
    SCOPED_TRACE(k.name);
    EXPECT_EQ(k.size, sizes[c]);
    const std::string s(reinterpret_cast<const char*>(k.data), k.size);
    EXPECT_EQ(BE32(s, 0), 0u);   // mask data
    EXPECT_EQ(BE32(s, 4), 40u);  // blending ranges
    for (int r = 0; r < 10; ++r) EXPECT_EQ(s.substr(8 + 4 * r, 4), std::string("\0\0\xFF\xFF", 4));
    EXPECT_EQ(static_cast<uint8_t>(s[48]), k.name.size());
    EXPECT_EQ(s.substr(49, k.name.size()), k.name);
    const size_t entries = 48 + ((k.name.size() + 1 + 3) & ~size_t{3});
    std::vector<Entry> want = kCommonEntries;
    const uint32_t luni = static_cast<uint32_t>((4 + 2 * k.unicodeName.size() + 3) & ~size_t{3});
    if (c == 0) want.insert(want.begin(), {"lnsr", 4});
    want.insert(want.begin(), {"luni", luni});
    const auto got = WalkEntries(s, entries);
    ExpectEntries(got, want);
    // luni: count, then 16-bit characters.
    EXPECT_EQ(BE32(s, entries + 12), k.unicodeName.size());
    for (size_t i = 0; i < k.unicodeName.size(); ++i) {
      EXPECT_EQ(BE16(s, entries + 16 + 2 * i), static_cast<uint8_t>(k.unicodeName[i]));
    }
    size_t at = entries;
    for (const auto& e : got) {
      if (e.key == "lyid") {
        EXPECT_EQ(BE32(s, at + 12), k.lyid);
      } else if (e.key == "lspf") {
        EXPECT_EQ(BE32(s, at + 12), k.lspf);
      } else if (e.key == "lnsr") {
        EXPECT_EQ(s.substr(at + 12, 4), "bgnd");
      }
      at += 12 + e.length;
    }
  }
}

TEST(PSDHeader, InitAndWrite) {
  PSDHeader h;
  std::memset(&h, 0xAB, sizeof h);
  PSDHeaderInit(&h, 640, 480, 16, 4, PSDModeMultichannel);
  char out[40];
  std::memset(out, 0x55, sizeof out);
  EXPECT_EQ(PSDBufferWriteHeader(out, &h), out + 30);
  ByteWriter w;
  PSDHeaderBytes(w, 4, 480, 640, 16, 7).u32(0);
  EXPECT_EQ(std::string(out, 30), w.s);
  EXPECT_EQ(out[30], 0x55);
}

struct ResourceCase {
  int layers;
  std::vector<std::string> names;
  int sizeForStoredThumbnail;
};

TEST(PSDResources, SizeAndWrittenBytesAgree) {
  const ResourceCase cases[] = {
      {2, {}, 1552},
      {2, {"Alpha 1", "Mask"}, 1552 + 12 + 13 + 1},
      {0, {"ab"}, 1548 + 12 + 3 + 1},
      {5, {"abc"}, 1558 + 12 + 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.names.size());
    std::vector<std::string> names = c.names;
    std::vector<char*> pointers;
    for (auto& n : names) pointers.push_back(n.data());
    const int count = static_cast<int>(names.size());
    const int size = ResourceDataBlockSize(c.layers, pointers.data(), count);
    EXPECT_EQ(size + static_cast<int>(psd::kThumbnailShift), c.sizeForStoredThumbnail);
    std::string buffer(static_cast<size_t>(size) + 8, '\x77');
    char* end = WriteResourceDataBlock(buffer.data(), c.layers, 3, 1, pointers.data(), count, 72.0f);
    EXPECT_EQ(end - buffer.data(), size);
    EXPECT_EQ(buffer[static_cast<size_t>(size)], '\x77');
    EXPECT_EQ(BE32(buffer, 0), static_cast<uint32_t>(size - 4));
    const auto blocks = WalkBlocks(reinterpret_cast<const uint8_t*>(buffer.data()) + 4,
                                   static_cast<size_t>(size - 4));
    ASSERT_GE(blocks.size(), 17u);
    EXPECT_EQ(blocks[16].id, 1026);
    EXPECT_EQ(blocks[16].size, static_cast<uint32_t>(2 * c.layers));
    if (count) {
      ASSERT_EQ(blocks.size(), 18u);
      EXPECT_EQ(blocks[17].id, 1006);
      EXPECT_EQ(blocks[17].name, "");
      char slots[21][256];
      EXPECT_EQ(ExtractResourceDataBlockAlphaNames(buffer.data() + 4, size - 4, slots), count);
      for (int i = 0; i < count; ++i) EXPECT_STREQ(slots[i], c.names[static_cast<size_t>(i)].c_str());
    }
  }
}

TEST(PSDResources, PatchedValuesComeFromEachCall) {
  struct Case {
    float resolution;
    uint32_t fixed;
    int target;
    uint16_t layerState;
    int highestId;
    uint32_t idBase;
  };
  const Case cases[] = {
      {300.5f, 0x012C8000, 3, 3, 4, 5},
      {72.0f, 0x00480000, 256, 0, 0, 1},
      {72.0f, 0x00480000, 255, 255, 254, 255},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.resolution);
    std::string buffer(static_cast<size_t>(ResourceDataBlockSize(1, nullptr, 0)), '\0');
    WriteResourceDataBlock(buffer.data(), 1, c.highestId, c.target, nullptr, 0, c.resolution);
    const size_t res = 4 + 4 + 2 + 12 + 4;
    EXPECT_EQ(BE32(buffer, res), c.fixed);
    EXPECT_EQ(BE32(buffer, res + 8), c.fixed);
    const size_t state = buffer.find(std::string("\x0BLayer State", 12));
    ASSERT_NE(state, std::string::npos);
    EXPECT_EQ(BE16(buffer, state + 12 + 4), c.layerState);
    const size_t base = buffer.find(std::string("\x17Layer ID Generator Base", 24));
    ASSERT_NE(base, std::string::npos);
    EXPECT_EQ(BE32(buffer, base + 24 + 4), c.idBase);
  }
}

TEST(PSDResources, OverlongNamesAreCutTo255) {
  std::string longName(300, 'n');
  char* names[] = {longName.data(), nullptr};
  const int size = ResourceDataBlockSize(0, names, 2);
  EXPECT_EQ(size, ResourceDataBlockSize(0, nullptr, 0) + 12 + 256 + 1 + 1);
  std::string buffer(static_cast<size_t>(size), '\0');
  EXPECT_EQ(WriteResourceDataBlock(buffer.data(), 0, 0, 0, names, 2, 72.0f) - buffer.data(), size);
  char slots[21][256];
  EXPECT_EQ(ExtractResourceDataBlockAlphaNames(buffer.data() + 4, size - 4, slots), 2);
  EXPECT_EQ(std::string(slots[0]), std::string(255, 'n'));
  EXPECT_STREQ(slots[1], "");
}

std::string Name(const PSDLayerRecord& r) {
  return std::string(reinterpret_cast<const char*>(r.name) + 1, r.name[0]);
}

TEST(PSDLayerMaskInfo, InitLayerInfoNames) {
  const std::string longName(300, 'x');
  const std::string name250(250, 'y');
  struct Case {
    int number;
    const char* name;
    std::string want;
  };
  const Case cases[] = {
      {7, nullptr, "Layer 7"},
      {12, nullptr, "Layer 12"},
      {3, "Sky", "Sky"},
      {1, longName.c_str(), std::string(255, 'x')},
      {0, nullptr, "QShading (do not edit)"},
      {0, "Rock", "Rock QShading (do not edit)"},
      {0, name250.c_str(), name250 + " QSha"},
  };
  OwnedBitMap image;
  MakeImage(image, 0, 2, 2);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    PSDLayerMaskInfo info(1);
    ASSERT_EQ(info.InitLayerInfo(0, c.number, 3, 8, image, nullptr, c.name), 1);
    const PSDLayerRecord& r = info.layers[0];
    EXPECT_EQ(Name(r), c.want);
    const int nameField = static_cast<int>((c.want.size() + 1 + 3) & ~size_t{3});
    EXPECT_EQ(r.extraDataLength, 4 + 0 + 4 + 40 + nameField + 128);
    const bool shading = c.number == 0;
    EXPECT_EQ(std::string(r.blendMode, 4), shading ? "hLit" : "norm");
    EXPECT_EQ(r.flags, shading ? 25 : 0);
    EXPECT_EQ(r.protection, shading ? 7 : 0);
  }
}

TEST(PSDLayerMaskInfo, NameFieldIsPaddedToFour) {
  const struct {
    std::string name;
    int field;
  } cases[] = {{"0123456789", 12}, {"abc", 4}, {"abcd", 8}};
  OwnedBitMap image;
  MakeImage(image, 0, 2, 2);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PSDLayerMaskInfo info(1);
    ASSERT_EQ(info.InitLayerInfo(0, 1, 3, 8, image, nullptr, c.name.c_str()), 1);
    EXPECT_EQ(info.layers[0].extraDataLength, 4 + 4 + 40 + c.field + 128);
  }
}

TEST(PSDLayerMaskInfo, ChannelsRectangleAndMask) {
  OwnedBitMap image, mask;
  image->AllocateCropped(10, 8, 1, 2, 5, 6, 32);  // 4 x 4 stored at left 2, top 1
  mask->Allocate(10, 8, 8);
  PSDLayerMaskInfo info(2);
  ASSERT_EQ(info.InitLayerInfo(1, 4, 4, 8, image, mask.get(), "M"), 1);
  const PSDLayerRecord& r = info.layers[1];
  EXPECT_EQ(r.top, 1);
  EXPECT_EQ(r.left, 2);
  EXPECT_EQ(r.bottom, 5);
  EXPECT_EQ(r.right, 6);
  ASSERT_EQ(r.channelCount, 5);
  const int16_t ids[] = {0, 1, 2, -1, -2};
  const int32_t lengths[] = {18, 18, 18, 18, 82};
  for (int k = 0; k < 5; ++k) {
    EXPECT_EQ(r.channels[k].id, ids[k]) << k;
    EXPECT_EQ(r.channels[k].length, lengths[k]) << k;
  }
  EXPECT_EQ(r.maskDataLength, 20);
  EXPECT_EQ(r.maskBottom, 8);
  EXPECT_EQ(r.maskRight, 10);
  EXPECT_EQ(r.maskDefaultColor, 255);
  EXPECT_EQ(r.maskFlags, 1);
  EXPECT_EQ(r.extraDataLength, 4 + 20 + 4 + 40 + 4 + 128);
  EXPECT_EQ(info.GetLayerImageSize(1, true), 4 * 18 + 82);
  EXPECT_EQ(info.GetLayerImageSize(1, false), 4 * 18);
  EXPECT_EQ(info.GetLayerImageSize(2, true), 0);
  EXPECT_EQ(info.GetLayerImageSize(-1, true), 0);

  // 16-bit samples: two bytes each.
  ASSERT_EQ(info.InitLayerInfo(0, 2, 3, 16, image, nullptr, nullptr), 1);
  EXPECT_EQ(info.layers[0].channels[0].length, 4 * 4 * 2 + 2);
}

TEST(PSDLayerMaskInfo, RefusedRecordsStayAsTheyWere) {
  OwnedBitMap image, mask;
  MakeImage(image, 0, 2, 2);
  mask->Allocate(2, 2, 8);
  const struct {
    int index;
    int16_t channels;
    int16_t depth;
    bool withMask;
  } cases[] = {{-1, 3, 8, false}, {2, 3, 8, false}, {0, 3, 7, false},
               {0, 5, 8, true},   {0, 6, 8, false}, {0, -1, 8, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.index * 100 + c.channels * 10 + c.depth);
    PSDLayerMaskInfo info(2);
    EXPECT_EQ(info.InitLayerInfo(c.index, 1, c.channels, c.depth, image,
                                 c.withMask ? mask.get() : nullptr, nullptr),
              0);
    for (const auto& r : info.layers) EXPECT_EQ(r.channelCount, 0);
  }
  PSDLayerMaskInfo info(1);
  EXPECT_EQ(info.InitLayerInfo(0, 1, 5, 8, image, nullptr, nullptr), 1);
}

TEST(PSDLayerMaskInfo, WrittenSectionParsesBack) {
  OwnedBitMap a, b, mask;
  MakeImage(a, 0, 3, 2);
  MakeImage(b, 1, 3, 2);
  mask->Allocate(3, 2, 8);
  PSDLayerMaskInfo info(2);
  ASSERT_EQ(info.InitLayerInfo(0, 12, 4, 8, a, mask.get(), nullptr), 1);
  ASSERT_EQ(info.InitLayerInfo(1, 0, 3, 8, b, nullptr, "Top"), 1);
  const int size = info.ComputeHeaderFileDataSize();
  EXPECT_EQ(info.layerInfoSize,
            2 + info.layers[0].ComputeFileDataSize() + info.layers[1].ComputeFileDataSize());
  EXPECT_EQ(info.layers[0].ComputeFileDataSize(), 34 + 6 * 5 + info.layers[0].extraDataLength);
  std::string buffer(static_cast<size_t>(size) + 4, '\x33');
  EXPECT_EQ(info.WriteToBuffer(buffer.data()) - buffer.data(), size);
  EXPECT_EQ(buffer[static_cast<size_t>(size)], '\x33');

  const int channels = info.GetLayerImageSize(0, true) + info.GetLayerImageSize(1, true);
  EXPECT_EQ(BE32(buffer, 0), static_cast<uint32_t>(info.layerInfoSize + channels + 4));
  EXPECT_EQ(BE32(buffer, 4), static_cast<uint32_t>(info.layerInfoSize + channels));
  EXPECT_EQ(BE16(buffer, 8), 2);

  int remaining = size - 10;
  char* p = buffer.data() + 10;
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    PSDLayerRecord parsed;
    int number = 0;
    const int before = remaining;
    char* next = PSDLayerRecordParse(p, remaining, parsed, &number);
    ASSERT_NE(next, nullptr);
    const PSDLayerRecord& want = info.layers[static_cast<size_t>(i)];
    EXPECT_EQ(next - p, want.ComputeFileDataSize());
    EXPECT_EQ(before - remaining, want.ComputeFileDataSize());
    EXPECT_EQ(parsed.channelCount, want.channelCount);
    for (int k = 0; k < want.channelCount; ++k) {
      EXPECT_EQ(parsed.channels[k].id, want.channels[k].id);
      EXPECT_EQ(parsed.channels[k].length, want.channels[k].length);
    }
    EXPECT_EQ(std::string(parsed.blendMode, 4), std::string(want.blendMode, 4));
    EXPECT_EQ(parsed.maskDataLength, want.maskDataLength);
    EXPECT_EQ(parsed.maskRight, want.maskRight);
    EXPECT_EQ(parsed.extraDataLength, want.extraDataLength);
    EXPECT_EQ(Name(parsed), Name(want));
    EXPECT_EQ(number, i == 0 ? 12 : 0);
    // The additional information carries the layer number and protection.
    const std::string tail(next - 128, 128);
    EXPECT_EQ(BE32(tail, 12), i == 0 ? 12u : 0u);
    EXPECT_EQ(BE32(tail, 4 * 16 + 12), i == 0 ? 0u : 7u);
    p = next;
  }
  EXPECT_EQ(remaining, 0);
}

}  // namespace
