/// @file
/// Block array of vectors: grows by whole blocks and never moves a stored
/// element, so references to elements stay valid for the array's life.
#pragma once

#include <cstdint>
#include <vector>

#include "obj/OBJBasic.h"
#include "platform/QOBJExport.h"

namespace WavefrontOBJ {

class QOBJ_EXPORT OBJVectorArray {
 public:
  uint32_t _blockSize;
  uint32_t _count;
  int32_t _lastBlock;
  std::vector<OBJVector*> _blocks;

  explicit OBJVectorArray(unsigned long blockSize);
  ~OBJVectorArray();
  OBJVectorArray(OBJVectorArray const&) = delete;
  OBJVectorArray& operator=(OBJVectorArray const&) = delete;

  /// False when a new block cannot be allocated; the array is then unchanged.
  bool push_back(OBJVector const& v);
  /// The caller passes i below _count; an unallocated block stops the process.
  OBJVector const& operator[](unsigned long i) const;
  OBJVector& operator[](unsigned long i);
  bool Contains(OBJVector const& v) const;
  bool IsSubsetOf(OBJVectorArray const& other) const;
  /// Writes _count * 4 floats (x, y, z, w per element) to destination.
  void ExtractVertices(void* destination);
};

}  // namespace WavefrontOBJ
