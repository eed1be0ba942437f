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

/// A raster image of which a rectangle is stored (see the file's notes).
class QOBJ_EXPORT ABitMap {
 public:
  /// Width of the whole image, in pixels.
  int32_t fullWidth;
  /// Height of the whole image, in pixels.
  int32_t fullHeight;
  /// 8, 16, 32, 64 or 96 (three floats).
  int32_t bitsPerPixel;
  /// Width of the stored rectangle, in pixels.
  int32_t bufWidth;
  /// Height of the stored rectangle, in pixels.
  int32_t bufHeight;
  /// Pixels of the whole image left of the stored rectangle.
  int32_t leftCrop;
  /// Pixels of the whole image right of the stored rectangle.
  int32_t rightCrop;
  /// Pixels of the whole image above the stored rectangle.
  int32_t topCrop;
  /// Pixels of the whole image below the stored rectangle.
  int32_t bottomCrop;
  /// The value of every pixel outside the stored rectangle.
  uint32_t defaultValue;
  /// bufWidth x bufHeight pixels, rows without padding; null when none.
  void* pixels;

  // Record, allocation and pixel access (BitMap.cpp).
  /// Makes the record an empty bitmap: every field 0, no buffer (an old one is not freed).
  void Reset();
  /// Frees the pixel buffer, if any; the sizes stay.
  void Free();
  /// Frees the pixel buffer and sets the full size and depth to 0.
  void FreeAndClear();
  /// Sets every stored byte to 0.
  void ClearBuffer();
  /// A buffer of width x height pixels of `bitsPerPixel` bits, no crops; the old one
  /// is kept when it already is that. Null when the size is refused or memory is short.
  void* Allocate(int width, int height, int bitsPerPixel);
  /// A buffer for the rectangle (left, top) to (right, bottom) of a full image;
  /// null when the rectangle is empty or memory is short.
  void* AllocateCropped(int fullWidth, int fullHeight, int top, int left, int bottom, int right,
                        int bitsPerPixel);
  /// Views the host's bitmap record (no copy, never freed): 0, or -1 for a
  /// null record or one without pixels.
  int InitFromABMap(ABMap* map);
  /// Copies the host bitmap's stored rectangle into a buffer of its own: 0, or -1.
  int CreateFromABMap(ABMap* map);
  /// Copies the host's 32-bit bitmap as a full image, the outside filled with its
  /// default value: 0, or -1 (not 32-bit, rectangle outside the image, no memory).
  int CreateFullFromABMap(ABMap* map);
  /// Makes this a full-size copy of a 32-bit bitmap, the outside filled with its
  /// default value: 0, or -1 (not 32-bit, crops inconsistent, no memory).
  int CreateUnpaddedFrom(ABitMap& source);
  /// The byte at (x, y) of the full image; outside the stored rectangle the low
  /// byte of defaultValue.
  int ReadValue8(int x, int y);
  /// The 32-bit word at (x, y) of the full image; defaultValue outside the stored
  /// rectangle.
  int32_t ReadValue32(int x, int y);
  /// The least 32-bit value of the stored pixels and `start`; `start` for another depth.
  int32_t MinValue32(int32_t start);

