// PSD readers for a caller that walks a file itself: the header, section
// lengths, the alpha channel names, one layer record, and one channel of
// the merged image. Nothing in the file is trusted: every length is held
// against the bytes that are really there before it is used.
#include <algorithm>
#include <cstring>
#include <limits>

#include "platform/Files.h"
#include "platform/Memory.h"
#include "toolkit/bitmap/PSDFile.h"
#include "toolkit/bitmap/PSD_internal.h"

using namespace qobj::psd;

namespace {

// Bytes between the position and the end of the file.
int64_t FileBytesLeft(void* file) {
  const int32_t pos = Sys_FileGetPos(file);
  const int32_t size = Sys_FileGetSize(file);
  if (pos < 0 || size < pos) return 0;
  return int64_t{size} - pos;
}

bool ReadBE32(void* file, uint32_t& value) {
  uint8_t b[4];
  if (Sys_FileRead(file, b, 4) != 4) return false;
  value = GetBE<uint32_t>(b);
  return true;
}

// Frees what it holds on every path out.
struct TrackedBuffer {
  explicit TrackedBuffer(int64_t size, const char* tag)
      : p(size >= 0 && size <= std::numeric_limits<int32_t>::max()
              ? static_cast<uint8_t*>(MY_MEM_MALLOC(static_cast<int32_t>(size), tag))
              : nullptr) {}
  ~TrackedBuffer() { MY_MEM_FREE(p); }
  TrackedBuffer(const TrackedBuffer&) = delete;
  TrackedBuffer& operator=(const TrackedBuffer&) = delete;
  uint8_t* p;
};

}  // namespace

int PSDFileReadHeader(void* file, PSDHeader* header) {
  if (!file || !header) return 0;
  uint8_t b[header::kSize];
  if (Sys_FileRead(file, b, header::kSize) != static_cast<int32_t>(header::kSize)) return 0;
  if (std::memcmp(b + header::kSignature, kFileSignature, 4) != 0 ||
      GetBE<uint16_t>(b + header::kVersion) != kFileVersion) {
    return 0;
  }
  std::memcpy(header->signature, b + header::kSignature, 4);
  header->version = GetBE<uint16_t>(b + header::kVersion);
  std::memcpy(header->reserved, b + header::kReserved, 6);
  header->channels = GetBE<uint16_t>(b + header::kChannels);
  header->rows = GetBE<uint32_t>(b + header::kRows);
  header->columns = GetBE<uint32_t>(b + header::kColumns);
  header->depth = GetBE<uint16_t>(b + header::kDepth);
  header->mode = GetBE<uint16_t>(b + header::kMode);
  header->colorModeDataLength = GetBE<uint32_t>(b + header::kColorModeLength);
  // Back to the colour mode data's length field, where the walk goes on.
  Sys_FileSeek(file, -static_cast<int32_t>(kSectionLengthSize), true);
  return 1;
}

int PSDFileSkipSection(void* file) {
  if (!file) return 0;
  uint32_t length = 0;
  if (!ReadBE32(file, length)) return 0;
  // A seek past the end would grow a file opened for writing.
  if (length > FileBytesLeft(file)) return 0;
  Sys_FileSeek(file, static_cast<int32_t>(length), true);
  return 1;
}

int PSDFileReadSectionSize(void* file) {
  if (!file) return -1;
  uint32_t length = 0;
  if (!ReadBE32(file, length) || length > FileBytesLeft(file)) return -1;
  return static_cast<int>(length);
}

int ExtractResourceDataBlockAlphaNames(char* resources, int length, char (*names)[256]) {
  if (!resources || length <= 0) return 0;
  Reader r(AsBytes(resources), static_cast<size_t>(length));
  int count = 0;
  while (r.left() > 0) {
    const uint8_t* signature = r.Take(4);
    if (!signature || std::memcmp(signature, kBlockSignature, 4) != 0) return 0;
    const uint16_t id = r.BE<uint16_t>();
    const uint8_t nameLength = r.U8();
    r.Skip(nameLength + ((nameLength + 1) & 1));
    const uint32_t size = r.BE<uint32_t>();
    const uint8_t* data = r.Take(size);
    if (!r.ok()) return 0;
    // The pad byte may be missing after the last block.
    if ((size & 1) && r.left() > 0) r.Skip(1);
    if (id != resource::kAlphaNamesId) continue;
    Reader d(data, size);
    while (d.left() > 0 && count < resource::kMaxAlphaNames) {
      const uint8_t n = d.U8();
      const uint8_t* chars = d.Take(n);
      if (!d.ok()) return 0;
      if (names) {
        std::memcpy(names[count], chars, n);
        names[count][n] = 0;
      }
      ++count;
    }
  }
  return count;
}

