// The bitmap-level PSD savers: flat files from planes (SaveBMapPlanes,
// SavePSD) and the layered file with its fixed templates
// (SavePSDMultiLayered). Each composes the whole file in one buffer sized
// in advance and writes it with one call; the channel data, nearly all of
// the file, is gathered on worker threads, piece by piece.
#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include "platform/Memory_internal.h"
#include "platform/Workers_internal.h"
#include "toolkit/bitmap/BitMap.h"
#include "toolkit/bitmap/PSDFile.h"
#include "toolkit/bitmap/PSDPlanes_internal.h"
#include "toolkit/bitmap/PSD_internal.h"

using namespace qobj::psd;
using qobj::platform::TrackedBlock;

namespace {

constexpr int64_t kMaxFileSize = TrackedBlock::kMaxSize;
// PSD files hold at most 56 channels.
constexpr int kMaxPlanes = 56;

// Header, colour mode data length, image resources length, layer and mask
// information length, merged image compression code.
constexpr size_t kFlatHead =
    header::kSize + kSectionLengthSize + kSectionLengthSize + kCompressionCodeSize;
static_assert(kFlatHead == 40);

// The pieces of channel data handed to the workers, in pixels (or bytes of
// a plane): large enough that handing one out costs nothing beside it,
// small enough that the pixels they read stay in the cache from one
// channel to the next.
constexpr int64_t kPiecePixels = int64_t{1} << 16;
// Beyond this many threads the gather waits on memory, not on the CPUs.
constexpr unsigned kGatherThreads = 8;

// Runs piece(k) for every k below `count` on the workers, all joined when
// it returns; on the calling thread alone when one thread is all there is.
void ForEachPiece(size_t count, const std::function<void(size_t)>& piece) {
  qobj::platform::ParallelFor(count, qobj::platform::WorkerThreads(count, kGatherThreads), piece);
}

// The byte of the default value at byte `offset` of a pixel, for the area
// outside the stored rectangle; that of wider pixels is 0.
uint8_t OutsideByte(const ABitMap& b, int offset) {
  return offset < 4 ? static_cast<uint8_t>(b.defaultValue >> (8 * offset)) : 0;
}

// A plane of SaveBMap_WritePlaneToBuffer in rows: at depth 8, rows of the
// full image framed by the default byte; at 16, stored rows of 16-bit
// samples.
struct PlaneRows {
  const ABitMap* b;
  int depth, offset;
  uint8_t* out;  // where the plane starts

  int64_t rows() const {
    return depth == 8 ? b->fullHeight : StoredPixels(*b) > 0 ? b->bufHeight : 0;
  }
  int64_t rowBytes() const { return depth == 8 ? int64_t{b->fullWidth} : 2 * int64_t{b->bufWidth}; }

