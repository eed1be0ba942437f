// Bitmap-level PSD files: the flat savers, the layered saver with its fixed
// templates, and the loaders of the merged image and of the first layer.
// Each saver composes the whole file in one buffer sized in advance and
// writes it with one call. The loaders check every length, count and run
// against the bytes that are there; a failed load leaves the bitmap as it
// was.
#include <algorithm>
#include <cstring>
#include <limits>

#include "platform/Memory.h"
#include "toolkit/bitmap/BitMap.h"
#include "toolkit/bitmap/PSDFile.h"
#include "toolkit/bitmap/PSDPlanes_internal.h"
#include "toolkit/bitmap/PSD_internal.h"

using namespace qobj::psd;

namespace {

constexpr int64_t kMaxFileSize = std::numeric_limits<int32_t>::max();
// PSD files hold at most 56 channels.
constexpr int kMaxPlanes = 56;

// Header, colour mode data length, image resources length, layer and mask
// information length, merged image compression code.
constexpr size_t kFlatHead =
    header::kSize + kSectionLengthSize + kSectionLengthSize + kCompressionCodeSize;
static_assert(kFlatHead == 40);

// Frees what it holds on every path out.
struct FileImage {
  explicit FileImage(int64_t size, const char* tag)
      : p(size > 0 && size <= kMaxFileSize
              ? static_cast<uint8_t*>(MY_MEM_MALLOC(static_cast<int32_t>(size), tag))
              : nullptr) {}
  ~FileImage() { MY_MEM_FREE(p); }
  FileImage(const FileImage&) = delete;
  FileImage& operator=(const FileImage&) = delete;
  uint8_t* p;
};

uint8_t* PutFileHeader(uint8_t* p, int channels, int rows, int columns, int depth, uint16_t mode) {
  std::memcpy(_psdHeaderTamplate.signature, kFileSignature, 4);
  _psdHeaderTamplate.version = kFileVersion;
  PSDHeader h;
  PSDHeaderInit(&h, columns, rows, depth, static_cast<int16_t>(channels),
                static_cast<PSDFileMode>(mode));
  std::memcpy(h.signature, _psdHeaderTamplate.signature, 4);
  h.version = _psdHeaderTamplate.version;
  return AsBytes(PSDBufferWriteHeader(AsChars(p), &h));
}

// W x H pixels of 32 bits from the start of the buffer, no crops.
bool IsWholeImage32(const ABitMap* b, int width, int height) {
  return b && b->bitsPerPixel == 32 && b->pixels && b->bufWidth == width &&
         b->bufHeight == height;
}

// A channel of a 32-bit image: the compression code 0 and byte `offset`
// of every pixel.
uint8_t* PutChannel(uint8_t* p, const ABitMap& b, int offset, int64_t count) {
  p = PutBE(p, kRaw);
  const uint8_t* src = PixelData(b) + offset;
  for (int64_t i = 0; i < count; ++i) p[i] = src[i * 4];
  return p + count;
}

// The loaded header: rows and columns of at most what a 32-bit bitmap can
// hold, and the first K channels to fill.
struct Composite {
  int channels = 0;
  int rows = 0;
  int columns = 0;
  int wanted = 0;
};

void CopyHeaderToTemplate(const uint8_t* h) {
  std::memcpy(_psdHeaderTamplate.signature, h + header::kSignature, 4);
  _psdHeaderTamplate.version = GetBE<uint16_t>(h + header::kVersion);
  _psdHeaderTamplate.channels = GetBE<uint16_t>(h + header::kChannels);
  _psdHeaderTamplate.rows = GetBE<uint32_t>(h + header::kRows);
  _psdHeaderTamplate.columns = GetBE<uint32_t>(h + header::kColumns);
  _psdHeaderTamplate.depth = GetBE<uint16_t>(h + header::kDepth);
  _psdHeaderTamplate.mode = GetBE<uint16_t>(h + header::kMode);
}

bool ReadComposite(Reader& r, bool withAlpha, bool& templateInited, Composite& c) {
  const uint8_t* h = r.Take(header::kColorModeLength);
  if (!h) return false;
  if (!templateInited) {
    CopyHeaderToTemplate(h);
    templateInited = true;
  }
  c.channels = GetBE<uint16_t>(h + header::kChannels);
  const uint32_t rows = GetBE<uint32_t>(h + header::kRows);
  const uint32_t columns = GetBE<uint32_t>(h + header::kColumns);
  c.wanted = std::min(c.channels, withAlpha ? 4 : 3);
  if (c.wanted <= 0 || rows == 0 || columns == 0 ||
      uint64_t{rows} * columns * 4 > static_cast<uint64_t>(kMaxFileSize)) {
    return false;
  }
  c.rows = static_cast<int>(rows);
  c.columns = static_cast<int>(columns);
  return true;
}

bool SkipSection(Reader& r) {
  const uint32_t length = r.BE<uint32_t>();
  return r.ok() && r.Skip(length);
}

// Fills channel k of `c.wanted` into byte kChannelByte[k] of every pixel;
// `rowCounts` is the size of the row count table before each compressed
// channel (0 for the merged image, whose one table comes first).
bool DecodeChannels(Reader& r, const Composite& c, uint8_t* pixels, bool perChannelCodes,
                    uint16_t mergedCode) {
  const size_t samples = static_cast<size_t>(c.rows) * static_cast<size_t>(c.columns);
  if (!perChannelCodes && mergedCode == kRaw && c.wanted == 4) {
    // All four planes follow one another: interleave them in one pass.
    const uint8_t* in = r.Take(4 * uint64_t{samples});
    if (!in) return false;
    const uint8_t *red = in, *green = in + samples, *blue = in + 2 * samples, *alpha = in + 3 * samples;
    for (size_t i = 0; i < samples; ++i) {
      uint8_t* p = pixels + 4 * i;
      p[0] = alpha[i], p[1] = red[i], p[2] = green[i], p[3] = blue[i];
    }
    return true;
  }
  for (int k = 0; k < c.wanted; ++k) {
    uint16_t code = mergedCode;
    if (perChannelCodes) {
      code = r.BE<uint16_t>();
      if (code != kRaw && !r.Skip(uint64_t{static_cast<uint32_t>(c.rows)} * kRowCountSize)) {
        return false;
      }
    }
    if (!r.ok()) return false;
    uint8_t* out = pixels + kChannelByte[k];
    if (code == kRaw) {
      const uint8_t* in = r.Take(samples);
      if (!in) return false;
      for (size_t i = 0; i < samples; ++i) out[i * 4] = in[i];
    } else {
      const PackBitsResult d =
          PackBitsDecode(r.pos(), r.left(), out, 4, samples, PackBitsEnd::kFillOutput);
      if (!d.ok) return false;
      r.Skip(d.consumed);
    }
  }
  return true;
}

// The smallest data that can hold `channels` channels of `samples` each.
bool CanHold(const Reader& r, uint16_t code, int channels, size_t samples) {
  const uint64_t per = code == kRaw ? samples : PackBitsMinInput(samples);
  return uint64_t{static_cast<uint32_t>(channels)} * per <= r.left();
}

// Decoded pixels, given to the bitmap only once the whole load succeeded.
struct NewPixels {
  NewPixels() { b.Reset(); }
  ~NewPixels() { b.Free(); }
  NewPixels(const NewPixels&) = delete;
  NewPixels& operator=(const NewPixels&) = delete;

