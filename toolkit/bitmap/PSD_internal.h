// Private helpers of the PSD code: big-endian fields, a bounded reader,
// the PackBits decoder, the file layouts, the section codecs and the
// templates.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

struct PSDHeader;
class PSDLayerRecord;

namespace qobj::psd {

template <class T>
inline uint8_t* PutBE(uint8_t* p, T value) {
  using U = std::make_unsigned_t<T>;
  U v = static_cast<U>(value);
  for (size_t i = sizeof(U); i-- > 0;) {
    p[i] = static_cast<uint8_t>(v & 0xFF);
    v = static_cast<U>(v >> 8);
  }
  return p + sizeof(U);
}

template <class T>
inline T GetBE(const uint8_t* p) {
  using U = std::make_unsigned_t<T>;
  U v = 0;
  for (size_t i = 0; i < sizeof(U); ++i) v = static_cast<U>((v << 8) | p[i]);
  return static_cast<T>(v);
}

inline uint8_t* PutBytes(uint8_t* p, const void* bytes, size_t count) {
  std::memcpy(p, bytes, count);
  return p + count;
}

inline uint8_t* PutZeros(uint8_t* p, size_t count) {
  std::memset(p, 0, count);
  return p + count;
}

inline uint8_t* AsBytes(char* p) { return reinterpret_cast<uint8_t*>(p); }
inline char* AsChars(uint8_t* p) { return reinterpret_cast<char*>(p); }

// Reads fields from a block of known size. The first read that does not
// fit clears ok() and every later read returns zero, so a parser can read
// a whole record and test once.
class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : p_(data), left_(data ? size : 0) {}

  bool ok() const { return ok_; }
  size_t left() const { return left_; }
  const uint8_t* pos() const { return p_; }
  void fail() { ok_ = false, left_ = 0; }

  template <class T>
  T BE() {
    if (!Has(sizeof(T))) return T{};
    T v = GetBE<T>(p_);
    p_ += sizeof(T), left_ -= sizeof(T);
    return v;
  }
  uint8_t U8() { return BE<uint8_t>(); }

  // The address of the next `count` bytes, which are consumed; null when
  // they are not all there.
  const uint8_t* Take(uint64_t count) {
    if (!Has(count)) return nullptr;
    const uint8_t* at = p_;
    p_ += count, left_ -= static_cast<size_t>(count);
    return at;
  }
  bool Skip(uint64_t count) { return Take(count) != nullptr; }

 private:
  bool Has(uint64_t count) {
    if (ok_ && count <= left_) return true;
    fail();
    return false;
  }

  const uint8_t* p_;
  size_t left_;
  bool ok_ = true;
};

// PackBits, as PSD uses it: a signed header byte n; 0..127 copies the next
// n + 1 bytes, -1..-127 repeats the next byte 1 - n times, -128 is a no-op.
// Samples go to out[0], out[stride], ... up to `capacity` samples.
struct PackBitsResult {
  size_t consumed = 0;  // input bytes used
  size_t produced = 0;  // samples written
  bool ok = false;
};

enum class PackBitsEnd {
  // Stop once `capacity` samples are out; running out of input first fails.
  kFillOutput,
  // Decode the whole input; it must end exactly at the end of a run.
  kUseAllInput,
};

// Fails (ok false) on a run that reaches past the input or past the
// capacity; what was decoded before it stays written.
PackBitsResult PackBitsDecode(const uint8_t* in, size_t inSize, uint8_t* out, size_t stride,
                              size_t capacity, PackBitsEnd end);

// The fewest input bytes that can produce `samples` samples: each run of
// two bytes yields at most 128.
constexpr uint64_t PackBitsMinInput(uint64_t samples) { return (samples + 127) / 128 * 2; }

// File layout. Every number is big-endian.
//   header: signature (4) version (2) reserved (6) channels (2) rows (4)
//           columns (4) depth (2) mode (2), then the colour mode data
//           length (4)
namespace header {
constexpr size_t kSignature = 0, kVersion = 4, kReserved = 6, kChannels = 12, kRows = 14,
                 kColumns = 18, kDepth = 22, kMode = 24, kColorModeLength = 26, kSize = 30;
static_assert(kMode + 2 == kColorModeLength && kColorModeLength + 4 == kSize);
}  // namespace header

// Sections after the header: a 32-bit length, then that many bytes.
constexpr size_t kSectionLengthSize = 4;
// Channel data and the merged image begin with a 16-bit compression code.
constexpr size_t kCompressionCodeSize = 2;
constexpr uint16_t kRaw = 0, kPackBits = 1;
// Compressed data has one 16-bit byte count per row.
constexpr size_t kRowCountSize = 2;