  // Writes rows [first, end).
  void write(int64_t first, int64_t end) const {
    const int step = PixelSize(*b);
    uint8_t* p = out + first * rowBytes();
    if (depth == 8) {
      const uint8_t outside = OutsideByte(*b, offset);
      for (int64_t y = first; y < end; ++y) {
        const int64_t stored = y - b->topCrop;
        if (stored < 0 || stored >= b->bufHeight) {
          p = Fill(p, outside, b->fullWidth);
          continue;
        }
        p = Fill(p, outside, b->leftCrop);
        const uint8_t* row = PixelData(*b) + stored * b->bufWidth * step;
        p = step == 4 ? GatherPixelByte(p, row, offset, b->bufWidth)
                      : Gather(p, row + offset, b->bufWidth, step);
        p = Fill(p, outside, b->rightCrop);
      }
      return;
    }
    // The two bytes as a machine-order word, stored big-endian as PSD
    // wants them.
    const uint8_t* src = PixelData(*b) + offset + first * b->bufWidth * step;
    for (int64_t i = 0, n = (end - first) * b->bufWidth; i < n; ++i) {
      uint16_t word;
      std::memcpy(&word, src + i * step, 2);
      p = PutBE(p, word);
    }
  }
};

// The planes written on the workers. Piece k of n is the same stretch of
// rows of every plane, so that planes taken from one bitmap read its
// pixels from memory once and from the cache after.
void WritePlanes(const std::vector<PlaneRows>& planes) {
  int64_t most = 0;
  for (const PlaneRows& plane : planes) most = std::max(most, plane.rows() * plane.rowBytes());
  const auto pieces = static_cast<size_t>(std::max<int64_t>(1, (most + kPiecePixels - 1) / kPiecePixels));
  ForEachPiece(pieces, [&](size_t k) {
    const auto n = static_cast<int64_t>(pieces), j = static_cast<int64_t>(k);
    for (const PlaneRows& plane : planes) {
      const int64_t rows = plane.rows();
      plane.write(rows * j / n, rows * (j + 1) / n);
    }
  });
}

// A P-pixel channel of the layered file: byte `byte` of 32-bit pixels, the
// transparency of a mask against the threshold, or opaque.
struct Channel {
  enum Kind { kGather, kMask, kOpaque } kind;
  const uint8_t* pixels;
  int byte;
  uint8_t* out;
};

// The channels, in groups of one layer's or the merged image's channels
// that end at each of `groupEnds`. A piece is one stretch of pixels of a
// group's channels, which read the same pixels (and the mask) once from
// memory.
void WriteChannels(const std::vector<Channel>& channels, const std::vector<size_t>& groupEnds, int64_t P,
                   int32_t threshold) {
  const auto perGroup = static_cast<size_t>((P + kPiecePixels - 1) / kPiecePixels);
  ForEachPiece(groupEnds.size() * perGroup, [&](size_t k) {
    const size_t group = k / perGroup;
    const int64_t first = static_cast<int64_t>(k % perGroup) * kPiecePixels;
    const int64_t count = std::min(kPiecePixels, P - first);
    for (size_t i = group == 0 ? 0 : groupEnds[group - 1]; i < groupEnds[group]; ++i) {
      const Channel& c = channels[i];
      switch (c.kind) {
        case Channel::kGather:
          GatherPixelByte(c.out + first, c.pixels + first * 4, c.byte, count);
          break;
        case Channel::kMask:
          Threshold(c.out + first, 1, c.pixels + first * 4, 4, count, threshold);
          break;
        case Channel::kOpaque:
          Fill(c.out + first, 255, count);
          break;
      }
    }
  });
}

uint8_t* PutFileHeader(uint8_t* p, int channels, int rows, int columns, int depth, uint16_t mode) {
  std::memcpy(_psdHeaderTamplate.signature, kFileSignature, 4);
  _psdHeaderTamplate.version = kFileVersion;
  PSDHeader h;
  PSDHeaderInit(&h, columns, rows, depth, static_cast<int16_t>(channels),
                static_cast<PSDFileMode>(mode));
  std::memcpy(h.signature, _psdHeaderTamplate.signature, 4);
  h.version = _psdHeaderTamplate.version;
  return EncodeHeader(p, h);
}

// W x H pixels of 32 bits from the start of the buffer, no crops.
bool IsWholeImage32(const ABitMap* b, int width, int height) {
  return b && b->bitsPerPixel == 32 && b->pixels && b->bufWidth == width &&
         b->bufHeight == height;
}

// A layer record of the layered saver: the whole image, channels of
// `channelBytes` each, and the extra data of a template.
PSDLayerRecord SaverRecord(bool background, bool masked, int width, int height,
                           int64_t channelBytes, size_t extraSize) {
  PSDLayerRecord r{};
  r.bottom = height;
  r.right = width;
  const auto length = static_cast<int32_t>(channelBytes);
  if (background) {
    r.channels[r.channelCount++] = {0, length};
    r.channels[r.channelCount++] = {1, length};
    r.channels[r.channelCount++] = {2, length};
  } else {
    r.channels[r.channelCount++] = {-1, length};
    r.channels[r.channelCount++] = {0, length};
    r.channels[r.channelCount++] = {1, length};
    r.channels[r.channelCount++] = {2, length};
  }
  std::memcpy(r.signature, kBlockSignature, 4);
  std::memcpy(r.blendMode, background || masked ? "norm" : "hLit", 4);
  r.opacity = 255;
  r.flags = background ? 41 : 0;
  r.extraDataLength = static_cast<int32_t>(extraSize);
  return r;
}

}  // namespace

