/// @file
/// Byte layouts of the host's records: the host data block, the mesh record
/// and its array and storage descriptors, and the bitmap record.
///
/// Every offset is written once, as the host lays it out when built with
/// 4-byte pointers. A build with 8-byte pointers doubles every offset, so
/// that each pointer stays naturally aligned and slot 4 of the host data
/// block stays slot 4. Fields keep their own widths: a 32-bit float stays
/// 4 bytes, a 16-bit state 2 bytes. The library reads and writes these
/// records only through the offsets below; it never allocates, frees or
/// keeps them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/QOBJExport.h"

namespace host_layout {

/// How much every 4-byte-pointer offset grows on this build.
constexpr size_t kPointerScale = sizeof(void*) / 4;
static_assert(kPointerScale == 1 || kPointerScale == 2, "hosts have 4- or 8-byte pointers");

/// The offset on this build of a field at `offset32` in the 4-byte table.
constexpr size_t At(size_t offset32) { return offset32 * kPointerScale; }

/// The field of type T at byte `offset` of a host record, read without
/// regard to alignment.
template <typename T>
inline T Read(const void* record, size_t offset) {
  T value;
  std::memcpy(&value, static_cast<const char*>(record) + offset, sizeof(T));
  return value;
}
/// Writes `value` into the field at byte `offset` of a host record, without
/// regard to alignment.
template <typename T>
inline void Write(void* record, size_t offset, T value) {
  std::memcpy(static_cast<char*>(record) + offset, &value, sizeof(T));
}

/// The host data block: record pointers; slot 4 is the current mesh record.
namespace host_data {
/// Byte offset of the current mesh's slot with 4-byte pointers.
constexpr size_t kCurrentMesh32 = 16;
/// Byte offset of the current mesh's slot on this build.
constexpr size_t kCurrentMesh = At(kCurrentMesh32);
static_assert(kCurrentMesh / sizeof(void*) == 4, "the current mesh is slot 4 on every build");
}  // namespace host_data

/// The mesh record, as the host lays it out with 4-byte pointers. Every
/// pointer names an AMeshArray and may be null.
///   100 pointData        112 vertexAttribs    116 meshGroupNames
///   404 subdivData       528 faceCreases      532 pointData2
///   548 attribData2
///   580 importScaleX  584 importScaleY  588 importScaleZ   (32-bit floats)
///   592 importOffsetX 596 importOffsetY 600 importOffsetZ
namespace mesh {
/// Byte offsets of the fields with 4-byte pointers, as the table above.
///@{
constexpr size_t kPointData32 = 100, kVertexAttribs32 = 112, kMeshGroupNames32 = 116,
                 kSubdivData32 = 404, kFaceCreases32 = 528, kPointData2_32 = 532,
                 kAttribData2_32 = 548;
constexpr size_t kImportScaleX32 = 580, kImportScaleY32 = 584, kImportScaleZ32 = 588,
                 kImportOffsetX32 = 592, kImportOffsetY32 = 596, kImportOffsetZ32 = 600;
///@}
/// Bytes of the record the library reaches, with 4-byte pointers.
constexpr size_t kSize32 = kImportOffsetZ32 + sizeof(float);

/// Byte offsets of the fields on this build.
///@{
constexpr size_t kPointData = At(kPointData32), kVertexAttribs = At(kVertexAttribs32),
                 kMeshGroupNames = At(kMeshGroupNames32), kSubdivData = At(kSubdivData32),
                 kFaceCreases = At(kFaceCreases32), kPointData2 = At(kPointData2_32),
                 kAttribData2 = At(kAttribData2_32);
constexpr size_t kImportScaleX = At(kImportScaleX32), kImportScaleY = At(kImportScaleY32),
                 kImportScaleZ = At(kImportScaleZ32), kImportOffsetX = At(kImportOffsetX32),
                 kImportOffsetY = At(kImportOffsetY32), kImportOffsetZ = At(kImportOffsetZ32);
///@}
/// Bytes a host must provide for the fields the library reaches.
constexpr size_t kSize = kImportOffsetZ + sizeof(float);

static_assert(kVertexAttribs32 + 4 == kMeshGroupNames32 && kFaceCreases32 + 4 == kPointData2_32);
static_assert(kImportScaleY32 == kImportScaleX32 + 4 && kImportScaleZ32 == kImportScaleY32 + 4 &&
              kImportOffsetX32 == kImportScaleZ32 + 4 && kImportOffsetY32 == kImportOffsetX32 + 4 &&
              kImportOffsetZ32 == kImportOffsetY32 + 4);
static_assert(kPointData % sizeof(void*) == 0 && kVertexAttribs % sizeof(void*) == 0 &&
                  kMeshGroupNames % sizeof(void*) == 0 && kSubdivData % sizeof(void*) == 0 &&
                  kFaceCreases % sizeof(void*) == 0 && kPointData2 % sizeof(void*) == 0 &&
                  kAttribData2 % sizeof(void*) == 0,
              "every array pointer is naturally aligned");
static_assert(kVertexAttribs + sizeof(void*) <= kMeshGroupNames &&
                  kFaceCreases + sizeof(void*) <= kPointData2 &&
                  kAttribData2 + sizeof(void*) <= kImportScaleX,
              "neighbouring fields do not overlap");
static_assert(kImportScaleX % alignof(float) == 0);
}  // namespace mesh

/// AMeshArray, the host's descriptor of one array of fixed-size elements.
///   40 mem (pointer to AMem, may be null)   44 count (int32)   92 elementSize (int32)
namespace mesh_array {
/// Byte offsets of the fields with 4-byte pointers.
///@{
constexpr size_t kMem32 = 40, kCount32 = 44, kElementSize32 = 92;
///@}
/// Bytes of the descriptor the library reaches, with 4-byte pointers.
constexpr size_t kSize32 = kElementSize32 + sizeof(int32_t);
/// Byte offsets of the fields on this build.
///@{
constexpr size_t kMem = At(kMem32), kCount = At(kCount32), kElementSize = At(kElementSize32);
///@}
/// Bytes of the descriptor the library reaches on this build.
constexpr size_t kSize = kElementSize + sizeof(int32_t);
static_assert(kMem % sizeof(void*) == 0 && kMem + sizeof(void*) <= kCount);
static_assert(kCount % alignof(int32_t) == 0 && kElementSize % alignof(int32_t) == 0);
}  // namespace mesh_array

/// AMem, the host's descriptor of an array's storage.
///   32 flags (8 bits; bit 3: not available)   40 data (pointer to element 0)
///   74 state (int16; not zero: not available)
namespace mem {
/// Byte offsets of the fields with 4-byte pointers.
///@{
constexpr size_t kFlags32 = 32, kData32 = 40, kState32 = 74;
///@}
/// Bytes of the descriptor the library reaches, with 4-byte pointers.
constexpr size_t kSize32 = kState32 + sizeof(int16_t);
/// Byte offsets of the fields on this build.
///@{
constexpr size_t kFlags = At(kFlags32), kData = At(kData32), kState = At(kState32);
///@}
/// Bytes of the descriptor the library reaches on this build.
constexpr size_t kSize = kState + sizeof(int16_t);
/// The bit of `flags` that marks the storage as not available.
constexpr uint8_t kNotAvailableFlag = 0x08;
static_assert(kFlags + 1 <= kData && kData % sizeof(void*) == 0 && kData + sizeof(void*) <= kState);
static_assert(kState % alignof(int16_t) == 0);
}  // namespace mem

/// Elements the library writes; their layout does not depend on pointer width.
/// Vertex attribute element: byte 2 is the vertex's mask value.
namespace vertex_attrib {
/// Bytes of one element, and the byte offset of its mask value.
///@{
constexpr size_t kSize = 8, kMask = 2;
///@}
static_assert(kMask < kSize);
}  // namespace vertex_attrib

/// Face crease element: byte 2 holds two bits per edge for edges 0 to 3;
/// edge j runs from corner j to corner j + 1 and owns bits 2j and 2j + 1.
namespace face_crease {
/// Bytes of one element, and the byte offset of its crease bits.
///@{
constexpr size_t kSize = 4, kBits = 2;
///@}
/// Edges of a face that have crease bits; further edges have none.
constexpr unsigned kEdgesWithBits = 4;
/// The two crease bits of `edge`, 0 for an edge past kEdgesWithBits.
constexpr uint8_t EdgeBits(unsigned edge) { return edge < kEdgesWithBits ? uint8_t(3u << (2 * edge)) : 0; }
static_assert(kBits < kSize && EdgeBits(0) == 0x03 && EdgeBits(3) == 0xC0 && EdgeBits(4) == 0);
}  // namespace face_crease

/// Pointer fields hold the host's own addresses, at this build's width.
template <typename T>
inline T* ReadPointer(const void* record, size_t offset) {
  return static_cast<T*>(Read<void*>(record, offset));
}

}  // namespace host_layout