// Layer record: rectangle (16) channel count (2) n x (id 2, length 4)
// "8BIM" (4) blend key (4) opacity clipping flags filler (4) extra length (4).
namespace layer {
constexpr size_t kTop = 0, kLeft = 4, kBottom = 8, kRight = 12, kChannelCount = 16,
                 kChannels = 18, kChannelEntrySize = 6;
// Offsets after the channel table.
constexpr size_t kSignature = 0, kBlendMode = 4, kOpacity = 8, kClipping = 9, kFlags = 10,
                 kFiller = 11, kExtraLength = 12, kFixedTail = 16;
constexpr size_t kFixedSize = kChannels + kFixedTail;  // 34 + 6n with n channels
static_assert(kFixedSize == 34);
constexpr int kMaxChannels = 5;
constexpr int32_t kMaskDataSize = 20;
constexpr int32_t kBlendingRangesSize = 40;
// One blending range: source black, white; destination black, white.
constexpr uint8_t kBlendingRange[4] = {0, 0, 255, 255};
// The name field: length byte and characters, padded to a multiple of 4.
constexpr size_t PaddedNameSize(size_t length) { return (length + 1 + 3) & ~size_t{3}; }
static_assert(PaddedNameSize(10) == 12 && PaddedNameSize(3) == 4 && PaddedNameSize(4) == 8 &&
              PaddedNameSize(255) == 256);
}  // namespace layer

// Image resource block: "8BIM" (4) id (2) name (length byte and
// characters, padded to even) data size (4) data (padded to even).
namespace resource {
constexpr size_t kSignatureSize = 4, kIdSize = 2, kSizeSize = 4;
// A block without a name: its name is a zero length byte and the pad.
constexpr size_t kEmptyNameSize = 2;
constexpr size_t kUnnamedHeadSize = kSignatureSize + kIdSize + kEmptyNameSize + kSizeSize;
static_assert(kUnnamedHeadSize == 12);
constexpr uint16_t kAlphaNamesId = 1006;
constexpr int kMaxAlphaNames = 21;
constexpr size_t kNameSlotSize = 256;
}  // namespace resource

constexpr char kFileSignature[4] = {'8', 'B', 'P', 'S'};
constexpr char kBlockSignature[4] = {'8', 'B', 'I', 'M'};
constexpr uint16_t kFileVersion = 1;

// Section codecs (PSDSections.cpp). Each section of the file is decoded,
// validated and encoded here and nowhere else; the readers and writers of
// the other files are built on them. A decoder reads its part through a
// Reader, which stops being ok() when the part is cut short.

// Header: the 26 bytes before the colour mode data length, which is a
// section length like the others (colorModeDataLength is left 0).
PSDHeader DecodeHeader(const uint8_t* p);
struct HeaderCheck {
  bool psdVersion1;  // signature "8BPS", version 1
  bool imageFits;    // channels, rows and columns, as a 32-bit bitmap can hold
};
HeaderCheck ValidateHeader(const PSDHeader& h);
// All header::kSize bytes, the colour mode data length included.
uint8_t* EncodeHeader(uint8_t* p, const PSDHeader& h);

// Sections of a 32-bit length and that many bytes; false when cut short.
bool SkipSection(Reader& r);

// Image resource block: the whole block is consumed, with the pad byte
// after odd data, which may be missing after the last block.
struct ResourceBlock {
  const uint8_t* signature;
  uint16_t id;
  const uint8_t* data;
  uint32_t size;
};
ResourceBlock DecodeResourceBlock(Reader& r);
bool ValidateResourceBlock(const ResourceBlock& b);
// "8BIM", the id, an empty name and the data size; the caller adds the
// data and its pad byte.
uint8_t* EncodeResourceBlockHead(uint8_t* p, uint16_t id, uint32_t size);

// Layer record, part by part in file order, so that a reader may stop
// between parts: the rectangle and channel count; the channel table
// (entries past the record's five are skipped); the signature; blend key,
// opacity, clipping, flags, filler and extra data length. The extra data
// itself (mask data, blending ranges, name) is decoded from a Reader over
// exactly the extra data; `name` is then the stored name field, `nameSize`
// bytes long.
void DecodeRecordBounds(Reader& r, PSDLayerRecord& rec);
void DecodeChannelTable(Reader& r, PSDLayerRecord& rec);
void DecodeRecordSignature(Reader& r, PSDLayerRecord& rec);
void DecodeRecordBlend(Reader& r, PSDLayerRecord& rec);
bool DecodeRecordExtra(Reader& extra, PSDLayerRecord& rec, const uint8_t*& name,
                       size_t& nameSize);
bool ValidateChannelCount(const PSDLayerRecord& rec);
bool ValidateRecordSignature(const PSDLayerRecord& rec);
// The fixed part, up to and including the extra data length.
uint8_t* EncodeRecordHead(uint8_t* p, const PSDLayerRecord& rec);
// Mask data, blending ranges, the padded name and the additional layer
// information template with this record's layer id and protection.
uint8_t* EncodeRecordExtra(uint8_t* p, const PSDLayerRecord& rec);

