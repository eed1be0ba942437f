// Plane buffers: a bitmap's channels written out one byte per pixel, as
// PSD channel data stores them, one decoded channel read back, and the two
// whole-file helpers of the savers and loaders.
//
// The writers step the bitmap's own pixel size. Those that take a byte of
// a colour pixel need at least 4 bytes a pixel: with 3, blue would be byte
// 3 of a pixel that has none. Full-size writers also need the stored
// rectangle inside the full image, or they would write more or fewer than
// fullWidth x fullHeight bytes.
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "platform/FileReplacement_internal.h"
#include "platform/Files.h"
#include "platform/Files_internal.h"
#include "platform/Memory.h"
#include "toolkit/bitmap/BitMap.h"
#include "toolkit/bitmap/PSDPlanes_internal.h"
#include "toolkit/bitmap/PSD_internal.h"

using namespace qobj::psd;

uint8_t* qobj::psd::WritePlane(const ABitMap& b, uint8_t* p, int offset, bool full,
                               uint8_t outside, int rowPadding) {
  const int step = PixelSize(b);
  const uint8_t* src = PixelData(b) + offset;
  if (full) {
    for (int y = 0; y < b.topCrop; ++y) p = Fill(p, outside, b.fullWidth) + rowPadding;
  }
  for (int y = 0; y < b.bufHeight; ++y) {
    if (full) p = Fill(p, outside, b.leftCrop);
    const uint8_t* row = src + int64_t{y} * b.bufWidth * step;
    // Four-byte pixels are the common case; a constant stride lets the
    // compiler widen the copy.
    p = step == 4 ? Gather(p, row, b.bufWidth, 4) : Gather(p, row, b.bufWidth, step);
    if (full) p = Fill(p, outside, b.rightCrop);
    p += rowPadding;
  }
  if (full) {
    for (int y = 0; y < b.bottomCrop; ++y) p = Fill(p, outside, b.fullWidth) + rowPadding;
  }
  return p;
}

char* ABitMap::WriteOneRGBAOffsetToBuffer(char* buffer, int, int channel, int rowPadding) {
  if (!buffer || PixelSize(*this) < 4 || channel < 0 || channel > 3 || rowPadding < 0 ||
      !HasFullGeometry(*this)) {
    return buffer;
  }
  return AsChars(WritePlane(*this, AsBytes(buffer), kChannelByte[channel], true, 0, rowPadding));
}

char* ABitMap::WriteRGBToBuffer(char* buffer, int, bool withAlpha, bool oneCode) {
  if (!buffer || PixelSize(*this) < 4 || !HasPixels(*this)) return buffer;
  uint8_t* p = AsBytes(buffer);
  const int64_t count = StoredPixels(*this);
  for (int k = 0; k < (withAlpha ? 4 : 3); ++k) {
    if (!oneCode || k == 0) p = PutCode(p);
    p = Gather(p, PixelData(*this) + kChannelByte[k], count, PixelSize(*this));
  }
  return AsChars(p);
}

char* ABitMap::Write8ToBuffer(char* buffer, uint8_t outsideValue, bool fullSize, bool withCode) {
  if (!buffer || PixelSize(*this) != 1 || !HasPixels(*this) ||
      (fullSize && !HasFullGeometry(*this))) {
    return buffer;
  }
  uint8_t* p = AsBytes(buffer);
  if (withCode) p = PutCode(p);
  return AsChars(WritePlane(*this, p, 0, fullSize, outsideValue, 0));
}

char* ABitMap::WriteAlphaToBuffer(char* buffer, int32_t threshold, uint8_t outsideValue,
                                  int depth, bool fullSize) {
  if (!buffer || PixelSize(*this) < 4) return buffer;
  if (depth == 8 && (!HasPixels(*this) || (fullSize && !HasFullGeometry(*this)))) return buffer;
  uint8_t* p = PutCode(AsBytes(buffer));
  if (depth != 8) return AsChars(p);
  const int step = PixelSize(*this);
  const uint8_t* src = PixelData(*this);
  if (fullSize) p = Fill(p, outsideValue, int64_t{topCrop} * fullWidth);
  for (int y = 0; y < bufHeight; ++y) {
    if (fullSize) p = Fill(p, outsideValue, leftCrop);
    Threshold(p, 1, src + int64_t{y} * bufWidth * step, static_cast<size_t>(step), bufWidth,
              threshold);
    p += bufWidth > 0 ? bufWidth : 0;
    if (fullSize) p = Fill(p, outsideValue, rightCrop);
  }
  if (fullSize) p = Fill(p, outsideValue, int64_t{bottomCrop} * fullWidth);
  return AsChars(p);
}

