// One channel of a PSD file read as an 8-bit alpha bitmap: from an open
// file positioned at the merged image data, or from a channel block in
// memory.
#include <algorithm>
#include <cstring>
#include <limits>

#include "platform/Files.h"
#include "platform/Memory_internal.h"
#include "toolkit/bitmap/BitMap.h"
#include "toolkit/bitmap/PSDFile.h"
#include "toolkit/bitmap/PSDPlanes_internal.h"
#include "toolkit/bitmap/PSD_internal.h"

using namespace qobj::psd;
using qobj::platform::TrackedBlock;

// Extracts one channel of planar image data into an 8-bit bitmap. A raw plane is read straight
// from the file into the bitmap. A PackBits channel is first rebuilt in memory as a block of its
// own (compression code, row counts, packed rows), which ABitMap::ReadAlphaFromBuffer then
// allocates for and decodes. The file has to stand at the compression code, and the old image is
// freed once that code is read, so later failures lose it. The loader answers 1 or 0, the buffer
// reader 0 or -1.
int PSDFileSkipCompChannelsAndGetAlpha(void* file, int rows, int columns, int channelCount,
                                       int alphaIndex, ABitMap& bitmap) {
  if (!file) return 0;
  uint8_t codeBytes[kCompressionCodeSize];
  if (Sys_FileRead(file, codeBytes, kCompressionCodeSize) != kCompressionCodeSize) return 0;
  const uint16_t code = GetBE<uint16_t>(codeBytes);
  bitmap.Free();

  const int64_t plane = int64_t{rows} * columns;
  if (rows <= 0 || columns <= 0 || channelCount <= 0 || alphaIndex < 0 ||
      alphaIndex >= channelCount || plane > TrackedBlock::kMaxSize) {
    return 0;
  }
  const int64_t left = FileBytesLeft(file);

  if (code == kRaw) {
    // Raw planes follow one another: at 100 columns, 50 rows and index 3, 15000 bytes are skipped
    // and 20000 must remain.
    const int64_t skip = plane * alphaIndex;
    if (skip + plane > left) return 0;
    Sys_FileSeek(file, static_cast<int32_t>(skip), true);
    if (!bitmap.Allocate(columns, rows, 8)) return 0;
    if (Sys_FileRead(file, bitmap.pixels, static_cast<int32_t>(plane)) != plane) {
      // A short read drops the bitmap, so a partly filled image is never left behind.
      bitmap.FreeAndClear();
      return 0;
    }
    return 1;
  }
  if (code != kPackBits) return 0;

  const int64_t tableBytes = int64_t{channelCount} * rows * static_cast<int64_t>(kRowCountSize);
  if (tableBytes > left) return 0;
  const int64_t rowBytes = int64_t{rows} * static_cast<int64_t>(kRowCountSize);
  TrackedBlock counts(rowBytes, "AlphaRowCounts");
  TrackedBlock alphaCounts(rowBytes, "AlphaRowCounts");
  if (!counts || !alphaCounts) return 0;

  int64_t skip = 0, length = 0;
  // The row counts of all channels precede the packed data, so the loop reads past the wanted
  // channel too; the file then stands at the first packed row. Channel sums of 100, 120 and 90
  // with index 2 give skip 220 and length 90.
  for (int i = 0; i < channelCount; ++i) {
    if (Sys_FileRead(file, counts.data(), static_cast<int32_t>(rowBytes)) != rowBytes) return 0;
    int64_t sum = 0;
    for (int y = 0; y < rows; ++y) {
      const uint16_t n = GetBE<uint16_t>(counts.data() + y * kRowCountSize);
      // A row of at least one pixel cannot pack to zero bytes.
      if (n == 0) return 0;
      sum += n;
    }
    if (i < alphaIndex) skip += sum;
    if (i == alphaIndex) {
      length = sum;
      std::memcpy(alphaCounts.data(), counts.data(), static_cast<size_t>(rowBytes));
    }
  }
  // The remaining size was taken before the count table was read, hence the subtraction.
  if (length <= 0 || skip + length > left - tableBytes) return 0;
  Sys_FileSeek(file, static_cast<int32_t>(skip), true);

  const int64_t blockSize = static_cast<int64_t>(kCompressionCodeSize) + rowBytes + length;
  TrackedBlock block(blockSize, "AlphaChannelLoad");
  if (!block) return 0;
  PutBE(block.data(), kPackBits);
  uint8_t* const rowTable = block.data() + kCompressionCodeSize;
  std::memcpy(rowTable, alphaCounts.data(), static_cast<size_t>(rowBytes));
  if (Sys_FileRead(file, rowTable + rowBytes, static_cast<int32_t>(length)) != length) return 0;
  return bitmap.ReadAlphaFromBuffer(AsChars(block.data()), static_cast<int>(blockSize), columns,
                                    rows, 8, 0, 0, rows, columns) == 0
             ? 1
             : 0;
}

int ABitMap::ReadAlphaFromBuffer(char* data, int length, int fullWidth_, int fullHeight_,
                                 int bitsPerPixel_, int top, int left, int bottom, int right) {
  // Widened first, so that extreme edges cannot overflow the subtraction.
  const int64_t width = int64_t{right} - left, height = int64_t{bottom} - top;
  const int pixelSize = bitsPerPixel_ >> 3;
  const bool empty = width <= 0 || height <= 0;
  // Rectangles whose edges or buffer a 32-bit bitmap cannot describe.
  if (width > std::numeric_limits<int32_t>::max() || height > std::numeric_limits<int32_t>::max() ||
      width < std::numeric_limits<int32_t>::min() || height < std::numeric_limits<int32_t>::min() ||
      (!empty && (pixelSize <= 0 || width * height * pixelSize > TrackedBlock::kMaxSize))) {
    // Refused before allocation, so the bitmap keeps its previous contents; failures through the
    // lambda below clear it.
    return -1;
  }
  AllocateCropped(fullWidth_, fullHeight_, top, left, bottom, right, bitsPerPixel_);
  // Having no pixels is accepted only when neither dimension is positive.
  if (!pixels && (top < bottom || left < right)) return -1;
  auto fail = [this] {
    FreeAndClear();
    return -1;
  };
  if (!data || length < static_cast<int>(kCompressionCodeSize)) return fail();
  const size_t bytes = pixels ? static_cast<size_t>(width * height * pixelSize) : 0;
  // A negative height would become a huge row count as size_t.
  const size_t rows = static_cast<size_t>(std::max(bufHeight, 0));
  return DecodeChannelBlock(AsBytes(data), static_cast<size_t>(length), rows, PixelData(*this), 1,
                            bytes)
             ? 0
             : fail();
}
