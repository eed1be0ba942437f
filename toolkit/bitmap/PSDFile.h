/// @file
/// Photoshop PSD files (version 1): the records kept in memory, the section
/// writers that compose a file in a caller's buffer, and the readers that
/// walk a file piece by piece. The bitmap-level savers and loaders are
/// members of ABitMap (BitMap.h).
///
/// The writers patch shared templates in place before copying them, so two
/// files must not be composed on two threads at once.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/QOBJExport.h"
#include "toolkit/bitmap/BitMap.h"

/// The header's colour mode, numbered as in the file.
enum PSDFileMode : uint16_t {
  /// One bit a pixel.
  PSDModeBitmap = 0,
  /// One grey channel.
  PSDModeGrayscale = 1,
  /// A colour table index a pixel.
  PSDModeIndexed = 2,
  /// Red, green and blue channels.
  PSDModeRGB = 3,
  /// Cyan, magenta, yellow and black channels.
  PSDModeCMYK = 4,
  /// Channels without a colour meaning.
  PSDModeMultichannel = 7,
  /// Grey with duotone inks.
  PSDModeDuotone = 8,
  /// L*a*b* channels.
  PSDModeLab = 9,
};

/// The file header and the length of the colour mode data, field for field
/// as in the file (where they are big-endian).
struct QOBJ_EXPORT PSDHeader {
  /// "8BPS".
  char signature[4];
  /// 1.
  uint16_t version;
  /// Zero.
  uint8_t reserved[6];
  /// Channels of the image, 1 to 56.
  uint16_t channels;
  /// Height in pixels.
  uint32_t rows;
  /// Width in pixels.
  uint32_t columns;
  /// Bits a channel sample: 1, 8 or 16.
  uint16_t depth;
  /// A PSDFileMode.
  uint16_t mode;
  /// Bytes of the colour mode data that follows.
  uint32_t colorModeDataLength;
};

/// One channel of a layer record.
struct QOBJ_EXPORT PSDChannelInfo {
  /// 0, 1, 2 red, green, blue; -1 transparency; -2 layer mask.
  int16_t id;
  /// Bytes of the channel's data, its 2-byte compression code included.
  int32_t length;
};

/// One layer record of the layer and mask information section, field for
/// field as in the file.
class QOBJ_EXPORT PSDLayerRecord {
 public:
  /// Channels a record holds: red, green, blue, transparency and a mask.
  static constexpr int kMaxChannels = 5;

  /// Top edge of the layer, in pixels.
  int32_t top;
  /// Left edge of the layer, in pixels.
  int32_t left;
  /// Bottom edge of the layer (exclusive), in pixels.
  int32_t bottom;
  /// Right edge of the layer (exclusive), in pixels.
  int32_t right;
  /// Channels in use, 0 to kMaxChannels.
  int16_t channelCount;
  /// The channels in use, first to last.
  PSDChannelInfo channels[kMaxChannels];
  /// "8BIM".
  char signature[4];
  /// The blend mode key, "norm" for normal.
  char blendMode[4];
  /// 0 transparent to 255 opaque.
  uint8_t opacity;
  /// 0 base, 1 not base.
  uint8_t clipping;
  /// Bit 0 transparency protected, bit 1 hidden.
  uint8_t flags;
  /// Zero.
  uint8_t filler;
  /// Bytes of the mask data, blending ranges and name that follow.
  int32_t extraDataLength;
  /// Bytes of the layer mask data: 0 or 20.
  int32_t maskDataLength;
  /// Top edge of the layer mask, in pixels.
  int32_t maskTop;
  /// Left edge of the layer mask, in pixels.
  int32_t maskLeft;
  /// Bottom edge of the layer mask (exclusive), in pixels.
  int32_t maskBottom;
  /// Right edge of the layer mask (exclusive), in pixels.
  int32_t maskRight;
  /// The mask's value outside its rectangle, 0 or 255.
  uint8_t maskDefaultColor;
  /// The mask's flags, as in the file.
  uint8_t maskFlags;
  /// Zero.
  uint16_t maskPadding;
  /// Bytes of the blending ranges.
  int32_t blendingRangesLength;
  /// Length byte, then up to 255 characters; the rest is zero.
  uint8_t name[256];
  /// The low byte of the layer's "lspf" value.
  uint8_t protection;
  /// The low byte of the layer's "lyid" value.
  uint8_t layerNumber;

  /// Bytes the record takes in the file: 34 + 6 x channels + extra data length.
  int ComputeFileDataSize() const;
  /// Writes the record as in the file; returns the position after it.
  char* WriteToBuffer(char* buffer);
};