// Views of host records. No object of these types is ever made by the
// library: a host pointer is looked at through them, every field read or
// written at its offset above.

/// Storage descriptor of a host array.
class QOBJ_EXPORT AMem {
 public:
  /// Only a host pointer is looked at as one: never made, copied or assigned.
  ///@{
  AMem() = delete;
  AMem(const AMem&) = delete;
  AMem& operator=(const AMem&) = delete;
  ///@}

  /// The flags byte (kNotAvailableFlag: not available).
  uint8_t flags() const { return host_layout::Read<uint8_t>(this, host_layout::mem::kFlags); }
  /// Element 0 of the array's storage; null when the host has none.
  unsigned char* data() const { return host_layout::ReadPointer<unsigned char>(this, host_layout::mem::kData); }
  /// The storage state, 0 when available.
  int16_t state() const { return host_layout::Read<int16_t>(this, host_layout::mem::kState); }

  /// False when the storage is compressed or offline.
  bool IsAvailable() const;
};

/// Descriptor of one host array of fixed-size elements.
class AMeshArray {
 public:
  /// Only a host pointer is looked at as one: never made, copied or assigned.
  ///@{
  AMeshArray() = delete;
  AMeshArray(const AMeshArray&) = delete;
  AMeshArray& operator=(const AMeshArray&) = delete;
  ///@}