char* ABitMap::SaveBMap_WritePlaneToBuffer(char* destination, int depth, uint16_t* rowCounts,
                                           int byteOffset, bool) {
  const int step = PixelSize(*this);
  const bool eight = depth == 8;
  const bool fits = byteOffset >= 0 && byteOffset + (eight ? 0 : 1) < step;
  if (!fits || (eight ? !HasFullGeometry(*this) : !HasPixels(*this))) return destination;
  const int64_t size =
      eight ? int64_t{fullWidth} * fullHeight : StoredPixels(*this) * 2;
  if (!destination) return reinterpret_cast<char*>(static_cast<uintptr_t>(size));

  uint8_t* counts = reinterpret_cast<uint8_t*>(rowCounts);
  if (counts) {
    const uint16_t count = static_cast<uint16_t>(eight ? bufWidth : 2 * bufWidth);
    for (int y = 0; y < bufHeight; ++y) counts = PutBE(counts, count);
  }
  const PlaneRows plane{this, depth == 8 ? 8 : 16, byteOffset, AsBytes(destination)};
  plane.write(0, plane.rows());
  return destination + size;
}

int ABitMap::SaveBMapPlanes(const char* path, int planeCount, int depth, ABitMap** bitmaps,
                            int* byteOffsets) {
  if (!path || planeCount < 1 || planeCount > kMaxPlanes || (depth != 8 && depth != 16) ||
      !bitmaps || !byteOffsets) {
    return -1;
  }
  // Every plane must be one whole plane of this image, or the file's
  // channels would not match its header.
  const int64_t planeSize = int64_t{fullWidth} * fullHeight * (depth / 8);
  if (fullWidth <= 0 || fullHeight <= 0) return -1;
  int64_t fileSize = kFlatHead;
  for (int k = 0; k < planeCount; ++k) {
    if (!bitmaps[k]) return -1;
    const auto size = reinterpret_cast<uintptr_t>(
        bitmaps[k]->SaveBMap_WritePlaneToBuffer(nullptr, depth, nullptr, byteOffsets[k], false));
    if (static_cast<int64_t>(size) != planeSize) return -1;
    fileSize += planeSize;
    if (fileSize > kMaxFileSize) return -1;
  }

  TrackedBlock file(fileSize, "SaveBMapPlanes");
  if (!file) return -1;
  const uint16_t mode = planeCount == 3 || planeCount == 4 ? PSDModeRGB
                        : depth == 16                      ? PSDModeGrayscale
                                                           : PSDModeMultichannel;
  uint8_t* p = PutFileHeader(file.data(), planeCount, fullHeight, fullWidth, depth, mode);
  p = PutBE(p, uint32_t{0});  // image resources
  p = PutBE(p, uint32_t{0});  // layer and mask information
  p = PutCode(p);
  std::vector<PlaneRows> planes;
  planes.reserve(static_cast<size_t>(planeCount));
  for (int k = 0; k < planeCount; ++k, p += planeSize) {
    planes.push_back({bitmaps[k], depth, byteOffsets[k], p});
  }
  WritePlanes(planes);
  return SaveToFile(path, file.data(), static_cast<int>(fileSize));
}

int ABitMap::SavePSD(const char* path, bool withAlpha, int) {
  const int size = PixelSize(*this);
  int offsets[kMaxPlanes];
  int count = 0;
  int depth = 8;
  if (size == 4) {
    offsets[count++] = 1, offsets[count++] = 2, offsets[count++] = 3;
    if (withAlpha) offsets[count++] = 0;
  } else if (size == 2) {
    offsets[count++] = 0;
    depth = 16;
  } else if (size > 0 && size <= kMaxPlanes) {
    for (int k = size - 1; k >= 0; --k) offsets[count++] = k;
  } else {
    return -1;
  }
  ABitMap* planes[kMaxPlanes];
  std::fill(planes, planes + count, this);
  return SaveBMapPlanes(path, count, depth, planes, offsets);
}

