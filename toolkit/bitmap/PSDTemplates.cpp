// The stored PSD templates, block by block: the image resources that
// WriteResourceDataBlock patches and copies, the additional layer
// information of every written layer record, and the fixed resources and
// layer extra data of the layered saver. Each table row shows a block's id
// or key, its name and its data; the data sizes are checked below.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "toolkit/bitmap/PSD_internal.h"

namespace qobj::psd {
namespace {

// Composes a block's data at compile time; done() refuses to compile when
// the bytes written differ from the size stated.
template <size_t N>
class Bytes {
 public:
  constexpr Bytes& u8(uint8_t v) {
    if (n_ >= N) throw "data longer than stated";
    data_[n_++] = v;
    return *this;
  }
  constexpr Bytes& u16(uint16_t v) { return u8(static_cast<uint8_t>(v >> 8)).u8(v & 0xFF); }
  constexpr Bytes& u32(uint32_t v) { return u16(static_cast<uint16_t>(v >> 16)).u16(v & 0xFFFF); }
  // 16.16 fixed point, rounded.
  constexpr Bytes& fixed(double v) { return u32(static_cast<uint32_t>(v * 65536.0 + 0.5)); }
  constexpr Bytes& zeros(size_t count) {
    while (count-- > 0) u8(0);
    return *this;
  }
  constexpr Bytes& text(std::string_view s) {
    for (char c : s) u8(static_cast<uint8_t>(c));
    return *this;
  }
  // A Unicode string: 32-bit character count, then 16-bit characters.
  constexpr Bytes& unicode(std::string_view s) {
    u32(static_cast<uint32_t>(s.size()));
    for (char c : s) u16(static_cast<uint8_t>(c));
    return *this;
  }
  // A length byte and the characters, zero-padded to a multiple of `unit`.
  constexpr Bytes& pascal(std::string_view s, size_t unit) {
    u8(static_cast<uint8_t>(s.size())).text(s);
    return zeros((unit - (1 + s.size()) % unit) % unit);
  }
  constexpr Bytes& bytes(std::span<const uint8_t> b) {
    for (uint8_t v : b) u8(v);
    return *this;
  }
  constexpr Bytes& padTo(size_t unit) { return zeros((unit - n_ % unit) % unit); }
  constexpr size_t size() const { return n_; }
  constexpr std::array<uint8_t, N> done() const {
    if (n_ != N) throw "data shorter than stated";
    return data_;
  }