  /// The array's storage; null when it has none.
  AMem* mem() const { return host_layout::ReadPointer<AMem>(this, host_layout::mesh_array::kMem); }
  /// The number of elements.
  int32_t count() const { return host_layout::Read<int32_t>(this, host_layout::mesh_array::kCount); }
  /// The bytes of one element.
  int32_t elementSize() const { return host_layout::Read<int32_t>(this, host_layout::mesh_array::kElementSize); }
};

namespace host_layout {

/// The fields of the mesh record, shared by its two views.
class MeshRecordFields {
 public:
  /// Only a host pointer is looked at as one: never made, copied or assigned.
  ///@{
  MeshRecordFields() = delete;
  MeshRecordFields(const MeshRecordFields&) = delete;
  MeshRecordFields& operator=(const MeshRecordFields&) = delete;
  ///@}

  /// The record's arrays, by the fields of the same names; each may be null.
  ///@{
  AMeshArray* pointData() const { return Array(mesh::kPointData); }
  AMeshArray* vertexAttribs() const { return Array(mesh::kVertexAttribs); }
  AMeshArray* meshGroupNames() const { return Array(mesh::kMeshGroupNames); }
  AMeshArray* subdivData() const { return Array(mesh::kSubdivData); }
  AMeshArray* faceCreases() const { return Array(mesh::kFaceCreases); }
  AMeshArray* pointData2() const { return Array(mesh::kPointData2); }
  AMeshArray* attribData2() const { return Array(mesh::kAttribData2); }
  ///@}

  /// The import scale or offset float at `offset` (one of mesh::kImport*).
  float importValue(size_t offset) const { return Read<float>(this, offset); }
  /// Sets the import scale or offset float at `offset` (one of mesh::kImport*).
  void setImportValue(size_t offset, float value) { Write<float>(this, offset, value); }