  // Bytes that no channel will write are set to 0.
  uint8_t* Allocate(const Composite& c) {
    if (!b.Allocate(c.columns, c.rows, 32)) return nullptr;
    if (c.wanted < 4) b.ClearBuffer();
    return PixelData(b);
  }
  // As the bitmap's own Free and Allocate would leave it; crops and the
  // default value are not touched.
  void MoveTo(ABitMap& to) {
    to.Free();
    to.fullWidth = b.fullWidth;
    to.fullHeight = b.fullHeight;
    to.bufWidth = b.bufWidth;
    to.bufHeight = b.bufHeight;
    to.bitsPerPixel = b.bitsPerPixel;
    to.pixels = b.pixels;
    b.pixels = nullptr;
  }
  ABitMap b;
};

struct LoadedFile {
  ~LoadedFile() { MY_MEM_FREE(data); }
  char* data = nullptr;
  int size = 0;
};

bool sLoadPSDTemplateInited = false;
bool sLoadPSDLayerTemplateInited = false;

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
  if (eight) {
    // The default value has four bytes; those of wider pixels are 0.
    const uint8_t outside =
        byteOffset < 4 ? static_cast<uint8_t>(defaultValue >> (8 * byteOffset)) : 0;
    uint8_t* p = AsBytes(destination);
    const uint8_t* src = PixelData(*this) + byteOffset;
    p = static_cast<uint8_t*>(std::memset(p, outside, size_t(int64_t{topCrop} * fullWidth))) +
        int64_t{topCrop} * fullWidth;
    for (int y = 0; y < bufHeight; ++y) {
      std::memset(p, outside, size_t(leftCrop));
      p += leftCrop;
      const uint8_t* row = src + int64_t{y} * bufWidth * step;
      for (int x = 0; x < bufWidth; ++x) p[x] = row[int64_t{x} * step];
      p += bufWidth;
      std::memset(p, outside, size_t(rightCrop));
      p += rightCrop;
    }
    std::memset(p, outside, size_t(int64_t{bottomCrop} * fullWidth));
    return AsChars(p + int64_t{bottomCrop} * fullWidth);
  }
  // 16-bit samples: the two bytes as a machine-order word, stored
  // big-endian as PSD wants them.
  uint8_t* p = AsBytes(destination);
  const uint8_t* src = PixelData(*this) + byteOffset;
  const int64_t count = StoredPixels(*this);
  for (int64_t i = 0; i < count; ++i) {
    uint16_t word;
    std::memcpy(&word, src + i * step, 2);
    p = PutBE(p, word);
  }
  return AsChars(p);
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

