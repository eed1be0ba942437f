/// @file
/// The toolkit's raster image. A logical image of fullWidth x fullHeight
/// pixels of which only a rectangle is stored; every pixel outside it reads
/// as defaultValue. 32-bit pixels are the bytes alpha, red, green, blue in
/// memory order, so read as one little-endian word alpha is bits 0-7.
///
/// ABitMap is a plain record: no constructor, no destructor. Reset makes a
/// new one usable; Free or FreeAndClear give its buffer back. A bitmap made
/// by InitFromABMap is a view of host memory and is never freed.
#pragma once

#include <cstdint>
#include <type_traits>

#include "platform/QOBJExport.h"
#include "toolkit/geometry/Point.h"
#include "toolkit/geometry/Point3D.h"
#include "toolkit/geometry/Rect.h"

/// The host's bitmap record. Opaque: it is read only at the byte offsets of
/// host_layout::bitmap (hostapi/QStruct3.h).
struct ABMap;

class QOBJ_EXPORT ABitMap {
 public:
  int32_t fullWidth;
  int32_t fullHeight;
  int32_t bitsPerPixel;
  int32_t bufWidth;
  int32_t bufHeight;
  int32_t leftCrop;
  int32_t rightCrop;
  int32_t topCrop;
  int32_t bottomCrop;
  uint32_t defaultValue;
  void* pixels;

  /// BitMap.cpp: record, allocation and pixel access.
  void Reset();
  void Free();
  void FreeAndClear();
  void ClearBuffer();
  void* Allocate(int width, int height, int bitsPerPixel);
  void* AllocateCropped(int fullWidth, int fullHeight, int top, int left, int bottom, int right,
                        int bitsPerPixel);
  int InitFromABMap(ABMap* map);
  int CreateFromABMap(ABMap* map);
  int CreateFullFromABMap(ABMap* map);
  int CreateUnpaddedFrom(ABitMap& source);
  int ReadValue8(int x, int y);
  int32_t ReadValue32(int x, int y);
  int32_t MinValue32(int32_t start);

  /// BitMapPaint.cpp: painting, masking and darkening.
  void PaintZero();
  void Paint(uint32_t colour, int x, int y, int width, int height);
  void Paint(int64_t value);
  void Paint(const FPoint3D& value);
  void Mask_Add(uint32_t value);
  void Mask_Add(uint32_t value, int x, int y, int width, int height);
  void Mask_And(int64_t mask);
  void Mask_Or(int64_t mask);
  void Darken();
  void Darken(int x, int y, int width, int height);
  void DarkenQtr(int x, int y, int width, int height);
  void DarkenAndAdd(uint32_t addend, int x, int y, int width, int height, uint32_t skipValue);
  void Switch(uint32_t from, uint32_t to, int x, int y, int width, int height);
  void BlendQtrIntensiy(const ABitMap& other);
  void Blend3QtrIntensiy(const ABitMap& other);
  void InvertAlphaRGBA();
  void Normalize();
  void NormalizeCavityShade();
  int32_t FullMinValue32ColorMap(int32_t start, ABitMap& colourMap, ABitMap* mask,
                                 uint8_t threshold);
  int32_t FullMinValue32ColorMapDiffers(int32_t start, ABitMap& colourMap, ABitMap& other);

  /// BitMapBlit.cpp: blitting and compositing. The destination's pixels are
  /// written through its pointer even where the record itself is const.
  void BltTo(ABitMap& destination, int x, int y) const;
  void BltTo(const ABitMap& destination, const ARect* sourceRect, const APoint* position) const;
  void BltTransparentTo(ABitMap& destination, int x, int y, int32_t opacity) const;
  void BltToAutoOpacity(const ABitMap& destination) const;
  void BltToAutoOpacity(const ABitMap& destination, const ARect* sourceRect,
                        const APoint* position) const;
  void BltToAutoOpacity_FlipV(const ABitMap& destination, const ARect* sourceRect,
                              const APoint* position) const;
  void BltToWindow(void* window, int x, int y);
  int CreateHalfSizeBitMap(ABitMap& destination) const;

  /// BitMapCompare.cpp: comparison, cropping and resizing.
  bool IsEqual(ABitMap& other, bool ignoreHighByte);
  int IsEqualToFullSize(ABitMap& other, bool skipOutside, bool ignoreHighByte);
  bool Compare(ABitMap& other);
  int FullChanged(ABitMap& other);
  bool HasAlphaWithColors(ABitMap& reference);
  int GetLeftCropRGBA();
  int GetRightCropRGBA();
  void CropRGBASides(float percent);
  void CropOversized();
  void DownsizeWidth(int newWidth);
  void DownsizeHeight(int newHeight);
  void FlipVert();