 private:
  AMeshArray* Array(size_t offset) const { return ReadPointer<AMeshArray>(this, offset); }
};

}  // namespace host_layout

/// The mesh record as the mask operations see it.
class AMash3D : public host_layout::MeshRecordFields {};
/// The same record as the crease, information and status operations see it.
class AMash3DDXF : public host_layout::MeshRecordFields {};

namespace host_layout {

/// The host's bitmap record ABMap, as the host lays it out with 4-byte
/// pointers (other bytes are not used):
///   38 left (int16)   42 top (int16)   46 stored width (int16)   50 stored height (int16)
///   100 pixel record (pointer)   104 bits per pixel (int32)
///   124 full width (int16; 0: the stored width)   126 full height (int16; 0: the stored height)
///   128 default value (uint32) of the pixels outside the stored rectangle
/// The stored rectangle lies at (left, top) in the full image; the pixel
/// memory holds stored width x stored height pixels, rows without padding.
namespace bitmap {
/// Byte offsets of the fields with 4-byte pointers, as the table above.
///@{
constexpr size_t kLeft32 = 38, kTop32 = 42, kWidth32 = 46, kHeight32 = 50, kPixelRecord32 = 100,
                 kBitsPerPixel32 = 104, kFullWidth32 = 124, kFullHeight32 = 126,
                 kDefaultValue32 = 128;
///@}
/// Bytes of the record the library reads, with 4-byte pointers.
constexpr size_t kSize32 = kDefaultValue32 + sizeof(uint32_t);
/// Byte offsets of the fields on this build.
///@{
constexpr size_t kLeft = At(kLeft32), kTop = At(kTop32), kWidth = At(kWidth32),
                 kHeight = At(kHeight32), kPixelRecord = At(kPixelRecord32),
                 kBitsPerPixel = At(kBitsPerPixel32), kFullWidth = At(kFullWidth32),
                 kFullHeight = At(kFullHeight32), kDefaultValue = At(kDefaultValue32);
///@}
/// Bytes a host must provide for the fields the library reads.
constexpr size_t kSize = kDefaultValue + sizeof(uint32_t);
static_assert(kLeft + sizeof(int16_t) <= kTop && kTop + sizeof(int16_t) <= kWidth &&
                  kWidth + sizeof(int16_t) <= kHeight && kHeight + sizeof(int16_t) <= kPixelRecord &&
                  kPixelRecord + sizeof(void*) <= kBitsPerPixel &&
                  kBitsPerPixel + sizeof(int32_t) <= kFullWidth &&
                  kFullWidth + sizeof(int16_t) <= kFullHeight &&
                  kFullHeight + sizeof(int16_t) <= kDefaultValue,
              "neighbouring fields do not overlap");
static_assert(kPixelRecord % sizeof(void*) == 0, "the pixel record pointer is naturally aligned");
static_assert(kLeft % alignof(int16_t) == 0 && kTop % alignof(int16_t) == 0 &&
              kWidth % alignof(int16_t) == 0 && kHeight % alignof(int16_t) == 0 &&
              kBitsPerPixel % alignof(int32_t) == 0 && kFullWidth % alignof(int16_t) == 0 &&
              kFullHeight % alignof(int16_t) == 0 && kDefaultValue % alignof(uint32_t) == 0);
static_assert(kPointerScale == 1 ? kFullHeight == 126 : kFullHeight == 252);
}  // namespace bitmap

/// The record the bitmap's pixel record pointer names.
///   40 address (pointer) of the pixel memory
namespace bitmap_pixels {
/// Byte offset of the address with 4-byte pointers.
constexpr size_t kAddress32 = 40;
/// Byte offset of the address on this build.
constexpr size_t kAddress = At(kAddress32);
/// Bytes of the record the library reads on this build.
constexpr size_t kSize = kAddress + sizeof(void*);
static_assert(kAddress % sizeof(void*) == 0);
}  // namespace bitmap_pixels

}  // namespace host_layout
