// Private helpers of the PSD code: big-endian fields, a bounded reader,
// the PackBits decoder, the file layouts and the templates.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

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
}  // namespace layer

// Image resource block: "8BIM" (4) id (2) name (length byte and
// characters, padded to even) data size (4) data (padded to even).
namespace resource {
constexpr size_t kSignatureSize = 4, kIdSize = 2, kSizeSize = 4;
constexpr uint16_t kAlphaNamesId = 1006;
constexpr int kMaxAlphaNames = 21;
constexpr size_t kNameSlotSize = 256;
}  // namespace resource

constexpr char kFileSignature[4] = {'8', 'B', 'P', 'S'};
constexpr char kBlockSignature[4] = {'8', 'B', 'I', 'M'};
constexpr uint16_t kFileVersion = 1;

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