  FileImage file(fileSize, "SaveBMapPlanes");
  if (!file.p) return -1;
  const uint16_t mode = planeCount == 3 || planeCount == 4 ? PSDModeRGB
                        : depth == 16                      ? PSDModeGrayscale
                                                           : PSDModeMultichannel;
  uint8_t* p = PutFileHeader(file.p, planeCount, fullHeight, fullWidth, depth, mode);
  p = PutBE(p, uint32_t{0});  // image resources
  p = PutBE(p, uint32_t{0});  // layer and mask information
  p = PutBE(p, kRaw);
  char* out = AsChars(p);
  for (int k = 0; k < planeCount; ++k) {
    out = bitmaps[k]->SaveBMap_WritePlaneToBuffer(out, depth, nullptr, byteOffsets[k], false);
  }
  return SaveToFile(path, file.p, static_cast<int>(fileSize));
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

  FileImage file(F, "SaveMultiLayers");
  if (!file.p) return -1;
  uint8_t* p = PutFileHeader(file.p, 3, H, W, 8, PSDModeRGB);
  p = PutBE(p, static_cast<uint32_t>(R));
  if (R) p = PutBytes(p, resourceData.data(), resourceData.size());
  p = PutBE(p, static_cast<uint32_t>(L + 4));
  p = PutBE(p, static_cast<uint32_t>(L));
  p = PutBE(p, static_cast<int16_t>(layerCount));

  for (int i = 0; i < layerCount; ++i) {
    const bool background = i == 0;
    p = PutBE(p, int32_t{0});
    p = PutBE(p, int32_t{0});
    p = PutBE(p, int32_t{H});
    p = PutBE(p, int32_t{W});
    p = PutBE(p, static_cast<int16_t>(background ? 3 : 4));
    if (!background) p = PutBE(p, int16_t{-1}), p = PutBE(p, static_cast<uint32_t>(channelBytes));
    for (int16_t id = 0; id < 3; ++id) {
      p = PutBE(p, id);
      p = PutBE(p, static_cast<uint32_t>(channelBytes));
    }
    p = PutBytes(p, kBlockSignature, 4);
    p = PutBytes(p, background || mask ? "norm" : "hLit", 4);
    *p++ = 255;                       // opacity
    *p++ = 0;                         // clipping
    *p++ = background ? 41 : 0;       // flags
    *p++ = 0;                         // filler
    const uint8_t* extra = background ? layer0extraData.data()
                        : mask     ? layer2extraData.data()
                                   : layer1extraData.data();
    const size_t extraSize = background ? layer0extraDataLenght : otherExtra;
    p = PutBE(p, static_cast<uint32_t>(extraSize));
    p = PutBytes(p, extra, extraSize);
  }