char* PSDLayerRecordParse(char* source, int& remaining, PSDLayerRecord& record, int* number) {
  if (!source || remaining < 0) return nullptr;
  Reader r(AsBytes(source), static_cast<size_t>(remaining));
  PSDLayerRecord rec{};
  rec.top = r.BE<int32_t>();
  rec.left = r.BE<int32_t>();
  rec.bottom = r.BE<int32_t>();
  rec.right = r.BE<int32_t>();
  rec.channelCount = r.BE<int16_t>();
  if (!r.ok()) return nullptr;
  auto stop = [&](const uint8_t* at) {
    record = rec;
    remaining -= static_cast<int>(at - AsBytes(source));
    return source + (at - AsBytes(source));
  };
  if (rec.channelCount < 0 || rec.channelCount > PSDLayerRecord::kMaxChannels) return stop(r.pos());

  for (int k = 0; k < rec.channelCount; ++k) {
    rec.channels[k].id = r.BE<int16_t>();
    rec.channels[k].length = r.BE<int32_t>();
  }
  const uint8_t* signatureAt = r.pos();
  const uint8_t* signature = r.Take(4);
  if (!r.ok()) return nullptr;
  std::memcpy(rec.signature, signature, 4);
  if (std::memcmp(signature, kBlockSignature, 4) != 0) return stop(signatureAt);

  const uint8_t* blend = r.Take(4);
  if (!r.ok()) return nullptr;
  std::memcpy(rec.blendMode, blend, 4);
  rec.opacity = r.U8();
  rec.clipping = r.U8();
  rec.flags = r.U8();
  rec.filler = r.U8();
  rec.extraDataLength = r.BE<int32_t>();
  if (!r.ok() || rec.extraDataLength < 0) return nullptr;
  Reader extra(r.Take(static_cast<uint32_t>(rec.extraDataLength)),
               static_cast<size_t>(rec.extraDataLength));
  if (!r.ok()) return nullptr;

  rec.maskDataLength = extra.BE<int32_t>();
  if (!extra.ok() || rec.maskDataLength < 0) return nullptr;
  Reader mask(extra.Take(static_cast<uint32_t>(rec.maskDataLength)),
              static_cast<size_t>(rec.maskDataLength));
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
  if (!extra.ok() || rec.blendingRangesLength < 0) return nullptr;
  extra.Skip(static_cast<uint32_t>(rec.blendingRangesLength));

  // The name's stored size: length byte and characters, padded to 4.
  const uint8_t* nameAt = extra.Take(0);
  const size_t nameLength = extra.ok() && extra.left() > 0 ? *nameAt : 0;
  const size_t stored = (nameLength + 1 + 3) & ~size_t{3};
  const uint8_t* name = extra.Take(stored);
  if (!extra.ok()) return nullptr;
  static_assert(sizeof rec.name >= ((255 + 1 + 3) & ~size_t{3}));
  std::memcpy(rec.name, name, stored);

  if (number) {
    uint32_t n = static_cast<uint32_t>(*number);
    for (size_t i = 0; i < stored; ++i) {
      if (name[i] >= '0' && name[i] <= '9') n = n * 10u + (name[i] - '0');
    }
    *number = static_cast<int>(n);
  }
  record = rec;
  const size_t consumed = static_cast<size_t>(r.pos() - AsBytes(source));
  remaining -= static_cast<int>(consumed);
  return source + consumed;
}

int PSDFileSkipCompChannelsAndGetAlpha(void* file, int rows, int columns, int channelCount,
                                       int alphaIndex, ABitMap& bitmap) {
  if (!file) return 0;
  uint8_t codeBytes[kCompressionCodeSize];
  if (Sys_FileRead(file, codeBytes, kCompressionCodeSize) != kCompressionCodeSize) return 0;
  const uint16_t code = GetBE<uint16_t>(codeBytes);
  bitmap.Free();

  const int64_t plane = int64_t{rows} * columns;
  if (rows <= 0 || columns <= 0 || channelCount <= 0 || alphaIndex < 0 ||
      alphaIndex >= channelCount || plane > std::numeric_limits<int32_t>::max()) {
    return 0;
  }
  const int64_t left = FileBytesLeft(file);

  if (code == kRaw) {
    const int64_t skip = plane * alphaIndex;
    if (skip + plane > left) return 0;
    Sys_FileSeek(file, static_cast<int32_t>(skip), true);
    if (!bitmap.Allocate(columns, rows, 8)) return 0;
    if (Sys_FileRead(file, bitmap.pixels, static_cast<int32_t>(plane)) != plane) {
      bitmap.FreeAndClear();
      return 0;
    }
    return 1;
  }
  if (code != kPackBits) return 0;

  const int64_t tableBytes = int64_t{channelCount} * rows * static_cast<int64_t>(kRowCountSize);
  if (tableBytes > left) return 0;
  const int64_t rowBytes = int64_t{rows} * static_cast<int64_t>(kRowCountSize);
  TrackedBuffer counts(rowBytes, "AlphaRowCounts");
  TrackedBuffer alphaCounts(rowBytes, "AlphaRowCounts");
  if (!counts.p || !alphaCounts.p) return 0;

  int64_t skip = 0, length = 0;
  for (int i = 0; i < channelCount; ++i) {
    if (Sys_FileRead(file, counts.p, static_cast<int32_t>(rowBytes)) != rowBytes) return 0;
    int64_t sum = 0;
    for (int y = 0; y < rows; ++y) {
      const uint16_t n = GetBE<uint16_t>(counts.p + y * kRowCountSize);
      if (n == 0) return 0;
      sum += n;
    }
    if (i < alphaIndex) skip += sum;
    if (i == alphaIndex) {
      length = sum;
      std::memcpy(alphaCounts.p, counts.p, static_cast<size_t>(rowBytes));
    }
  }
  if (length <= 0 || skip + length > left - tableBytes) return 0;
  Sys_FileSeek(file, static_cast<int32_t>(skip), true);

  const int64_t blockSize = static_cast<int64_t>(kCompressionCodeSize) + rowBytes + length;
  TrackedBuffer block(blockSize, "AlphaChannelLoad");
  if (!block.p) return 0;
  PutBE(block.p, kPackBits);
  std::memcpy(block.p + kCompressionCodeSize, alphaCounts.p, static_cast<size_t>(rowBytes));
  if (Sys_FileRead(file, block.p + kCompressionCodeSize + rowBytes, static_cast<int32_t>(length)) !=
      length) {
    return 0;
  }
  return bitmap.ReadAlphaFromBuffer(AsChars(block.p), static_cast<int>(blockSize), columns, rows, 8,
                                    0, 0, rows, columns) == 0
             ? 1
             : 0;
}
