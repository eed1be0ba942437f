// PSD readers for a caller that walks a file itself: the header, section
// lengths, the alpha channel names and one layer record (PSDAlpha.cpp has
// the channel of the merged image). Nothing in the file is trusted: every
// length is held against the bytes that are really there before it is used.
#include <cstring>

#include "platform/Files.h"
#include "toolkit/bitmap/PSDFile.h"
#include "toolkit/bitmap/PSD_internal.h"

using namespace qobj::psd;

namespace {

bool ReadBE32(void* file, uint32_t& value) {
  uint8_t b[4];
  if (Sys_FileRead(file, b, 4) != 4) return false;
  value = GetBE<uint32_t>(b);
  return true;
}

}  // namespace

int64_t qobj::psd::FileBytesLeft(void* file) {
  const int32_t pos = Sys_FileGetPos(file);
  const int32_t size = Sys_FileGetSize(file);
  if (pos < 0 || size < pos) return 0;
  return int64_t{size} - pos;
}

int PSDFileReadHeader(void* file, PSDHeader* header) {
  if (!file || !header) return 0;
  uint8_t b[header::kSize];
  if (Sys_FileRead(file, b, header::kSize) != static_cast<int32_t>(header::kSize)) return 0;
  PSDHeader h = DecodeHeader(b);
  if (!ValidateHeader(h).psdVersion1) return 0;
  h.colorModeDataLength = GetBE<uint32_t>(b + header::kColorModeLength);
  *header = h;
  // Back to the colour mode data's length field, where the walk goes on.
  Sys_FileSeek(file, -static_cast<int32_t>(kSectionLengthSize), true);
  return 1;
}

int PSDFileReadSectionSize(void* file) {
  if (!file) return -1;
  uint32_t length = 0;
  // A section said to run past the end is refused: a seek there would grow
  // a file opened for writing.
  if (!ReadBE32(file, length) || length > FileBytesLeft(file)) return -1;
  return static_cast<int>(length);
}

int PSDFileSkipSection(void* file) {
  const int length = PSDFileReadSectionSize(file);
  if (length < 0) return 0;
  Sys_FileSeek(file, length, true);
  return 1;
}

int ExtractResourceDataBlockAlphaNames(char* resources, int length, char (*names)[256]) {
  if (!resources || length <= 0) return 0;
  Reader r(AsBytes(resources), static_cast<size_t>(length));
  int count = 0;
  while (r.left() > 0) {
    const ResourceBlock block = DecodeResourceBlock(r);
    if (!r.ok() || !ValidateResourceBlock(block)) return 0;
    if (block.id != resource::kAlphaNamesId) continue;
    Reader d(block.data, block.size);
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
  auto stop = [&](const uint8_t* at) {
    record = rec;
    remaining -= static_cast<int>(at - AsBytes(source));
    return source + (at - AsBytes(source));
  };
  DecodeRecordBounds(r, rec);
  if (!r.ok()) return nullptr;
  if (!ValidateChannelCount(rec)) return stop(r.pos());

  DecodeChannelTable(r, rec);
  const uint8_t* signatureAt = r.pos();
  DecodeRecordSignature(r, rec);
  if (!r.ok()) return nullptr;
  if (!ValidateRecordSignature(rec)) return stop(signatureAt);

  DecodeRecordBlend(r, rec);
  if (!r.ok() || rec.extraDataLength < 0) return nullptr;
  Reader extra(r.Take(static_cast<uint32_t>(rec.extraDataLength)),
               static_cast<size_t>(rec.extraDataLength));
  if (!r.ok()) return nullptr;
  const uint8_t* name = nullptr;
  size_t nameSize = 0;
  if (!DecodeRecordExtra(extra, rec, name, nameSize)) return nullptr;

  if (number) {
    uint32_t n = static_cast<uint32_t>(*number);
    for (size_t i = 0; i < nameSize; ++i) {
      if (name[i] >= '0' && name[i] <= '9') n = n * 10u + (name[i] - '0');
    }
    *number = static_cast<int>(n);
  }
  // The rest of the extra data (additional layer information) is skipped.
  return stop(r.pos());
}