int ABitMap::WriteAlphaToMaterial(ABitMap& mask, int32_t threshold) {
  if (PixelSize(*this) < 4 || PixelSize(mask) < 4) return 0;
  if (mask.fullWidth != fullWidth || mask.fullHeight != fullHeight ||
      mask.leftCrop != leftCrop || mask.rightCrop != rightCrop || mask.topCrop != topCrop ||
      mask.bottomCrop != bottomCrop || mask.bufWidth != bufWidth || mask.bufHeight != bufHeight ||
      !HasPixels(*this) || !HasPixels(mask)) {
    return 0;
  }
  const int64_t count = StoredPixels(*this);
  const int step = PixelSize(*this), maskStep = PixelSize(mask);
  uint8_t* out = PixelData(*this);
  const uint8_t* in = PixelData(mask);
  Threshold(out, static_cast<size_t>(step), in, static_cast<size_t>(maskStep), count, threshold);
  return 1;
}

int ABitMap::ReadRGBAChannelFromBuffer(char* block, int length, int channel) {
  if (!block || length < static_cast<int>(kCompressionCodeSize) || channel < 0 || channel > 3) {
    return -1;
  }
  const int step = PixelSize(*this);
  const int target = kChannelByte[channel];
  if (target >= step || !HasPixels(*this)) return -1;
  if (length == static_cast<int>(kCompressionCodeSize)) return 0;

  const int64_t count = StoredPixels(*this);
  // An empty bitmap has no buffer to step into.
  uint8_t* out = count > 0 ? PixelData(*this) + target : nullptr;
  const size_t rows = static_cast<size_t>(bufHeight > 0 ? bufHeight : 0);
  return DecodeChannelBlock(AsBytes(block), static_cast<size_t>(length), rows, out,
                            static_cast<size_t>(step), static_cast<size_t>(count))
             ? 0
             : -1;
}

// The bytes replace the target only once all of them are written (see
// FileReplacement): a full disk or a failed write leaves the old file as it
// was. Only a regular file is replaced; a link is followed.
int SaveToFile(const char* path, void* data, int size) {
  if (!path || !*path || size < 0 || (!data && size > 0)) return -1;
  gIncompleteSaveCount = 0;
  qobj::platform::FileReplacement file;
  if (!file.Open(qobj::platform::RemovePathPrefix(path), qobj::platform::FileReplacement::NonRegular::kRefuse))
    return -1;
  const bool complete = file.Write(data, size_t(size));
  if (!complete) gIncompleteSaveCount = 1;
  return file.Commit(complete) ? 0 : -1;
}

// A file longer than a size can say is refused rather than cut short.
char* LoadFromFile(const char* path, int* size) {
  if (size) *size = 0;
  if (!path) return nullptr;
  void* file = Sys_FileOpen(path, false);
  if (!file) return nullptr;
  const int32_t length = Sys_FileGetSize(file);
  char past = 0;
  const bool tooLong = length == std::numeric_limits<int32_t>::max() &&
                       (Sys_FileSeek(file, length, false) != length || Sys_FileRead(file, &past, 1) != 0 ||
                        Sys_FileSeek(file, 0, false) != 0);
  char* buffer = length > 0 && !tooLong ? static_cast<char*>(MY_MEM_MALLOC(length, "LoadFromFile")) : nullptr;
  const bool complete = buffer && Sys_FileRead(file, buffer, length) == length;
  Sys_FileClose(file, false);
  if (!complete) {
    MY_MEM_FREE(buffer);
    return nullptr;
  }
  if (size) *size = length;
  return buffer;
}
