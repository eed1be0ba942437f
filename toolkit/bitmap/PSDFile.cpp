// PSD section writers: the header, the image resources from the stored
// template, layer records with their additional layer information, and
// the layer and mask information section.
#include "toolkit/bitmap/PSDFile.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/Strings.h"
#include "toolkit/bitmap/PSD_internal.h"

using namespace qobj::psd;

PSDHeader _psdHeaderTamplate = {};

namespace {

constexpr size_t kMaxNameLength = 255;

size_t NameLength(const char* name) { return name ? strnlen(name, kMaxNameLength) : 0; }

// S: each alpha channel name's length byte and characters.
int64_t AlphaNamesSize(char** names, int count) {
  int64_t total = 0;
  for (int i = 0; names && i < count; ++i) total += static_cast<int64_t>(NameLength(names[i])) + 1;
  return total;
}

int32_t FixedResolution(float resolution) {
  const float fixed = resolution * 65536.0f + 0.5f;
  if (!(fixed > -2147483648.0f)) return std::isnan(fixed) ? 0 : std::numeric_limits<int32_t>::min();
  if (!(fixed < 2147483648.0f)) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(fixed);
}

constexpr char kShadingSuffix[] = " QShading (do not edit)";

}  // namespace

void PSDHeaderInit(PSDHeader* header, int width, int height, int depth, int16_t channelCount,
                   PSDFileMode mode) {
  if (!header) return;
  std::memcpy(header->signature, kFileSignature, 4);
  header->version = kFileVersion;
  std::memset(header->reserved, 0, sizeof header->reserved);
  header->channels = static_cast<uint16_t>(channelCount);
  header->rows = static_cast<uint32_t>(height);
  header->columns = static_cast<uint32_t>(width);
  header->depth = static_cast<uint16_t>(depth);
  header->mode = mode;
  header->colorModeDataLength = 0;
}

char* PSDBufferWriteHeader(char* buffer, PSDHeader* header) {
  return AsChars(EncodeHeader(AsBytes(buffer), *header));
}

int ResourceDataBlockSize(int layerCount, char** alphaNames, int nameCount) {
  const int64_t layers = std::max(layerCount, 0);
  int64_t size = kSectionLengthSize + kResourceTemplateLength + resource::kSizeSize + 2 * layers;
  const int64_t names = AlphaNamesSize(alphaNames, nameCount);
  if (names > 0) size += resource::kUnnamedHeadSize + names + (names & 1);
  return static_cast<int>(std::min<int64_t>(size, std::numeric_limits<int>::max()));
}

char* WriteResourceDataBlock(char* buffer, int layerCount, int highestLayerId, int targetLayer,
                             char** alphaNames, int nameCount, float resolution) {
  const int64_t layers = std::max(layerCount, 0);
  const int64_t names = AlphaNamesSize(alphaNames, nameCount);
  const int64_t total = ResourceDataBlockSize(layerCount, alphaNames, nameCount);

  PatchResourceTemplate(FixedResolution(resolution),
                        static_cast<uint8_t>(targetLayer <= 255 ? targetLayer : 0),
                        static_cast<uint8_t>(highestLayerId + 1));

  uint8_t* p = AsBytes(buffer);
  p = PutBE(p, static_cast<uint32_t>(total - kSectionLengthSize));
  p = PutBytes(p, sResourceData.data(), sResourceData.size());
  // The rest of "Layer Groups": one group id per layer, all 0.
  p = PutBE(p, static_cast<uint32_t>(2 * layers));
  p = PutZeros(p, static_cast<size_t>(2 * layers));

  if (nameCount > 0 && names > 0) {
    p = EncodeResourceBlockHead(p, resource::kAlphaNamesId, static_cast<uint32_t>(names));
    for (int i = 0; i < nameCount; ++i) {
      const size_t length = NameLength(alphaNames[i]);
      *p++ = static_cast<uint8_t>(length);
      if (length) p = PutBytes(p, alphaNames[i], length);
    }
    if (names & 1) *p++ = 0;
  }
  return AsChars(p);
}

int PSDLayerRecord::ComputeFileDataSize() const {
  return static_cast<int>(layer::kFixedSize + layer::kChannelEntrySize * channelCount) +
         extraDataLength;
}

char* PSDLayerRecord::WriteToBuffer(char* buffer) {
  return AsChars(EncodeRecordExtra(EncodeRecordHead(AsBytes(buffer), *this), *this));
}

PSDLayerMaskInfo::PSDLayerMaskInfo(int count)
    : layerInfoSize(0),
      layerCount(static_cast<int16_t>(std::clamp(count, 0, 32767))),
      layers(static_cast<size_t>(layerCount), PSDLayerRecord{}) {}

