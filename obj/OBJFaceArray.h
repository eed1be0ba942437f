/// @file
/// Block array of faces: grows by whole blocks and never moves a stored face.
#pragma once

#include <cstdint>
#include <vector>

#include "obj/OBJBasic.h"
#include "platform/QOBJExport.h"

namespace WavefrontOBJ {

class OBJVectorArray;

class QOBJ_EXPORT OBJFaceArray {
 public:
  uint32_t _blockSize;
  uint32_t _count;
  int32_t _lastBlock;
  std::vector<OBJFace*> _blocks;

  explicit OBJFaceArray(unsigned long blockSize);
  ~OBJFaceArray();
  OBJFaceArray(OBJFaceArray const&) = delete;
  OBJFaceArray& operator=(OBJFaceArray const&) = delete;

  /// False when a new block cannot be allocated; the array is then unchanged.
  bool push_back(OBJFace const& face);
  /// The caller passes i below _count; an unallocated block stops the process.
  OBJFace const& operator[](unsigned long i) const;
  OBJFace& operator[](unsigned long i);
  void ComputeNormalsAndCenters(OBJVectorArray const& vertices);
  unsigned int FaceTypeCount(unsigned int cornerCount) const;
  /// A malloc'ed buffer of cornerCount * faceCount vertex indices of the faces
  /// with exactly cornerCount corners, owned by the caller; null when there is
  /// no such face or no memory.
  unsigned int* ExtractFaceIndices(unsigned int cornerCount, unsigned int& faceCount) const;
  void RenderNormals(float length, float* color);

  /// Building a face in place, without copying its 1 KB record:
  /// beginPush() returns a default-constructed face in the slot that the next
  /// element will occupy (allocating its block when needed; null when that
  /// fails); commitPush() makes it element _count. A slot that is not
  /// committed is simply reused by the next push.
  OBJFace* beginPush();
  void commitPush();

 private:
  bool ensureSlot();
};

}  // namespace WavefrontOBJ
