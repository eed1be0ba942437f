// The section codecs: header, image resource blocks, layer records and
// channel data, each decoded, validated and encoded once.
#include <algorithm>
#include <cstring>

#include "platform/Memory_internal.h"
#include "toolkit/bitmap/PSDFile.h"
#include "toolkit/bitmap/PSD_internal.h"

namespace qobj::psd {

// Reads at fixed offsets without a bounds check, so the caller must hold all bytes before the
// colour mode length field. That field is set to 0 because ReadComposite takes only the bytes in
// front of it; PSDFileReadHeader fills it in itself.
PSDHeader DecodeHeader(const uint8_t* p) {
  PSDHeader h;
  std::memcpy(h.signature, p + header::kSignature, 4);
  h.version = GetBE<uint16_t>(p + header::kVersion);
  std::memcpy(h.reserved, p + header::kReserved, 6);
  h.channels = GetBE<uint16_t>(p + header::kChannels);
  h.rows = GetBE<uint32_t>(p + header::kRows);
  h.columns = GetBE<uint32_t>(p + header::kColumns);
  h.depth = GetBE<uint16_t>(p + header::kDepth);
  h.mode = GetBE<uint16_t>(p + header::kMode);
  h.colorModeDataLength = 0;
  return h;
}

// The two answers are independent: PSDFileReadHeader asks only for psdVersion1, the bitmap loaders
// only for imageFits.
HeaderCheck ValidateHeader(const PSDHeader& h) {
  HeaderCheck c;
  c.psdVersion1 = std::memcmp(h.signature, kFileSignature, 4) == 0 && h.version == kFileVersion;
  // Four bytes a pixel within what MY_MEM_MALLOC takes.
  constexpr auto kMaxBytes = static_cast<uint64_t>(qobj::platform::TrackedBlock::kMaxSize);
  c.imageFits = h.channels > 0 && h.rows > 0 && h.columns > 0 &&
                uint64_t{h.rows} * h.columns * 4 <= kMaxBytes;
  return c;
}

// The returned position is past the colour mode length field, so the savers go straight on with
// the image resources length.
uint8_t* EncodeHeader(uint8_t* p, const PSDHeader& h) {
  PutBytes(p + header::kSignature, h.signature, 4);
  PutBE(p + header::kVersion, h.version);
  PutBytes(p + header::kReserved, h.reserved, 6);
  PutBE(p + header::kChannels, h.channels);
  PutBE(p + header::kRows, h.rows);
  PutBE(p + header::kColumns, h.columns);
  PutBE(p + header::kDepth, h.depth);
  PutBE(p + header::kMode, h.mode);
  PutBE(p + header::kColorModeLength, h.colorModeDataLength);
  return p + header::kSize;
}

bool SkipSection(Reader& r) {
  const uint32_t length = r.BE<uint32_t>();
  return r.ok() && r.Skip(length);
}

// Gives no verdict of its own: the caller must check r.ok() and ValidateResourceBlock before using
// the block. The data pointer refers to the reader's bytes and is no copy.
ResourceBlock DecodeResourceBlock(Reader& r) {
  ResourceBlock b;
  b.signature = r.Take(resource::kSignatureSize);
  b.id = r.BE<uint16_t>();
  // An empty name skips 1 more byte (2 in all), length 3 skips 3 (4 in all), length 4 skips 5 (6
  // in all).
  const uint8_t nameLength = r.U8();
  // Length byte and name together are even.
  r.Skip(nameLength + ((nameLength + 1) & 1));
  b.size = r.BE<uint32_t>();
  b.data = r.Take(b.size);
  // Odd-sized data is followed by a pad byte that size does not count; a last block that ends
  // without one is still accepted.
  if (r.ok() && (b.size & 1) && r.left() > 0) r.Skip(1);
  return b;
}

bool ValidateResourceBlock(const ResourceBlock& b) {
  return b.signature && std::memcmp(b.signature, kBlockSignature, 4) == 0;
}

uint8_t* EncodeResourceBlockHead(uint8_t* p, uint16_t id, uint32_t size) {
  p = PutBytes(p, kBlockSignature, 4);
  p = PutBE(p, id);
  p = PutZeros(p, resource::kEmptyNameSize);
  return PutBE(p, size);
}

// The channel count is stored as read, even when negative or larger than the channel array;
// callers judge it before going on.
void DecodeRecordBounds(Reader& r, PSDLayerRecord& rec) {
  rec.top = r.BE<int32_t>();
  rec.left = r.BE<int32_t>();
  rec.bottom = r.BE<int32_t>();
  rec.right = r.BE<int32_t>();
  rec.channelCount = r.BE<int16_t>();
}

// Entries beyond the array are skipped, not stored, so the reader still ends at the signature: two
// channels too many skip 12 bytes. channelCount keeps the file's value.
void DecodeChannelTable(Reader& r, PSDLayerRecord& rec) {
  const int count = std::max<int>(rec.channelCount, 0);
  const int kept = std::min(count, PSDLayerRecord::kMaxChannels);
  for (int k = 0; k < kept; ++k) {
    rec.channels[k].id = r.BE<int16_t>();
    rec.channels[k].length = r.BE<int32_t>();
  }
  r.Skip(uint64_t(count - kept) * layer::kChannelEntrySize);
}

// Kept apart from the blend fields so that PSDLayerRecordParse can stop at the signature's own
// position when it does not match.
void DecodeRecordSignature(Reader& r, PSDLayerRecord& rec) {
  if (const uint8_t* signature = r.Take(4)) std::memcpy(rec.signature, signature, 4);
}

void DecodeRecordBlend(Reader& r, PSDLayerRecord& rec) {
  if (const uint8_t* blend = r.Take(4)) std::memcpy(rec.blendMode, blend, 4);
  rec.opacity = r.U8();
  rec.clipping = r.U8();
  rec.flags = r.U8();
  rec.filler = r.U8();
  rec.extraDataLength = r.BE<int32_t>();
}

// Expects a reader limited to the record's extra data and leaves what follows the name unread. The
// name returned points into that data and includes its length byte and padding.
bool DecodeRecordExtra(Reader& extra, PSDLayerRecord& rec, const uint8_t*& name,
                       size_t& nameSize) {
  rec.maskDataLength = extra.BE<int32_t>();
  if (!extra.ok() || rec.maskDataLength < 0) return false;
  Reader mask(extra.Take(static_cast<uint32_t>(rec.maskDataLength)),
              static_cast<size_t>(rec.maskDataLength));
  // Shorter mask data leaves the mask fields as they were. Only data of exactly this size ends in
  // the two padding bytes; in longer data other content follows the flags.
  if (rec.maskDataLength >= layer::kMaskDataSize) {
    rec.maskTop = mask.BE<int32_t>();
    rec.maskLeft = mask.BE<int32_t>();
    rec.maskBottom = mask.BE<int32_t>();
    rec.maskRight = mask.BE<int32_t>();
    rec.maskDefaultColor = mask.U8();
    rec.maskFlags = mask.U8();
    if (rec.maskDataLength == layer::kMaskDataSize) rec.maskPadding = mask.BE<uint16_t>();
  }

  rec.blendingRangesLength = extra.BE<int32_t>();
  if (!extra.ok() || rec.blendingRangesLength < 0) return false;
  extra.Skip(static_cast<uint32_t>(rec.blendingRangesLength));

  // Taking 0 bytes gives the position without moving, so the length byte is only peeked at and is
  // taken again as part of the padded name.
  const uint8_t* nameAt = extra.Take(0);
  const size_t nameLength = extra.ok() && extra.left() > 0 ? *nameAt : 0;
  nameSize = layer::PaddedNameSize(nameLength);
  name = extra.Take(nameSize);
  if (!extra.ok()) return false;
  // Even the longest name, 255 characters plus padding, fits, so the copy needs no check at run
  // time.
  static_assert(sizeof rec.name >= layer::PaddedNameSize(255));
  std::memcpy(rec.name, name, nameSize);
  return true;
}

bool ValidateChannelCount(const PSDLayerRecord& rec) {
  return rec.channelCount >= 0 && rec.channelCount <= PSDLayerRecord::kMaxChannels;
}

bool ValidateRecordSignature(const PSDLayerRecord& rec) {
  return std::memcmp(rec.signature, kBlockSignature, 4) == 0;
}

// Writes 34 bytes plus 6 for each channel: 52 for the layered saver's background with 3 channels,
// 58 for its other layers with 4. SavePSDMultiLayered sizes its buffer by these numbers.
uint8_t* EncodeRecordHead(uint8_t* p, const PSDLayerRecord& rec) {
  p = PutBE(p, rec.top);
  p = PutBE(p, rec.left);
  p = PutBE(p, rec.bottom);
  p = PutBE(p, rec.right);
  p = PutBE(p, rec.channelCount);
  for (int k = 0; k < std::clamp<int>(rec.channelCount, 0, PSDLayerRecord::kMaxChannels); ++k) {
    p = PutBE(p, rec.channels[k].id);
    p = PutBE(p, rec.channels[k].length);
  }
  p = PutBytes(p, rec.signature, 4);
  p = PutBytes(p, rec.blendMode, 4);
  *p++ = rec.opacity;
  *p++ = rec.clipping;
  *p++ = rec.flags;
  *p++ = rec.filler;
  return PutBE(p, rec.extraDataLength);
}

// The mask fields are written in full, 20 bytes, for any length but 0, so maskDataLength must be 0
// or 20 to match them. blendingRangesLength must be a multiple of 4: a length of 40 writes the
// constant range ten times.
uint8_t* EncodeRecordExtra(uint8_t* p, const PSDLayerRecord& rec) {
  p = PutBE(p, rec.maskDataLength);
  if (rec.maskDataLength != 0) {
    p = PutBE(p, rec.maskTop);
    p = PutBE(p, rec.maskLeft);
    p = PutBE(p, rec.maskBottom);
    p = PutBE(p, rec.maskRight);
    *p++ = rec.maskDefaultColor;
    *p++ = rec.maskFlags;
    p = PutBE(p, rec.maskPadding);
  }
  p = PutBE(p, rec.blendingRangesLength);
  for (int i = 0; i < rec.blendingRangesLength / 4; ++i) p = PutBytes(p, layer::kBlendingRange, 4);

  const size_t nameLength = rec.name[0];
  const size_t nameSize = layer::PaddedNameSize(nameLength);
  p = PutBytes(p, rec.name, nameLength + 1);
  p = PutZeros(p, nameSize - (nameLength + 1));

  // The shared block is copied as it stands, so it has to be patched for this record first.
  PatchAdjLayerInfo(rec.layerNumber, rec.protection);
  return PutBytes(p, sAdjLayerInfo.data(), sAdjLayerInfo.size());
}

// Bytes between the strides are left alone, which lets the channels of a pixel be filled by
// separate calls.
void Scatter(uint8_t* out, const uint8_t* in, size_t count, size_t stride) {
  switch (stride) {
    case 1:
      if (count) std::memcpy(out, in, count);
      break;
    case 4:
      for (size_t i = 0; i < count; ++i) out[i * 4] = in[i];
      break;
    default:
      for (size_t i = 0; i < count; ++i) out[i * stride] = in[i];
  }
}

// With kStream the reader ends just after this channel, where the next begins; with kBlock the
// data must give exactly the samples wanted. A failed packed decode may already have written part
// of out.
bool DecodeSamples(Reader& r, bool packed, uint8_t* out, size_t stride, size_t samples,
                   ChannelEnd end) {
  const bool block = end == ChannelEnd::kBlock;
  if (!packed) {
    if (block && r.left() != samples) return false;
    const uint8_t* in = r.Take(samples);
    if (!in) return false;
    Scatter(out, in, samples, stride);
    return true;
  }
  const PackBitsResult d =
      PackBitsDecode(r.pos(), r.left(), out, stride, samples,
                     block ? PackBitsEnd::kUseAllInput : PackBitsEnd::kFillOutput);
  // A block that ends early would leave samples unset.
  if (!d.ok || (block && d.produced != samples)) return false;
  // The decoder worked on the raw position, so the reader has to be moved past the input it used.
  r.Skip(d.consumed);
  return true;
}

// Stricter than the bitmap loaders: a code other than raw or PackBits is refused. The row counts
// are skipped unread, as the runs are decoded across all rows in one go.
bool DecodeChannelBlock(const uint8_t* block, size_t length, size_t rows, uint8_t* out,
                        size_t stride, size_t samples) {
  Reader r(block, length);
  const uint16_t code = r.BE<uint16_t>();
  if (!r.ok() || (code != kRaw && code != kPackBits)) return false;
  if (code == kPackBits && !r.Skip(uint64_t{rows} * kRowCountSize)) return false;
  return DecodeSamples(r, code == kPackBits, out, stride, samples, ChannelEnd::kBlock);
}

// Values are compared as signed machine-order words, and one equal to the threshold gives 0. With
// threshold 0, a word of all one bits is -1 and gives 255, while 0 gives 0.
void Threshold(uint8_t* out, size_t outStep, const uint8_t* values, size_t valueStep,
               int64_t count, int32_t threshold) {
  for (int64_t i = 0; i < count; ++i) {
    int32_t value;
    std::memcpy(&value, values + i * valueStep, 4);
    out[i * outStep] = value < threshold ? 255 : 0;
  }
}

}  // namespace qobj::psd