  // Painting, masking and darkening (BitMapPaint.cpp). The rectangle forms|  // work on the part of (x, y, width, height) that is stored.
  /// Sets every stored pixel to 0.
  void PaintZero();
  /// Sets the 32-bit pixels of the rectangle to `colour`.
  void Paint(uint32_t colour, int x, int y, int width, int height);
  /// Sets every stored pixel to `value` (its low bytes, at this depth).
  void Paint(int64_t value);
  /// Sets every stored pixel of a 96-bit bitmap to the three floats; other depths: nothing.
  void Paint(const FPoint3D& value);
  /// Adds `value` to every stored 32-bit word, wrapping.
  void Mask_Add(uint32_t value);
  /// Adds `value` to the 32-bit pixels of the rectangle, wrapping.
  void Mask_Add(uint32_t value, int x, int y, int width, int height);
  /// ANDs every stored pixel with `mask`.
  void Mask_And(int64_t mask);
  /// ORs every stored pixel with `mask`.
  void Mask_Or(int64_t mask);
  /// Halves each of the low three bytes of every stored 32-bit pixel; the high
  /// byte becomes 0.
  void Darken();
  /// As Darken(), for the 32-bit pixels of the rectangle.
  void Darken(int x, int y, int width, int height);
  /// Takes a quarter off each of the low three bytes of the 32-bit pixels of the
  /// rectangle.
  void DarkenQtr(int x, int y, int width, int height);
  /// Takes a quarter off each of the low three bytes of the 32-bit pixels of the
  /// rectangle and adds `addend`; pixels equal to `skipValue` are left as they are.
  void DarkenAndAdd(uint32_t addend, int x, int y, int width, int height, uint32_t skipValue);
  /// Replaces the value `from` by `to` in the 32-bit pixels of the rectangle.
  void Switch(uint32_t from, uint32_t to, int x, int y, int width, int height);
  /// Moves the low three bytes of each pixel a quarter of the way towards
  /// `other`'s, keeping the high byte; nothing unless both are 32-bit of the same
  /// stored size.
  void BlendQtrIntensiy(const ABitMap& other);
  /// Moves the low three bytes of each pixel fifteen sixteenths of the way
  /// towards `other`'s and takes its high byte; nothing unless both are 32-bit of
  /// the same stored size.
  void Blend3QtrIntensiy(const ABitMap& other);
  /// Inverts the alpha byte of every stored 32-bit pixel; other depths: nothing.
  void InvertAlphaRGBA();
  /// Scales the normal that the low three bytes of every 32-bit pixel encode to
  /// unit length; pixels whose three are 0 stay.
  void Normalize();
  /// As Normalize, then scales the normal by (high byte + 2) / 256 (cavity
  /// shading); pixels whose low three bytes or high byte are 0 stay.
  void NormalizeCavityShade();
  /// The least 32-bit value of the stored pixels and `start`, over the pixels whose
  /// colour-map pixel is set and whose mask byte (when given) reaches `threshold`.
  int32_t FullMinValue32ColorMap(int32_t start, ABitMap& colourMap, ABitMap* mask,
                                 uint8_t threshold);
  /// The least 32-bit value of the stored pixels and `start`, over the pixels where
  /// `colourMap` and `other` differ.
  int32_t FullMinValue32ColorMapDiffers(int32_t start, ABitMap& colourMap, ABitMap& other);

  // Blitting and compositing (BitMapBlit.cpp). The destination's pixels are
  // written through its pointer even where the record itself is const.
  /// Copies the stored pixels to (x, y) of the destination, clipped to it; nothing
  /// unless both have the same 32- or 64-bit depth.
  void BltTo(ABitMap& destination, int x, int y) const;
  /// Copies the source rectangle (null: all) to `position` (null: its own place),
  /// clipped; both 32-bit, or nothing.
  void BltTo(const ABitMap& destination, const ARect* sourceRect, const APoint* position) const;
  /// Blends the 32-bit pixels onto the destination at (x, y) with `opacity`
  /// (0 to 65535); both 32-bit, or nothing.
  void BltTransparentTo(ABitMap& destination, int x, int y, int32_t opacity) const;
  /// Blends the 32-bit pixels onto the destination by each pixel's own alpha.
  void BltToAutoOpacity(const ABitMap& destination) const;
  /// As BltToAutoOpacity, for a source rectangle (null: all) at `position` (null: its
  /// own place).
  void BltToAutoOpacity(const ABitMap& destination, const ARect* sourceRect,
                        const APoint* position) const;
  /// As BltToAutoOpacity with a rectangle, the rows taken bottom first.
  void BltToAutoOpacity_FlipV(const ABitMap& destination, const ARect* sourceRect,
                              const APoint* position) const;
  /// Nothing: there is no window to draw in.
  void BltToWindow(void* window, int x, int y);
  /// Makes `destination` this 32-bit image at half the width and height, through
  /// the 3 x 3 filter: 0, or -1 (no pixels, smaller than 2 x 2, not 32-bit, no memory).
  int CreateHalfSizeBitMap(ABitMap& destination) const;