int PSDLayerMaskInfo::InitLayerInfo(int index, int layerNumber, int16_t channelCount,
                                    int16_t depth, ABitMap& image, ABitMap* mask,
                                    const char* name) {
  if (index < 0 || index >= layerCount || depth <= 7) return 0;
  const int maxChannels = PSDLayerRecord::kMaxChannels - (mask ? 1 : 0);
  if (channelCount < 0 || channelCount > maxChannels) return 0;
  const int64_t channelLength =
      int64_t{image.bufWidth} * image.bufHeight * (depth / 8) + kCompressionCodeSize;
  const int64_t maskLength =
      mask ? int64_t{mask->fullWidth} * mask->fullHeight + kCompressionCodeSize : 0;
  if (channelLength > std::numeric_limits<int32_t>::max() || channelLength < 0 ||
      maskLength > std::numeric_limits<int32_t>::max() || maskLength < 0) {
    return 0;
  }

  PSDLayerRecord r{};
  r.top = image.topCrop;
  r.left = image.leftCrop;
  r.bottom = image.fullHeight - image.bottomCrop;
  r.right = image.fullWidth - image.rightCrop;
  r.channelCount = channelCount;
  for (int k = 0; k < channelCount; ++k) {
    r.channels[k] = {static_cast<int16_t>(k < 3 ? k : -1), static_cast<int32_t>(channelLength)};
  }
  if (mask) r.channels[r.channelCount++] = {-2, static_cast<int32_t>(maskLength)};

  std::memcpy(r.signature, kBlockSignature, 4);
  r.layerNumber = static_cast<uint8_t>(layerNumber);
  const bool shading = r.layerNumber == 0;
  std::memcpy(r.blendMode, shading ? "hLit" : "norm", 4);
  r.flags = shading ? 25 : 0;
  r.protection = shading ? 7 : 0;
  r.opacity = 255;
  r.clipping = 0;

  if (mask) {
    r.maskDataLength = layer::kMaskDataSize;
    r.maskTop = 0;
    r.maskLeft = 0;
    r.maskBottom = mask->fullHeight;
    r.maskRight = mask->fullWidth;
    r.maskDefaultColor = 255;
    r.maskFlags = 1;
  }
  r.blendingRangesLength = layer::kBlendingRangesSize;

  // The name, at most 255 characters, after its length byte.
  char text[kMaxNameLength + 1] = {};
  char* chars = text;
  if (!shading) {
    if (name) {
      STR_CopyCString(name, chars, kMaxNameLength);
    } else {
      constexpr char kPrefix[] = "Layer ";
      std::memcpy(chars, kPrefix, sizeof kPrefix - 1);
      std::to_chars(chars + sizeof kPrefix - 1, chars + kMaxNameLength, r.layerNumber);
    }
  } else if (name) {
    const size_t length = NameLength(name);
    std::memcpy(chars, name, length);
    const size_t room = kMaxNameLength - length;
    std::memcpy(chars + length, kShadingSuffix, std::min(room, sizeof kShadingSuffix - 1));
  } else {
    std::memcpy(chars, kShadingSuffix + 1, sizeof kShadingSuffix - 2);
  }
  const size_t nameLength = NameLength(chars);
  r.name[0] = static_cast<uint8_t>(nameLength);
  std::memcpy(r.name + 1, chars, nameLength);

  r.extraDataLength = 4 + r.maskDataLength + 4 + r.blendingRangesLength +
                      static_cast<int32_t>(layer::PaddedNameSize(nameLength)) +
                      static_cast<int32_t>(kAdjLayerInfoLength);
  layers[static_cast<size_t>(index)] = r;
  return 1;
}

int PSDLayerMaskInfo::GetLayerImageSize(int index, bool includeMask) {
  if (index < 0 || index >= layerCount) return 0;
  const PSDLayerRecord& r = layers[static_cast<size_t>(index)];
  int count = std::clamp<int>(r.channelCount, 0, PSDLayerRecord::kMaxChannels);
  if (!includeMask && r.maskDataLength != 0 && count > 0) --count;
  int64_t total = 0;
  for (int k = 0; k < count; ++k) total += r.channels[k].length;
  return static_cast<int>(total);
}

int PSDLayerMaskInfo::ComputeHeaderFileDataSize() {
  int64_t size = 2;
  for (int i = 0; i < layerCount; ++i) size += layers[static_cast<size_t>(i)].ComputeFileDataSize();
  layerInfoSize = static_cast<int32_t>(size);
  return layerInfoSize + 8;
}

char* PSDLayerMaskInfo::WriteToBuffer(char* buffer) {
  int64_t channelTotal = 0;
  for (int i = 0; i < layerCount; ++i) channelTotal += GetLayerImageSize(i, true);
  uint8_t* p = AsBytes(buffer);
  p = PutBE(p, static_cast<uint32_t>(layerInfoSize + channelTotal + 4));
  p = PutBE(p, static_cast<uint32_t>(layerInfoSize + channelTotal));
  p = PutBE(p, layerCount);
  char* out = AsChars(p);
  for (int i = 0; i < layerCount; ++i) out = layers[static_cast<size_t>(i)].WriteToBuffer(out);
  return out;
}