  for (int i = 0; i < layerCount; ++i) {
    const ABitMap& layer = *layers[i];
    if (i > 0) {
      p = PutBE(p, kRaw);
      if (mask) {
        const uint8_t* m = PixelData(*mask);
        for (int64_t j = 0; j < P; ++j) {
          int32_t value;
          std::memcpy(&value, m + j * 4, 4);
          p[j] = value < threshold ? 255 : 0;
        }
      } else {
        std::memset(p, 255, static_cast<size_t>(P));
      }
      p += P;
    }
    for (int k = 0; k < 3; ++k) p = PutChannel(p, layer, kChannelByte[k], P);
  }

  p = PutBE(p, kRaw);
  for (int k = 0; k < 3; ++k) {
    const uint8_t* src = PixelData(*mergedImage) + kChannelByte[k];
    for (int64_t j = 0; j < P; ++j) p[j] = src[j * 4];
    p += P;
  }
  return SaveToFile(path, file.p, static_cast<int>(F));
}

namespace {

// The merged image: header, three skipped sections, the compression code,
// the row count table when compressed, then the channels one after another.
bool DecodeMerged(ABitMap& bitmap, const uint8_t* data, size_t size, bool withAlpha) {
  Reader r(data, size);
  Composite c;
  if (!ReadComposite(r, withAlpha, sLoadPSDTemplateInited, c)) return false;
  for (int i = 0; i < 3; ++i) {
    if (!SkipSection(r)) return false;
  }
  const uint16_t code = r.BE<uint16_t>();
  if (code != kRaw &&
      !r.Skip(uint64_t{static_cast<uint32_t>(c.channels)} * c.rows * kRowCountSize)) {
    return false;
  }
  const size_t samples = static_cast<size_t>(c.rows) * static_cast<size_t>(c.columns);
  if (!r.ok() || !CanHold(r, code, c.wanted, samples)) return false;
  NewPixels image;
  uint8_t* pixels = image.Allocate(c);
  if (!pixels || !DecodeChannels(r, c, pixels, false, code)) return false;
  image.MoveTo(bitmap);
  return true;
}

}  // namespace

int ABitMap::LoadPSD(const char* path, bool withAlpha, char* buffer, int bufferSize) {
  if (buffer) {
    if (bufferSize <= 0) return -1;
    return DecodeMerged(*this, AsBytes(buffer), static_cast<size_t>(bufferSize), withAlpha) ? 0
                                                                                              : -1;
  }
  LoadedFile file;
  file.data = LoadFromFile(path, &file.size);
  if (!file.data) return -1;
  return DecodeMerged(*this, AsBytes(file.data), static_cast<size_t>(file.size), withAlpha) ? 0
                                                                                              : -1;
}