  // Comparison, cropping and resizing (BitMapCompare.cpp).
  /// True when both have the same geometry and stored bytes (with ignoreHighByte
  /// the high byte of 32-bit pixels is not compared); false with no pixels.
  bool IsEqual(ABitMap& other, bool ignoreHighByte);
  /// The percentage (0 to 100) of the full image's pixels where `other`, a
  /// full-size bitmap of the same depth, matches: stored pixels pixel for pixel,
  /// the outside against defaultValue (left out with skipOutside). With
  /// ignoreHighByte 32-bit pixels are compared without their high byte. 0 when
  /// the sizes or depths differ, or for 16- and 64-bit pixels.
  int IsEqualToFullSize(ABitMap& other, bool skipOutside, bool ignoreHighByte);
  /// True when every pixel where the two 32-bit full images differ has an
  /// agreeing pixel among its next 11 to the right or along the two diagonals;
  /// false for different sizes, images smaller than 12 x 12 or cropped ones.
  bool Compare(ABitMap& other);
  /// 0 when fewer than (fullWidth - 1) x (fullHeight - 1) pixels of the two
  /// 32-bit full images differ, else 1 (also for different sizes, a cropped
  /// image or one without pixels).
  int FullChanged(ABitMap& other);
  /// True when a stored 32-bit pixel whose high byte is not 255 differs, in its
  /// other bytes, from `reference` at the same place (when its stored rectangle
  /// covers this one) or else from defaultValue; false for another depth.
  bool HasAlphaWithColors(ABitMap& reference);
  /// Columns of the stored rectangle left of the first that holds a non-zero
  /// alpha byte; the stored width when none does, 0 for another depth.
  int GetLeftCropRGBA();
  /// Columns of the stored rectangle right of the last that holds a non-zero
  /// alpha byte; 0 for another depth.
  int GetRightCropRGBA();
  /// Cuts the columns without alpha at the sides, leaving a margin of `percent`
  /// of the width; nothing for a negative margin or a cropped bitmap.
  void CropRGBASides(float percent);
  /// Cuts the part of the stored rectangle that reaches past the full image
  /// (a negative crop), in place; nothing when that would leave less than none.
  void CropOversized();
  /// Narrows the image to `newWidth` columns: first by its margins outside the
  /// stored rectangle, then, for a 32-bit image stored whole, by dropping
  /// columns spread evenly, in place.
  void DownsizeWidth(int newWidth);
  /// Lowers the image to `newHeight` rows: first by its margins outside the
  /// stored rectangle, then, for an image stored whole, by dropping rows
  /// spread evenly, in place.
  void DownsizeHeight(int newHeight);
  /// Turns the image upside down; 32- or 64-bit full images only.
  void FlipVert();

  // Sub-pixel readers (BitMapSample.cpp); x and y are raw 16.16 values, and|  // the _Wrap readers wrap them around the full image.
  /// The 32-bit samples at (x, y), bilinear, clamped to the image; 0 without pixels.
  int32_t InterpolateZData_Safe(int32_t x, int32_t y) const;
  /// The 8-bit samples at (x, y), bilinear, 255 reading as 65280; 0 without pixels.
  int InterpolateZData_FromAlpha8_Wrap(int32_t x, int32_t y) const;
  /// The 16-bit samples at (x, y), bilinear; 0 without pixels.
  int InterpolateZData_FromAlpha16_Wrap(int32_t x, int32_t y) const;
  /// The mean of nine 8-bit readings around (x, y); 0 without pixels.
  int InterpolateZData_9Samples_FromAlpha8_Wrap(int32_t x, int32_t y) const;
  /// The mean of nine 16-bit readings around (x, y); 0 without pixels.
  int InterpolateZData_9Samples_FromAlpha16_Wrap(int32_t x, int32_t y) const;
  /// The red, green and blue bytes at (x, y) as a 16.16 point, bilinear; (0, 0, 0)
  /// without pixels.
  APoint3D InterpolateAPoint3D_FromMRGB_Wrap(int32_t x, int32_t y) const;
  /// The three 16-bit fields of the 64-bit pixel at (x, y) as a point; (0, 0, 0)
  /// without pixels.
  APoint3D InterpolateAPoint3D_FromMRGB64_Wrap(int32_t x, int32_t y) const;
  /// The 64-bit pixel at (x, y) read as a normal; (0, 0, 0) without pixels.
  APoint3D InterpolateNormal_FromMRGB64_Wrap(int32_t x, int32_t y) const;