// Channel data: `samples` samples go to out[0], out[stride], ...
// A channel in a stream (the loaders' merged image and layer channels)
// ends where its samples do; a channel block (one channel handed over on
// its own) must end exactly with them.
enum class ChannelEnd { kStream, kBlock };
bool DecodeSamples(Reader& r, bool packed, uint8_t* out, size_t stride, size_t samples,
                   ChannelEnd end);
// A channel block: the compression code, raw (0) or PackBits (1) with
// `rows` row byte counts before the data; other codes fail.
bool DecodeChannelBlock(const uint8_t* block, size_t length, size_t rows, uint8_t* out,
                        size_t stride, size_t samples);
void Scatter(uint8_t* out, const uint8_t* in, size_t count, size_t stride);
// One byte of each of `count` pixels `step` bytes apart.
inline uint8_t* Gather(uint8_t* p, const uint8_t* from, int64_t count, int step) {
  for (int64_t i = 0; i < count; ++i, from += step) p[i] = *from;
  return p + (count > 0 ? count : 0);
}
// As Gather from 4-byte pixels: byte `byte` (0 to 3, in memory order) of
// each of `count` pixels from `pixels` on. Whole words are read and
// shifted, in blocks of 16 whose fixed trip count the compiler widens.
inline uint8_t* GatherPixelByte(uint8_t* __restrict p, const uint8_t* __restrict pixels, int byte,
                                int64_t count) {
  const int shift = 8 * (std::endian::native == std::endian::little ? byte : 3 - byte);
  int64_t i = 0;
  for (; i + 16 <= count; i += 16) {
    for (int k = 0; k < 16; ++k) {
      uint32_t word;
      std::memcpy(&word, pixels + 4 * (i + k), 4);
      p[i + k] = static_cast<uint8_t>(word >> shift);
    }
  }
  for (; i < count; ++i) {
    uint32_t word;
    std::memcpy(&word, pixels + 4 * i, 4);
    p[i] = static_cast<uint8_t>(word >> shift);
  }
  return p + (count > 0 ? count : 0);
}
inline uint8_t* Fill(uint8_t* p, uint8_t value, int64_t count) {
  if (count <= 0) return p;
  std::memset(p, value, static_cast<size_t>(count));
  return p + count;
}
// 255 where the signed 32-bit value is below the threshold, 0 elsewhere.
void Threshold(uint8_t* out, size_t outStep, const uint8_t* values, size_t valueStep,
               int64_t count, int32_t threshold);
inline uint8_t* PutCode(uint8_t* p) { return PutBE(p, kRaw); }

// Bytes between an open file's position and its end (PSDReader.cpp).
int64_t FileBytesLeft(void* file);

// Templates (PSDTemplates.cpp).

// The thumbnail stream and what follows from its length: the sizes stated
// for the stored layout assume a stream of 539 bytes, whose block needs a
// pad byte; ours shifts every figure by kThumbnailShift bytes.
constexpr size_t kThumbnailJpegLength = 282;
constexpr size_t kThumbnailHeaderSize = 28;
constexpr size_t Even(size_t n) { return n + (n & 1); }
constexpr size_t kThumbnailShift = Even(kThumbnailHeaderSize + 539) -
                                   Even(kThumbnailHeaderSize + kThumbnailJpegLength);

// The image resources of WriteResourceDataBlock, up to the data size of
// the "Layer Groups" block, which the writer appends.
constexpr size_t kResourceTemplateLength = 1540 - kThumbnailShift;
// The complete resources written by SavePSDMultiLayered without a mask.
constexpr size_t resourceDataLength = 1548 - kThumbnailShift;
constexpr size_t kAdjLayerInfoLength = 128;
constexpr size_t layer0extraDataLenght = 240;
constexpr size_t layer1extraDataLenght = 292;
constexpr size_t layer2extraDataLenght = 252;

extern std::array<uint8_t, kResourceTemplateLength> sResourceData;
extern std::array<uint8_t, kAdjLayerInfoLength> sAdjLayerInfo;
extern const std::array<uint8_t, resourceDataLength> resourceData;
extern const std::array<uint8_t, layer0extraDataLenght> layer0extraData;
extern const std::array<uint8_t, layer1extraDataLenght> layer1extraData;
extern const std::array<uint8_t, layer2extraDataLenght> layer2extraData;
extern const std::array<uint8_t, kThumbnailJpegLength> kThumbnailJpeg;

// Patch the shared templates in place before they are copied.
void PatchResourceTemplate(int32_t fixedResolution, uint8_t targetLayer, uint8_t layerIdBase);
void PatchAdjLayerInfo(uint8_t layerId, uint8_t protection);

}  // namespace qobj::psd
