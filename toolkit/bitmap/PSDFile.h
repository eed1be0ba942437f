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
  PSDModeBitmap = 0,
  PSDModeGrayscale = 1,
  PSDModeIndexed = 2,
  PSDModeRGB = 3,
  PSDModeCMYK = 4,
  PSDModeMultichannel = 7,
  PSDModeDuotone = 8,
  PSDModeLab = 9,
};

/// The file header and the length of the colour mode data, field for field
/// as in the file (where they are big-endian).
struct QOBJ_EXPORT PSDHeader {
  char signature[4];
  uint16_t version;
  uint8_t reserved[6];
  uint16_t channels;
  uint32_t rows;
  uint32_t columns;
  uint16_t depth;
  uint16_t mode;
  uint32_t colorModeDataLength;
};

struct QOBJ_EXPORT PSDChannelInfo {
  /// 0, 1, 2 red, green, blue; -1 transparency; -2 layer mask.
  int16_t id;
  /// Bytes of the channel's data, its 2-byte compression code included.
  int32_t length;
};

class QOBJ_EXPORT PSDLayerRecord {
 public:
  static constexpr int kMaxChannels = 5;

  int32_t top;
  int32_t left;
  int32_t bottom;
  int32_t right;
  int16_t channelCount;
  PSDChannelInfo channels[kMaxChannels];
  char signature[4];
  char blendMode[4];
  uint8_t opacity;
  uint8_t clipping;
  uint8_t flags;
  uint8_t filler;
  int32_t extraDataLength;
  int32_t maskDataLength;
  int32_t maskTop;
  int32_t maskLeft;
  int32_t maskBottom;
  int32_t maskRight;
  uint8_t maskDefaultColor;
  uint8_t maskFlags;
  uint16_t maskPadding;
  int32_t blendingRangesLength;
  /// Length byte, then up to 255 characters; the rest is zero.
  uint8_t name[256];
  /// The low bytes of the layer's "lspf" and "lyid" values.
  uint8_t protection;
  uint8_t layerNumber;

  /// PSDFile.cpp. 34 + 6 x channels + extra data length.
  int ComputeFileDataSize() const;
  char* WriteToBuffer(char* buffer);
};

/// The layer and mask information section.
class QOBJ_EXPORT PSDLayerMaskInfo {
 public:
  /// 2 plus the file sizes of all records, without the channel data; set
  /// by ComputeHeaderFileDataSize.
  int32_t layerInfoSize;
  int16_t layerCount;
  std::vector<PSDLayerRecord> layers;

  /// A negative count counts as 0, one above 32767 as 32767.
  explicit PSDLayerMaskInfo(int layerCount);

  /// 1, or 0 for an index out of range, a depth of 7 or less, or a channel
  /// count the record cannot hold (more than 5, or more than 4 with a mask).
  int InitLayerInfo(int index, int layerNumber, int16_t channelCount, int16_t depth,
                    ABitMap& image, ABitMap* mask, const char* name);
  int GetLayerImageSize(int index, bool includeMask);
  /// Bytes that WriteToBuffer writes.
  int ComputeHeaderFileDataSize();
  char* WriteToBuffer(char* buffer);
};

/// The first loaded header of each loader; the savers set its signature and
/// version before each file.
QOBJ_EXPORT extern PSDHeader _psdHeaderTamplate;

/// PSDFile.cpp: section writers. None checks the buffer's size; the caller
/// sizes it with the functions that report sizes.
QOBJ_EXPORT void PSDHeaderInit(PSDHeader* header, int width, int height, int depth,
                               int16_t channelCount, PSDFileMode mode);
/// Writes the 30 bytes of header and colour mode data length.
QOBJ_EXPORT char* PSDBufferWriteHeader(char* buffer, PSDHeader* header);
/// Names longer than 255 characters are cut to 255; null names are empty.
QOBJ_EXPORT int ResourceDataBlockSize(int layerCount, char** alphaNames, int nameCount);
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
/// PSDAlpha.cpp. With the file at the merged image data, reads channel
/// `alphaIndex` into `bitmap` as an 8-bit image: 1, or 0.
QOBJ_EXPORT int PSDFileSkipCompChannelsAndGetAlpha(void* file, int rows, int columns,
                                                   int channelCount, int alphaIndex,
                                                   ABitMap& bitmap);
