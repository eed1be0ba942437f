/// @file
/// Block array of vectors: grows by whole blocks and never moves a stored
/// element, so references to elements stay valid for the array's life.
#pragma once

#include <cstdint>
#include <vector>

#include "obj/OBJBasic.h"
#include "platform/QOBJExport.h"

namespace WavefrontOBJ {

/// Vectors of the model (positions, normals or texture coordinates), in blocks
/// of _blockSize records that never move.
class QOBJ_EXPORT OBJVectorArray {
 public:
  /// Vectors a block holds.
  uint32_t _blockSize;
  /// Vectors held.
  uint32_t _count;
  /// Index of the last block allocated, -1 for none.
  int32_t _lastBlock;
  /// The blocks, each of _blockSize vectors.
  std::vector<OBJVector*> _blocks;

  /// An empty array of blocks of `blockSize` vectors.
  explicit OBJVectorArray(unsigned long blockSize);
  /// Frees every block.
  ~OBJVectorArray();
  /// Never copied.
  ///@{
  OBJVectorArray(OBJVectorArray const&) = delete;
  OBJVectorArray& operator=(OBJVectorArray const&) = delete;
  ///@}

  /// False when a new block cannot be allocated; the array is then unchanged.
  bool push_back(OBJVector const& v);
  /// The caller passes i below _count; an unallocated block stops the process.
  ///@{
  OBJVector const& operator[](unsigned long i) const;
  OBJVector& operator[](unsigned long i);
  ///@}
  /// True when a vector of the array equals v in all four components.
  bool Contains(OBJVector const& v) const;
  /// True when every vector of the array is in `other` (Contains).
  bool IsSubsetOf(OBJVectorArray const& other) const;
  /// Writes _count * 4 floats (x, y, z, w per element) to destination.
  void ExtractVertices(void* destination);
};

}  // namespace WavefrontOBJ