namespace qobj::psd {

bool LoadMergedImage(ABitMap& bitmap, const uint8_t* data, size_t size, bool withAlpha) {
  return DecodeMerged(bitmap, data, size, withAlpha);
}

bool LoadFirstLayer(ABitMap& bitmap, const uint8_t* data, size_t size, bool withAlpha) {
  Reader r(data, size);
  Composite c;
  if (!ReadComposite(r, withAlpha, sLoadPSDLayerTemplateInited, c)) return false;
  if (!SkipSection(r) || !SkipSection(r)) return false;

  // A file without layers gives its merged image, without alpha.
  const uint32_t sectionLength = r.BE<uint32_t>();
  if (!r.ok()) return false;
  if (sectionLength == 0) return DecodeMerged(bitmap, data, size, false);
  Reader section(r.Take(sectionLength), sectionLength);
  if (!r.ok()) return false;
  const uint32_t infoLength = section.BE<uint32_t>();
  if (!section.ok()) return false;
  if (infoLength == 0) return DecodeMerged(bitmap, data, size, false);
  // Records and channel data lie within the layer info.
  Reader info(section.Take(infoLength), infoLength);
  if (!section.ok()) return false;
  const int16_t signedCount = info.BE<int16_t>();
  if (!info.ok()) return false;
  if (signedCount == 0) return DecodeMerged(bitmap, data, size, false);
  const int count = signedCount < 0 ? -int{signedCount} : signedCount;

  for (int i = 0; i < count; ++i) {
    info.Skip(layer::kChannelCount);
    const int16_t channels = info.BE<int16_t>();
    if (!info.ok() || channels < 0) return false;
    info.Skip(uint64_t{static_cast<uint16_t>(channels)} * layer::kChannelEntrySize +
              layer::kExtraLength);
    const uint32_t extra = info.BE<uint32_t>();
    if (!info.Skip(extra)) return false;
  }

  // The first layer is taken to cover the image with its channels in the
  // order red, green, blue, transparency.
  const size_t samples = static_cast<size_t>(c.rows) * static_cast<size_t>(c.columns);
  if (!CanHold(info, kPackBits, c.wanted, samples)) return false;
  NewPixels image;
  uint8_t* pixels = image.Allocate(c);
  if (!pixels || !DecodeChannels(info, c, pixels, true, kRaw)) return false;
  image.MoveTo(bitmap);
  return true;
}

}  // namespace qobj::psd

int ABitMap::LoadPSDLayer(const char* path, int, bool withAlpha) {
  LoadedFile file;
  file.data = LoadFromFile(path, &file.size);
  if (!file.data) return -1;
  return qobj::psd::LoadFirstLayer(*this, AsBytes(file.data), static_cast<size_t>(file.size),
                                   withAlpha)
             ? 0
             : -1;
}

int ABitMap::ReadAlphaFromBuffer(char* data, int length, int fullWidth_, int fullHeight_,
                                 int bitsPerPixel_, int top, int left, int bottom, int right) {
  const int64_t width = int64_t{right} - left, height = int64_t{bottom} - top;
  const int pixelSize = bitsPerPixel_ >> 3;
  const bool empty = width <= 0 || height <= 0;
  // Rectangles whose edges or buffer a 32-bit bitmap cannot describe.
  if (width > std::numeric_limits<int32_t>::max() || height > std::numeric_limits<int32_t>::max() ||
      width < std::numeric_limits<int32_t>::min() || height < std::numeric_limits<int32_t>::min() ||
      (!empty && (pixelSize <= 0 || width * height * pixelSize > kMaxFileSize))) {
    return -1;
  }
  AllocateCropped(fullWidth_, fullHeight_, top, left, bottom, right, bitsPerPixel_);
  if (!pixels && (top < bottom || left < right)) return -1;
  auto fail = [this] {
    FreeAndClear();
    return -1;
  };
  if (!data || length < static_cast<int>(kCompressionCodeSize)) return fail();
  const uint8_t* in = AsBytes(data);
  const uint16_t code = GetBE<uint16_t>(in);
  in += kCompressionCodeSize;
  const size_t left_ = static_cast<size_t>(length) - kCompressionCodeSize;
  const size_t bytes = pixels ? static_cast<size_t>(width * height * pixelSize) : 0;

  if (code == kPackBits) {
    const size_t rowCounts = static_cast<size_t>(std::max(bufHeight, 0)) * kRowCountSize;
    if (left_ < rowCounts) return fail();
    const PackBitsResult d = PackBitsDecode(in + rowCounts, left_ - rowCounts, PixelData(*this), 1,
                                            bytes, PackBitsEnd::kUseAllInput);
    // A channel that ends early would leave bytes of the new buffer unset.
    return d.ok && d.produced == bytes ? 0 : fail();
  }
  if (code == kRaw) {
    if (left_ != bytes) return fail();
    if (bytes) std::memcpy(pixels, in, bytes);
    return 0;
  }
  return fail();
}
