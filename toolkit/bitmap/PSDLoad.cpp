// The bitmap-level PSD loaders: the merged image (LoadPSD) and the first
// layer's channels (LoadPSDLayer), over a file image in memory. Every
// length, count and run is checked against the bytes that are there; a
// failed load leaves the bitmap as it was.
#include <algorithm>
#include <cstring>

#include "platform/Memory_internal.h"
#include "toolkit/bitmap/BitMap.h"
#include "toolkit/bitmap/PSDFile.h"
#include "toolkit/bitmap/PSDPlanes_internal.h"
#include "toolkit/bitmap/PSD_internal.h"

using namespace qobj::psd;
using qobj::platform::TrackedBlock;

namespace {

// The loaded header: rows and columns of at most what a 32-bit bitmap can
// hold, and the first K channels to fill.
struct Composite {
  int channels = 0;
  int rows = 0;
  int columns = 0;
  int wanted = 0;
  size_t samples() const { return static_cast<size_t>(rows) * static_cast<size_t>(columns); }
};

bool sLoadPSDTemplateInited = false;
bool sLoadPSDLayerTemplateInited = false;

// Each loader keeps the first header it reads, all but its reserved bytes
// and colour mode data length.
void KeepFirstHeader(const PSDHeader& h, bool& kept) {
  if (kept) return;
  PSDHeader first = h;
  std::memcpy(first.reserved, _psdHeaderTamplate.reserved, sizeof first.reserved);
  first.colorModeDataLength = _psdHeaderTamplate.colorModeDataLength;
  _psdHeaderTamplate = first;
  kept = true;
}

// The header, as far as the loaders look at it: depth, mode, signature and
// version are not examined.
bool ReadComposite(Reader& r, bool withAlpha, bool& templateKept, Composite& c) {
  const uint8_t* bytes = r.Take(header::kColorModeLength);
  if (!bytes) return false;
  const PSDHeader h = DecodeHeader(bytes);
  KeepFirstHeader(h, templateKept);
  if (!ValidateHeader(h).imageFits) return false;
  c.channels = h.channels;
  c.rows = static_cast<int>(h.rows);
  c.columns = static_cast<int>(h.columns);
  c.wanted = std::min(c.channels, withAlpha ? 4 : 3);
  return true;
}

// Fills channel k of `c.wanted` into byte kChannelByte[k] of every pixel.
// The merged image has one compression code and one row count table for
// all its channels; each layer channel has its own code and table. Any
// code but raw is taken for PackBits.
bool DecodeChannels(Reader& r, const Composite& c, uint8_t* pixels, bool perChannelCodes,
                    uint16_t mergedCode) {
  const size_t samples = c.samples();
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
    if (!DecodeSamples(r, code != kRaw, out, 4, samples, ChannelEnd::kStream)) return false;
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

// Decodes the channels at the reader into a new image that replaces the
// bitmap's when all of them were there.
bool DecodeInto(ABitMap& bitmap, Reader& r, const Composite& c, bool perChannelCodes,
                uint16_t mergedCode) {
  NewPixels image;
  uint8_t* pixels = image.Allocate(c);
  if (!pixels || !DecodeChannels(r, c, pixels, perChannelCodes, mergedCode)) return false;
  image.MoveTo(bitmap);
  return true;
}

TrackedBlock LoadFile(const char* path) {
  int size = 0;
  char* data = LoadFromFile(path, &size);
  return TrackedBlock::Adopt(data, static_cast<size_t>(size));
}

}  // namespace

namespace qobj::psd {

// Header, three skipped sections, the compression code, the row count
// table when compressed, then the channels one after another.
bool LoadMergedImage(ABitMap& bitmap, const uint8_t* data, size_t size, bool withAlpha) {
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
  if (!r.ok() || !CanHold(r, code, c.wanted, c.samples())) return false;
  return DecodeInto(bitmap, r, c, false, code);
}

bool LoadFirstLayer(ABitMap& bitmap, const uint8_t* data, size_t size, bool withAlpha) {
  Reader r(data, size);
  Composite c;
  if (!ReadComposite(r, withAlpha, sLoadPSDLayerTemplateInited, c)) return false;
  if (!SkipSection(r) || !SkipSection(r)) return false;

  // A file without layers gives its merged image, without alpha.
  const uint32_t sectionLength = r.BE<uint32_t>();
  if (!r.ok()) return false;
  if (sectionLength == 0) return LoadMergedImage(bitmap, data, size, false);
  Reader section(r.Take(sectionLength), sectionLength);
  if (!r.ok()) return false;
  const uint32_t infoLength = section.BE<uint32_t>();
  if (!section.ok()) return false;
  if (infoLength == 0) return LoadMergedImage(bitmap, data, size, false);
  // Records and channel data lie within the layer info.
  Reader info(section.Take(infoLength), infoLength);
  if (!section.ok()) return false;
  const int16_t signedCount = info.BE<int16_t>();
  if (!info.ok()) return false;
  if (signedCount == 0) return LoadMergedImage(bitmap, data, size, false);
  const int count = signedCount < 0 ? -int{signedCount} : signedCount;

  // Only the records' sizes matter here: their contents are not examined.
  for (int i = 0; i < count; ++i) {
    PSDLayerRecord rec{};
    DecodeRecordBounds(info, rec);
    if (!info.ok() || rec.channelCount < 0) return false;
    DecodeChannelTable(info, rec);
    DecodeRecordSignature(info, rec);
    DecodeRecordBlend(info, rec);
    if (!info.Skip(static_cast<uint32_t>(rec.extraDataLength))) return false;
  }

  // The first layer is taken to cover the image with its channels in the
  // order red, green, blue, transparency.
  if (!CanHold(info, kPackBits, c.wanted, c.samples())) return false;
  return DecodeInto(bitmap, info, c, true, kRaw);
}

}  // namespace qobj::psd

int ABitMap::LoadPSD(const char* path, bool withAlpha, char* buffer, int bufferSize) {
  if (buffer) {
    if (bufferSize <= 0) return -1;
    return LoadMergedImage(*this, AsBytes(buffer), static_cast<size_t>(bufferSize), withAlpha) ? 0
                                                                                             : -1;
  }
  const TrackedBlock file = LoadFile(path);
  if (!file) return -1;
  return LoadMergedImage(*this, file.data(), file.size(), withAlpha) ? 0 : -1;
}

int ABitMap::LoadPSDLayer(const char* path, int, bool withAlpha) {
  const TrackedBlock file = LoadFile(path);
  if (!file) return -1;
  return LoadFirstLayer(*this, file.data(), file.size(), withAlpha) ? 0 : -1;
}