  /// BitMapSample.cpp: sub-pixel readers; x and y are raw 16.16 values.
  int32_t InterpolateZData_Safe(int32_t x, int32_t y) const;
  int InterpolateZData_FromAlpha8_Wrap(int32_t x, int32_t y) const;
  int InterpolateZData_FromAlpha16_Wrap(int32_t x, int32_t y) const;
  int InterpolateZData_9Samples_FromAlpha8_Wrap(int32_t x, int32_t y) const;
  int InterpolateZData_9Samples_FromAlpha16_Wrap(int32_t x, int32_t y) const;
  APoint3D InterpolateAPoint3D_FromMRGB_Wrap(int32_t x, int32_t y) const;
  APoint3D InterpolateAPoint3D_FromMRGB64_Wrap(int32_t x, int32_t y) const;
  APoint3D InterpolateNormal_FromMRGB64_Wrap(int32_t x, int32_t y) const;

  /// BitMapPlanes.cpp: plane buffers. Writers return the position after
  /// the last byte written, or the buffer unchanged when they refuse.
  char* WriteOneRGBAOffsetToBuffer(char* buffer, int unused, int channel, int rowPadding);
  char* WriteRGBToBuffer(char* buffer, int unused, bool withAlpha, bool oneCode);
  char* Write8ToBuffer(char* buffer, uint8_t outsideValue, bool fullSize, bool withCode);
  char* WriteAlphaToBuffer(char* buffer, int32_t threshold, uint8_t outsideValue, int depth,
                           bool fullSize);
  int WriteAlphaToMaterial(ABitMap& mask, int32_t threshold);
  int ReadRGBAChannelFromBuffer(char* block, int length, int channel);

  /// PSDSave.cpp: flat PSD savers. With a null destination
  /// SaveBMap_WritePlaneToBuffer writes nothing and returns the plane's size
  /// in bytes, as an address counted from null.
  int SavePSD(const char* path, bool withAlpha, int unused);
  int SaveBMapPlanes(const char* path, int planeCount, int depth, ABitMap** bitmaps,
                     int* byteOffsets);
  char* SaveBMap_WritePlaneToBuffer(char* destination, int depth, uint16_t* rowCounts,
                                    int byteOffset, bool unused);
  /// PSDLoad.cpp: the PSD loaders. With a buffer, bufferSize is the number
  /// of bytes it holds.
  int LoadPSD(const char* path, bool withAlpha, char* buffer, int bufferSize = 0);
  int LoadPSDLayer(const char* path, int unused, bool withAlpha);
  /// PSDAlpha.cpp: one channel block as an 8-bit alpha bitmap.
  int ReadAlphaFromBuffer(char* data, int length, int fullWidth, int fullHeight, int bitsPerPixel,
                          int top, int left, int bottom, int right);
};

static_assert(std::is_trivially_copyable_v<ABitMap>, "ABitMap is a plain record");
static_assert(std::is_standard_layout_v<ABitMap>, "ABitMap is a plain record");

/// A 32-bit pixel as its four bytes in memory order: alpha (m), red, green,
/// blue.
class QOBJ_EXPORT AMRGB {
 public:
  uint8_t m;
  uint8_t r;
  uint8_t g;
  uint8_t b;

  /// BitMapBlit.cpp. Moves b, g and r towards bits 0-7, 8-15 and 16-23 of
  /// the colour by weight / 65536, rounded; m is kept.
  void BlendRGB(uint32_t colour, int32_t weight);
};

static_assert(sizeof(AMRGB) == 4 && std::is_trivially_copyable_v<AMRGB>);

/// BitMapBlit.cpp: the 3 x 3 half-size filter from a source rectangle into
/// a destination rectangle.
QOBJ_EXPORT void ABitMap_BltRGBAHalfSizentialisedQubic(const ABitMap* source,
                                                       const ABitMap* destination,
                                                       const ARect* sourceRect,
                                                       const ARect* destinationRect);

/// BitMapPlanes.cpp: whole-file helpers of the savers and loaders.
QOBJ_EXPORT int SaveToFile(const char* path, void* data, int size);
QOBJ_EXPORT char* LoadFromFile(const char* path, int* size);

/// PSDSave.cpp: the layered PSD saver.
QOBJ_EXPORT int SavePSDMultiLayered(const char* path, ABitMap** layers, int layerCount,
                                    ABitMap* mergedImage, ABitMap* mask, int32_t threshold);