int SavePSDMultiLayered(const char* path, ABitMap** layers, int layerCount, ABitMap* mergedImage,
                        ABitMap* mask, int32_t threshold) {
  if (!path || !layers || layerCount < 1 || layerCount > 32767 || !layers[0] ||
      layers[0]->bitsPerPixel != 32) {
    return -1;
  }
  const int W = layers[0]->fullWidth, H = layers[0]->fullHeight;
  if (W <= 0 || H <= 0) return -1;
  // Every image is read as W x H pixels from the start of its buffer.
  for (int i = 0; i < layerCount; ++i) {
    if (!IsWholeImage32(layers[i], W, H)) return -1;
  }
  if (!IsWholeImage32(mergedImage, W, H) || (mask && !IsWholeImage32(mask, W, H))) return -1;

  const int64_t P = int64_t{W} * H;
  const int64_t others = layerCount - 1;
  const int64_t R = mask ? 0 : static_cast<int64_t>(resourceDataLength);
  const int64_t channelBytes = P + static_cast<int64_t>(kCompressionCodeSize);
  const int64_t D = 3 * channelBytes + others * 4 * channelBytes;
  const size_t otherExtra = mask ? layer2extraDataLenght : layer1extraDataLenght;
  const int64_t X = static_cast<int64_t>(layer0extraDataLenght) + others * int64_t(otherExtra);
  // The count, records of 34 + 6 x channels bytes with their extra data, and D.
  const int64_t L = 2 + static_cast<int64_t>(layer::kFixedSize + 3 * layer::kChannelEntrySize) +
                    others * static_cast<int64_t>(layer::kFixedSize + 4 * layer::kChannelEntrySize) +
                    X + D;
  const int64_t F = static_cast<int64_t>(header::kSize + kSectionLengthSize) + R +
                    2 * static_cast<int64_t>(kSectionLengthSize) + L +
                    static_cast<int64_t>(kCompressionCodeSize) + 3 * P;
  if (F > kMaxFileSize) return -1;

  // The block has 1024 bytes beyond the file, which are not written.
  TrackedBlock file(F + 1024, "SaveMultiLayers");
  if (!file) return -1;
  uint8_t* p = PutFileHeader(file.data(), 3, H, W, 8, PSDModeRGB);
  p = PutBE(p, static_cast<uint32_t>(R));
  if (R) p = PutBytes(p, resourceData.data(), resourceData.size());
  p = PutBE(p, static_cast<uint32_t>(L + 4));
  p = PutBE(p, static_cast<uint32_t>(L));
  p = PutBE(p, static_cast<int16_t>(layerCount));

  for (int i = 0; i < layerCount; ++i) {
    const bool background = i == 0;
    const uint8_t* extra = background ? layer0extraData.data()
                        : mask     ? layer2extraData.data()
                                   : layer1extraData.data();
    const size_t extraSize = background ? layer0extraDataLenght : otherExtra;
    p = EncodeRecordHead(p, SaverRecord(background, mask, W, H, channelBytes, extraSize));
    p = PutBytes(p, extra, extraSize);
  }

  // The codes are written here, the channels after them on the workers.
  std::vector<Channel> channels;
  std::vector<size_t> groupEnds;
  channels.reserve(static_cast<size_t>(layerCount) * 4 + 3);
  groupEnds.reserve(static_cast<size_t>(layerCount) + 1);
  for (int i = 0; i < layerCount; ++i) {
    const ABitMap& layer = *layers[i];
    if (i > 0) {
      p = PutCode(p);
      channels.push_back(mask ? Channel{Channel::kMask, PixelData(*mask), 0, p}
                              : Channel{Channel::kOpaque, nullptr, 0, p});
      p += P;
    }
    for (int k = 0; k < 3; ++k) {
      p = PutCode(p);
      channels.push_back({Channel::kGather, PixelData(layer), kChannelByte[k], p});
      p += P;
    }
    groupEnds.push_back(channels.size());
  }
  p = PutCode(p);
  for (int k = 0; k < 3; ++k, p += P) {
    channels.push_back({Channel::kGather, PixelData(*mergedImage), kChannelByte[k], p});
  }
  groupEnds.push_back(channels.size());
  WriteChannels(channels, groupEnds, P, threshold);
  return SaveToFile(path, file.data(), static_cast<int>(F));
}
