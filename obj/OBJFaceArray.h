/// @file
/// Block array of faces: grows by whole blocks and never moves a stored face.
#pragma once

#include <cstdint>
#include <vector>

#include "obj/OBJBasic.h"
#include "platform/QOBJExport.h"

namespace WavefrontOBJ {

class OBJVectorArray;

/// The model's faces, in blocks of _blockSize records that never move.
class QOBJ_EXPORT OBJFaceArray {
 public:
  /// Faces a block holds.
  uint32_t _blockSize;
  /// Faces held.
  uint32_t _count;
  /// Index of the last block allocated, -1 for none.
  int32_t _lastBlock;
  /// The blocks, each of _blockSize faces.
  std::vector<OBJFace*> _blocks;

  /// An empty array of blocks of `blockSize` faces.
  explicit OBJFaceArray(unsigned long blockSize);
  /// Frees every block.
  ~OBJFaceArray();
  /// Never copied.
  ///@{
  OBJFaceArray(OBJFaceArray const&) = delete;
  OBJFaceArray& operator=(OBJFaceArray const&) = delete;
  ///@}

  /// False when a new block cannot be allocated; the array is then unchanged.
  bool push_back(OBJFace const& face);
  /// The caller passes i below _count; an unallocated block stops the process.
  ///@{
  OBJFace const& operator[](unsigned long i) const;
  OBJFace& operator[](unsigned long i);
  ///@}
  /// Sets every face's normal and centre from `vertices`.
  void ComputeNormalsAndCenters(OBJVectorArray const& vertices);
  /// The faces with exactly `cornerCount` corners.
  unsigned int FaceTypeCount(unsigned int cornerCount) const;
  /// A malloc'ed buffer of cornerCount * faceCount vertex indices of the faces
  /// with exactly cornerCount corners, owned by the caller; null when there is
  /// no such face or no memory.
  unsigned int* ExtractFaceIndices(unsigned int cornerCount, unsigned int& faceCount) const;
  /// Nothing: there is no display to draw on.
  void RenderNormals(float length, float* color);

  /// Building a face in place, without copying its 1 KB record:
  /// beginPush() returns a default-constructed face in the slot that the next
  /// element will occupy (allocating its block when needed; null when that
  /// fails); commitPush() makes it element _count. A slot that is not
  /// committed is simply reused by the next push.
  ///@{
  OBJFace* beginPush();
  void commitPush();
  ///@}

 private:
  bool ensureSlot();
};

}  // namespace WavefrontOBJ