/// The layer and mask information section.
class QOBJ_EXPORT PSDLayerMaskInfo {
 public:
  /// 2 plus the file sizes of all records, without the channel data; set
  /// by ComputeHeaderFileDataSize.
  int32_t layerInfoSize;
  /// Layers, 0 to 32767.
  int16_t layerCount;
  /// The layer records, layerCount of them.
  std::vector<PSDLayerRecord> layers;

  /// A negative count counts as 0, one above 32767 as 32767.
  explicit PSDLayerMaskInfo(int layerCount);

  /// 1, or 0 for an index out of range, a depth of 7 or less, or a channel
  /// count the record cannot hold (more than 5, or more than 4 with a mask).
  int InitLayerInfo(int index, int layerNumber, int16_t channelCount, int16_t depth,
                    ABitMap& image, ABitMap* mask, const char* name);
  /// Bytes of the channel data of layer `index` (with its mask when
  /// `includeMask`); 0 for an index out of range.
  int GetLayerImageSize(int index, bool includeMask);
  /// Bytes that WriteToBuffer writes.
  int ComputeHeaderFileDataSize();
  /// Writes the section's length, the layer count and every record; returns
  /// the position after them.
  char* WriteToBuffer(char* buffer);
};

/// The first loaded header of each loader; the savers set its signature and
/// version before each file.
QOBJ_EXPORT extern PSDHeader _psdHeaderTamplate;

// Section writers (PSDFile.cpp). None checks the buffer's size; the caller
// sizes it with the functions that report sizes.
/// Fills the header for an image of width x height pixels, `depth` bits a
/// sample, `channelCount` channels in `mode`.
QOBJ_EXPORT void PSDHeaderInit(PSDHeader* header, int width, int height, int depth,
                               int16_t channelCount, PSDFileMode mode);
/// Writes the 30 bytes of header and colour mode data length.
QOBJ_EXPORT char* PSDBufferWriteHeader(char* buffer, PSDHeader* header);
/// Bytes of the image resources WriteResourceDataBlock writes. Names longer
/// than 255 characters are cut to 255; null names are empty.
QOBJ_EXPORT int ResourceDataBlockSize(int layerCount, char** alphaNames, int nameCount);
/// Writes the image resources section (the fixed resources with the resolution
/// in pixels an inch, the target layer and the next layer id; a group id per
/// layer; the alpha channel names); returns the position after it.
QOBJ_EXPORT char* WriteResourceDataBlock(char* buffer, int layerCount, int highestLayerId,
                                         int targetLayer, char** alphaNames, int nameCount,
                                         float resolution);

// PSDReader.cpp and PSDAlpha.cpp: walking a file. Every length is checked
// against what the file or buffer holds; a length that reaches past it is a
// failure.

/// Reads the 30 bytes of header and colour mode data length: 1, or 0 when
/// they are short or the signature or version is wrong. On success the file
/// is left at the colour mode data section (its length field), ready for
/// PSDFileSkipSection.
QOBJ_EXPORT int PSDFileReadHeader(void* file, PSDHeader* header);
/// 1, or 0 when the length cannot be read or the section reaches past the
/// end of the file.
QOBJ_EXPORT int PSDFileSkipSection(void* file);
/// The length, or -1 when it cannot be read or reaches past the end of the file.
QOBJ_EXPORT int PSDFileReadSectionSize(void* file);
/// The number of alpha channel names (at most 21) copied into the slots,
/// each ended by a zero byte; 0 without block 1006 and for a section that
/// is not a clean sequence of blocks. Null slots: the names are only counted.
QOBJ_EXPORT int ExtractResourceDataBlockAlphaNames(char* resources, int length,
                                                   char (*names)[256]);
/// Parses one record and returns the position after it, `remaining` being
/// lowered by the bytes consumed. A channel count outside 0 to 5 stops after
/// the count, a signature other than "8BIM" at the signature. A record that
/// does not fit in `remaining`, or whose parts do not fit in its extra data,
/// gives null and leaves `remaining` as it was. Mask data of 1 to 19 bytes is
/// skipped like longer mask data, leaving the mask fields zero.
QOBJ_EXPORT char* PSDLayerRecordParse(char* source, int& remaining, PSDLayerRecord& record,
                                      int* number);
/// With the file at the merged
/// `alphaIndex` into `bitmap` as an 8-bit image: 1, or 0.
QOBJ_EXPORT int PSDFileSkipCompChannelsAndGetAlpha(void* file, int rows, int columns,
                                                   int channelCount, int alphaIndex,
                                                   ABitMap& bitmap);