  // Plane buffers (BitMapPlanes.cpp). Writers return the position after
  // the last byte written, or the buffer unchanged when they refuse.
  /// Writes byte channel `channel` (0 to 3) of the full image, each row followed
  /// by `rowPadding` bytes; the buffer unchanged for a bad channel or geometry.
  char* WriteOneRGBAOffsetToBuffer(char* buffer, int unused, int channel, int rowPadding);
  /// Writes the red, green and blue planes (and alpha with `withAlpha`) as PSD's
  /// uncompressed image data (with `oneCode`: one compression code for all).
  char* WriteRGBToBuffer(char* buffer, int unused, bool withAlpha, bool oneCode);
  /// Writes an 8-bit bitmap's plane, the full image (`fullSize`) filled with
  /// `outsideValue`, after a compression code with `withCode`.
  char* Write8ToBuffer(char* buffer, uint8_t outsideValue, bool fullSize, bool withCode);
  /// Writes the alpha plane at `depth` bits, the full image (`fullSize`) filled with
  /// `outsideValue`; bytes below `threshold` as 0.
  char* WriteAlphaToBuffer(char* buffer, int32_t threshold, uint8_t outsideValue, int depth,
                           bool fullSize);
  /// Writes `mask`, thresholded at `threshold`, into the alpha bytes: 1, or 0 when
  /// either is narrower than 32 bits, they differ in geometry or lack pixels.
  int WriteAlphaToMaterial(ABitMap& mask, int32_t threshold);
  /// Decodes a PSD channel block of `length` bytes into byte `channel` of the
  /// pixels: 0, or -1 for a bad channel, block or bitmap.
  int ReadRGBAChannelFromBuffer(char* block, int length, int channel);

  // Flat PSD savers (PSDSave.cpp). With a null destination
  // SaveBMap_WritePlaneToBuffer writes nothing and returns the plane's size
  // in bytes, as an address counted from null.
  /// Saves the image as a flat RGB PSD file (with `withAlpha` its alpha as a
  /// fourth channel): 0, or -1.
  int SavePSD(const char* path, bool withAlpha, int unused);
  /// Saves `planeCount` planes, each byte `byteOffsets[k]` of `bitmaps[k]`, as a
  /// flat PSD file of `depth` bits: 0, or -1 (a plane of another size, a write failed).
  int SaveBMapPlanes(const char* path, int planeCount, int depth, ABitMap** bitmaps,
                     int* byteOffsets);
  /// Writes one plane at byte `byteOffset` of the pixels, as `depth`-bit samples,
  /// recording each row's byte count in `rowCounts`.
  char* SaveBMap_WritePlaneToBuffer(char* destination, int depth, uint16_t* rowCounts,
                                    int byteOffset, bool unused);
  // The PSD loaders (PSDLoad.cpp). With a buffer, bufferSize is the number
  // of bytes it holds.
  /// Loads the merged image of a PSD file (or of `buffer` when given) as 32-bit
  /// pixels, its alpha with `withAlpha`: 0, or -1.
  int LoadPSD(const char* path, bool withAlpha, char* buffer, int bufferSize = 0);
  /// Loads the first layer of a PSD file as 32-bit pixels: 0, or -1.
  int LoadPSDLayer(const char* path, int unused, bool withAlpha);
  // One channel block as an 8-bit alpha bitmap (PSDAlpha.cpp).
  /// Decodes a channel block into an 8-bit bitmap of the rectangle (left, top) to
  /// (right, bottom) of a full image: 0, or -1.
  int ReadAlphaFromBuffer(char* data, int length, int fullWidth, int fullHeight, int bitsPerPixel,
                          int top, int left, int bottom, int right);
};

static_assert(std::is_trivially_copyable_v<ABitMap>, "ABitMap is a plain record");
static_assert(std::is_standard_layout_v<ABitMap>, "ABitMap is a plain record");

/// A 32-bit pixel as its four bytes in memory order: alpha (m), red, green,
/// blue.
class QOBJ_EXPORT AMRGB {
 public:
  /// Alpha.
  uint8_t m;
  /// Red.
  uint8_t r;
  /// Green.
  uint8_t g;
  /// Blue.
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
/// Replaces the file at `path` by `size` bytes of `data`, whole or not at all:
/// 0, or -1.
QOBJ_EXPORT int SaveToFile(const char* path, void* data, int size);
/// The whole file in a buffer of the tracked heap (free it with the memory
/// layer), its size in `*size`; null when it cannot be read.
QOBJ_EXPORT char* LoadFromFile(const char* path, int* size);

/// PSDSave.cpp: the layered PSD saver.
/// Saves the layers, the merged image and the mask as a layered PSD file: 0, or -1.
QOBJ_EXPORT int SavePSDMultiLayered(const char* path, ABitMap** layers, int layerCount,
                                    ABitMap* mergedImage, ABitMap* mask, int32_t threshold);