 private:
  std::array<uint8_t, N> data_{};
  size_t n_ = 0;
};

// Thumbnail, a baseline JFIF stream of 2 x 2 pixels in 24-bit colour, made
// with ImageMagick:
//   convert -size 2x2 xc:'#808080' -strip -type TrueColor -quality 90 thumb.jpg
constexpr uint8_t kThumbnailStream[] = {
  0xff, 0xd8, 0xff, 0xe0, 0x00, 0x10, 0x4a, 0x46, 0x49, 0x46, 0x00, 0x01,
  0x01, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0xff, 0xdb, 0x00, 0x43,
  0x00, 0x03, 0x02, 0x02, 0x03, 0x02, 0x02, 0x03, 0x03, 0x03, 0x03, 0x04,
  0x03, 0x03, 0x04, 0x05, 0x08, 0x05, 0x05, 0x04, 0x04, 0x05, 0x0a, 0x07,
  0x07, 0x06, 0x08, 0x0c, 0x0a, 0x0c, 0x0c, 0x0b, 0x0a, 0x0b, 0x0b, 0x0d,
  0x0e, 0x12, 0x10, 0x0d, 0x0e, 0x11, 0x0e, 0x0b, 0x0b, 0x10, 0x16, 0x10,
  0x11, 0x13, 0x14, 0x15, 0x15, 0x15, 0x0c, 0x0f, 0x17, 0x18, 0x16, 0x14,
  0x18, 0x12, 0x14, 0x15, 0x14, 0xff, 0xdb, 0x00, 0x43, 0x01, 0x03, 0x04,
  0x04, 0x05, 0x04, 0x05, 0x09, 0x05, 0x05, 0x09, 0x14, 0x0d, 0x0b, 0x0d,
  0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14,
  0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14,
  0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14,
  0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14,
  0x14, 0x14, 0xff, 0xc0, 0x00, 0x11, 0x08, 0x00, 0x02, 0x00, 0x02, 0x03,
  0x01, 0x11, 0x00, 0x02, 0x11, 0x01, 0x03, 0x11, 0x01, 0xff, 0xc4, 0x00,
  0x14, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
  0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xff, 0xc4, 0x00, 0x14, 0x10,
  0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
  0x00, 0x00, 0x00, 0x00, 0x00, 0xff, 0xc4, 0x00, 0x14, 0x01, 0x01, 0x00,
  0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
  0x00, 0x00, 0x00, 0xff, 0xc4, 0x00, 0x14, 0x11, 0x01, 0x00, 0x00, 0x00,
  0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
  0x00, 0xff, 0xda, 0x00, 0x0c, 0x03, 0x01, 0x00, 0x02, 0x11, 0x03, 0x11,
  0x00, 0x3f, 0x00, 0x03, 0xff, 0xd9
};
static_assert(sizeof(kThumbnailStream) == kThumbnailJpegLength);

// Resource data, one constant per block.

constexpr auto Resolution(double dpi) {
  // horizontal (16.16), unit 1 = pixels per inch, width unit 1; vertical likewise
  return Bytes<16>().fixed(dpi).u16(1).u16(1).fixed(dpi).u16(1).u16(1).done();
}
constexpr auto kResolution = Resolution(72);
constexpr auto kLightingAngle = Bytes<4>().u32(120).done();
constexpr auto kAltitude = Bytes<4>().u32(30).done();
constexpr auto kPrintFlags = Bytes<9>().zeros(8).u8(1).done();
constexpr auto kCopyrightFlag = Bytes<1>().u8(0).done();
// version 1, centre crop 0, 0, bleed width 0, bleed scale 2
constexpr auto kJapanesePrintFlags = Bytes<10>().u16(1).u8(0).u8(0).u32(0).u16(2).done();

constexpr auto HalftoneScreens() {
  // per screen: frequency (16.16), unit 1, angle (16.16), shape 6, 0, 1
  constexpr double kScreens[4][2] = {{47.4, 108.4}, {47.4, 161.6}, {50, 90}, {53, 45}};
  Bytes<72> b;
  for (const auto& s : kScreens) b.fixed(s[0]).u16(1).fixed(s[1]).u16(6).u32(0).u16(1);
  return b.done();
}
constexpr auto kHalftone = HalftoneScreens();

constexpr auto TransferFunctions() {
  // per function: thirteen points 0, -1 x 11, 1000, then the override flag 0
  Bytes<112> b;
  for (int f = 0; f < 4; ++f) {
    b.u16(0);
    for (int i = 0; i < 11; ++i) b.u16(0xFFFF);
    b.u16(1000).u16(0);
  }
  return b.done();
}
constexpr auto kTransfer = TransferFunctions();

constexpr auto kLayerState = Bytes<2>().u16(0).done();
constexpr auto kLayerGroupsOfTwo = Bytes<4>().u16(0).u16(0).done();
// version 1, horizontal and vertical grid 576, no guides
constexpr auto kGuides = Bytes<16>().u32(1).u32(576).u32(576).u32(0).done();
constexpr auto kUrlOverrides = Bytes<4>().u32(0).done();

constexpr auto Slices() {
  Bytes<157> b;
  b.u32(6);                                   // version
  b.u32(0).u32(0).u32(2).u32(2);              // bounds: top, left, bottom, right
  b.unicode("Copy of TempLaunchEditorExport");  // group name
  b.u32(1);                                   // slice count
  b.u32(0).u32(0).u32(0);                     // id, group id, origin
  b.unicode("");                              // name
  b.u32(1);                                   // type
  b.u32(0).u32(0).u32(2).u32(2);              // left, top, right, bottom
  b.unicode("").unicode("").unicode("").unicode("");  // URL, target, message, alt tag
  b.u8(0);                                    // cell text is HTML
  b.unicode("");                              // cell text
  b.u32(0).u32(0);                            // horizontal, vertical alignment
  b.u8(0).u8(0).u8(0).u8(0);                  // alpha, red, green, blue
  return b.done();
}
constexpr auto kSlices = Slices();

constexpr auto kIccUntagged = Bytes<1>().u8(1).done();
constexpr auto LayerIdBase(uint32_t id) { return Bytes<4>().u32(id).done(); }
constexpr auto kWriterIdBase = LayerIdBase(1);
constexpr auto kSaverIdBase = LayerIdBase(2);

constexpr auto Thumbnail() {
  Bytes<kThumbnailHeaderSize + kThumbnailJpegLength> b;
  // format 1 (JPEG), width, height, bytes per row, total size, compressed
  // size, bits per pixel, planes
  b.u32(1).u32(2).u32(2).u32(8).u32(16).u32(kThumbnailJpegLength).u16(24).u16(1);
  static_assert(kThumbnailHeaderSize == 6 * 4 + 2 * 2);
  return b.bytes(kThumbnailStream).done();
}
constexpr auto kThumbnail = Thumbnail();

constexpr auto VersionInfo() {
  // version 1, has real merged data, writer, reader, file version 1
  return Bytes<85>().u32(1).u8(1).unicode("Adobe Photoshop").unicode("Adobe Photoshop 6.0").u32(1).done();
}
constexpr auto kVersionInfo = VersionInfo();

struct ResourceBlock {
  uint16_t id;
  std::string_view name;
  std::span<const uint8_t> data;
};

constexpr size_t HeadSize(const ResourceBlock& b) {
  return resource::kSignatureSize + resource::kIdSize + Even(1 + b.name.size());
}
constexpr size_t BlockSize(const ResourceBlock& b) {
  return HeadSize(b) + resource::kSizeSize + Even(b.data.size());
}
template <size_t M>
constexpr size_t TableSize(const ResourceBlock (&blocks)[M]) {
  size_t n = 0;
  for (const auto& b : blocks) n += BlockSize(b);
  return n;
}
// Where block `id`'s data begins within the serialised table.
template <size_t M>
constexpr size_t DataOffset(const ResourceBlock (&blocks)[M], uint16_t id) {
  size_t n = 0;
  for (const auto& b : blocks) {
    if (b.id == id) return n + HeadSize(b) + resource::kSizeSize;
    n += BlockSize(b);
  }
  throw "no such block";
}

template <size_t N>
constexpr void PutHead(Bytes<N>& out, const ResourceBlock& b) {
  out.text("8BIM").u16(b.id).pascal(b.name, 2);
}
template <size_t N>
constexpr void PutBlock(Bytes<N>& out, const ResourceBlock& b) {
  PutHead(out, b);
  out.u32(static_cast<uint32_t>(b.data.size())).bytes(b.data).padTo(2);
}

// The template of WriteResourceDataBlock: fifteen whole blocks, then the
// head of "Layer Groups", whose size and data depend on the layer count.
constexpr ResourceBlock kWriterBlocks[] = {
    {1005, "Resolution", kResolution},
    {1037, "FX Global Lighting Angle", kLightingAngle},
    {1049, "FX Global Altitude", kAltitude},
    {1011, "Print Flags", kPrintFlags},
    {1034, "Copyright Flag", kCopyrightFlag},
    {10000, "Japanese Print Flags", kJapanesePrintFlags},
    {1013, "Color Halftone Settings", kHalftone},
    {1016, "Color Transfer Settings", kTransfer},
    {1024, "Layer State", kLayerState},
    {1032, "Guides", kGuides},
    {1054, "URL overrides", kUrlOverrides},
    {1050, "Slices", kSlices},
    {1041, "ICC Untagged Flag", kIccUntagged},
    {1044, "Layer ID Generator Base", kWriterIdBase},
    {1036, "New Windows Thumbnail", kThumbnail},
    {1057, "Version compatibility info", kVersionInfo},
};
constexpr ResourceBlock kWriterLayerGroupsHead = {1026, "Layer Groups", {}};
static_assert(std::size(kWriterBlocks) == 16);
static_assert(TableSize(kWriterBlocks) + HeadSize(kWriterLayerGroupsHead) == kResourceTemplateLength);
static_assert(BlockSize(kWriterBlocks[14]) == 4 + 2 + 22 + 4 + Even(kThumbnailHeaderSize + kThumbnailJpegLength));

// The fixed resources of the layered saver: the same blocks with "Layer
// Groups" for two layers after "Layer State" and a layer id base of 2.
constexpr ResourceBlock kSaverBlocks[] = {
    {1005, "Resolution", kResolution},
    {1037, "FX Global Lighting Angle", kLightingAngle},
    {1049, "FX Global Altitude", kAltitude},
    {1011, "Print Flags", kPrintFlags},
    {1034, "Copyright Flag", kCopyrightFlag},
    {10000, "Japanese Print Flags", kJapanesePrintFlags},
    {1013, "Color Halftone Settings", kHalftone},
    {1016, "Color Transfer Settings", kTransfer},
    {1024, "Layer State", kLayerState},
    {1026, "Layer Groups", kLayerGroupsOfTwo},
    {1032, "Guides", kGuides},
    {1054, "URL overrides", kUrlOverrides},
    {1050, "Slices", kSlices},
    {1041, "ICC Untagged Flag", kIccUntagged},
    {1044, "Layer ID Generator Base", kSaverIdBase},
    {1036, "New Windows Thumbnail", kThumbnail},
    {1057, "Version compatibility info", kVersionInfo},
};
static_assert(TableSize(kSaverBlocks) == resourceDataLength);

template <size_t N, size_t M>
constexpr std::array<uint8_t, N> Serialize(const ResourceBlock (&blocks)[M],
                                           const ResourceBlock* head) {
  Bytes<N> out;
  for (const auto& b : blocks) PutBlock(out, b);
  if (head) PutHead(out, *head);
  return out.done();
}

// Additional layer information: "8BIM", a key, a 32-bit length, the data.
struct LayerInfoEntry {
  std::string_view key;
  std::span<const uint8_t> data;
};

constexpr size_t kLayerInfoHeadSize = 12;
template <size_t M>
constexpr size_t EntriesSize(const LayerInfoEntry (&entries)[M]) {
  size_t n = 0;
  for (const auto& e : entries) n += kLayerInfoHeadSize + e.data.size();
  return n;
}
template <size_t M>
constexpr size_t EntryDataOffset(const LayerInfoEntry (&entries)[M], std::string_view key) {
  size_t n = 0;
  for (const auto& e : entries) {
    if (e.key == key) return n + kLayerInfoHeadSize;
    n += kLayerInfoHeadSize + e.data.size();
  }
  throw "no such key";
}
template <size_t N, size_t M>
constexpr void PutEntries(Bytes<N>& out, const LayerInfoEntry (&entries)[M]) {
  for (const auto& e : entries) {
    out.text("8BIM").text(e.key).u32(static_cast<uint32_t>(e.data.size())).bytes(e.data);
  }
}

constexpr auto Word(uint32_t v) { return Bytes<4>().u32(v).done(); }
constexpr auto kBlendClippedOn = Bytes<4>().u8(1).zeros(3).done();
constexpr auto kZero4 = Word(0);
constexpr auto kZero8 = Bytes<8>().zeros(8).done();
constexpr auto kZero16 = Bytes<16>().zeros(16).done();

// The entries of every record written by PSDLayerRecord::WriteToBuffer;
// the low bytes of "lyid" and "lspf" are set per layer.
constexpr LayerInfoEntry kAdjLayerInfoEntries[] = {
    {"lyid", kZero4},           // layer id
    {"clbl", kBlendClippedOn},  // blend clipped elements
    {"infx", kZero4},           // blend interior elements off
    {"knko", kZero4},           // knockout off
    {"lspf", kZero4},           // protection flags
    {"lclr", kZero8},           // sheet colour: none
    {"fxrp", kZero16},          // reference point 0, 0
};
static_assert(EntriesSize(kAdjLayerInfoEntries) == kAdjLayerInfoLength);

template <size_t N, size_t M>
constexpr std::array<uint8_t, N> SerializeEntries(const LayerInfoEntry (&entries)[M]) {
  Bytes<N> out;
  PutEntries(out, entries);
  return out.done();
}

// A "luni" entry's data: the name in Unicode, zero-padded to a multiple of 4.
template <size_t N>
constexpr auto UnicodeName(std::string_view name) {
  return Bytes<N>().unicode(name).padTo(4).done();
}

// Layer extra data of the layered saver: mask data length 0, blending
// ranges, the name padded to a multiple of 4, then the entries.
constexpr size_t kExtraHeadSize = 4 + 4 + layer::kBlendingRangesSize;

template <size_t N, size_t M>
constexpr std::array<uint8_t, N> LayerExtraData(std::string_view name,
                                                const LayerInfoEntry (&entries)[M]) {
  Bytes<N> out;
  out.u32(0).u32(layer::kBlendingRangesSize);
  for (int i = 0; i < layer::kBlendingRangesSize / 4; ++i) out.bytes(layer::kBlendingRange);
  out.pascal(name, 4);
  PutEntries(out, entries);
  return out.done();
}

constexpr auto kLayerId1 = Word(1), kLayerId2 = Word(2), kLayerId3 = Word(3);
constexpr auto kProtection1 = Word(1), kProtection5 = Word(5), kProtectionShading = Word(0x80000007);
constexpr auto kBackgroundSource = Bytes<4>().text("bgnd").done();

constexpr std::string_view kBackgroundName = "Background";
constexpr auto kBackgroundUnicode = UnicodeName<24>(kBackgroundName);
constexpr LayerInfoEntry kLayer0Entries[] = {
    {"luni", kBackgroundUnicode},
    {"lnsr", kBackgroundSource},
    {"lyid", kLayerId1},
    {"clbl", kBlendClippedOn},
    {"infx", kZero4},
    {"knko", kZero4},
    {"lspf", kProtection5},
    {"lclr", kZero8},
    {"fxrp", kZero16},
};

// The short name is the first 31 characters of the Unicode one.
constexpr std::string_view kShadingName = "QShading (do not edit this layer)";
constexpr auto kShadingUnicode = UnicodeName<72>(kShadingName);
constexpr LayerInfoEntry kLayer1Entries[] = {
    {"luni", kShadingUnicode},
    {"lyid", kLayerId2},
    {"clbl", kBlendClippedOn},
    {"infx", kZero4},
    {"knko", kZero4},
    {"lspf", kProtectionShading},
    {"lclr", kZero8},
    {"fxrp", kZero16},
};

constexpr std::string_view kMaskedName = "Kelvra Masked Layer";
constexpr auto kMaskedUnicode = UnicodeName<44>(kMaskedName);
constexpr LayerInfoEntry kLayer2Entries[] = {
    {"luni", kMaskedUnicode},
    {"lyid", kLayerId3},
    {"clbl", kBlendClippedOn},
    {"infx", kZero4},
    {"knko", kZero4},
    {"lspf", kProtection1},
    {"lclr", kZero8},
    {"fxrp", kZero16},
};

// Head, padded name, entries: 48 + 12 + 180, 48 + 32 + 212, 48 + 20 + 184.
static_assert(kExtraHeadSize + 12 + EntriesSize(kLayer0Entries) == layer0extraDataLenght);
static_assert(kExtraHeadSize + 32 + EntriesSize(kLayer1Entries) == layer1extraDataLenght);
static_assert(kExtraHeadSize + 20 + EntriesSize(kLayer2Entries) == layer2extraDataLenght);

constexpr size_t kResolutionOffset = DataOffset(kWriterBlocks, 1005);
constexpr size_t kHorizontalResolution = kResolutionOffset, kVerticalResolution = kResolutionOffset + 8;
// The low bytes of the two 16- and 32-bit values.
constexpr size_t kLayerStateLow = DataOffset(kWriterBlocks, 1024) + 1;
constexpr size_t kLayerIdBaseLow = DataOffset(kWriterBlocks, 1044) + 3;
constexpr size_t kLayerIdLow = EntryDataOffset(kAdjLayerInfoEntries, "lyid") + 3;
constexpr size_t kProtectionLow = EntryDataOffset(kAdjLayerInfoEntries, "lspf") + 3;

}  // namespace

// Constant-initialised: the templates are in their stored form from load.
constinit std::array<uint8_t, kResourceTemplateLength> sResourceData =
    Serialize<kResourceTemplateLength>(kWriterBlocks, &kWriterLayerGroupsHead);
constinit std::array<uint8_t, kAdjLayerInfoLength> sAdjLayerInfo =
    SerializeEntries<kAdjLayerInfoLength>(kAdjLayerInfoEntries);

constinit const std::array<uint8_t, resourceDataLength> resourceData =
    Serialize<resourceDataLength>(kSaverBlocks, nullptr);
constinit const std::array<uint8_t, layer0extraDataLenght> layer0extraData =
    LayerExtraData<layer0extraDataLenght>(kBackgroundName, kLayer0Entries);
constinit const std::array<uint8_t, layer1extraDataLenght> layer1extraData =
    LayerExtraData<layer1extraDataLenght>(kShadingName.substr(0, 31), kLayer1Entries);
constinit const std::array<uint8_t, layer2extraDataLenght> layer2extraData =
    LayerExtraData<layer2extraDataLenght>(kMaskedName, kLayer2Entries);
constinit const std::array<uint8_t, kThumbnailJpegLength> kThumbnailJpeg =
    std::to_array(kThumbnailStream);

void PatchResourceTemplate(int32_t fixedResolution, uint8_t targetLayer, uint8_t layerIdBase) {
  PutBE<int32_t>(sResourceData.data() + kHorizontalResolution, fixedResolution);
  PutBE<int32_t>(sResourceData.data() + kVerticalResolution, fixedResolution);
  sResourceData[kLayerStateLow] = targetLayer;
  sResourceData[kLayerIdBaseLow] = layerIdBase;
}

void PatchAdjLayerInfo(uint8_t layerId, uint8_t protection) {
  sAdjLayerInfo[kLayerIdLow] = layerId;
  sAdjLayerInfo[kProtectionLow] = protection;
}

}  // namespace qobj::psd
