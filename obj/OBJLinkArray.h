/// @file
/// Vertex-to-face links: per vertex, a chain of nodes of 12 face indices,
/// kept in a block array of records.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/QOBJExport.h"

namespace WavefrontOBJ {

/// The faces at one vertex: a chain of nodes of kNodeSize face indices.
class QOBJ_EXPORT OBJLinks {
 public:
  /// Face indices a node holds.
  static constexpr unsigned int kNodeSize = 12;

  /// Face indices in this node.
  uint32_t _count = 0;
  /// This node's face indices.
  uint32_t _faceIndices[kNodeSize] = {};
  OBJLinks* _next = nullptr;  ///< owned

  /// An empty chain.
  OBJLinks() = default;
  /// Copies the whole chain.
  ///@{
  OBJLinks(OBJLinks const& other);
  OBJLinks& operator=(OBJLinks const& other);
  ///@}
  /// Frees the rest of the chain.
  ~OBJLinks();

  /// Appends a face index, adding a node when this one is full; false when no memory.
  bool push_back(unsigned long faceIndex);
  /// Face indices in the whole chain.
  unsigned long size() const;
  /// The caller passes i below size().
  unsigned long operator[](unsigned long i) const;

 private:
  void releaseChain();
};

/// For each vertex of the model its OBJLinks, in blocks of _blockSize records.
class QOBJ_EXPORT OBJLinkArray {
 public:
  /// Records a block holds.
  uint32_t _blockSize;
  /// Records held.
  uint32_t _count;
  /// Index of the last block allocated, -1 for none.
  int32_t _lastBlock;
  /// The blocks, each of _blockSize records.
  std::vector<OBJLinks*> _blocks;

  /// An empty array of blocks of `blockSize` records.
  explicit OBJLinkArray(unsigned long blockSize);
  /// Releases the chain of every record, then every block.
  ~OBJLinkArray();
  /// Never copied.
  ///@{
  OBJLinkArray(OBJLinkArray const&) = delete;
  OBJLinkArray& operator=(OBJLinkArray const&) = delete;
  ///@}

  /// Only an empty array can be reserved: n empty records.
  bool reserve(unsigned long n);
  /// Appends a copy of the record (with its chain); false when no block.
  bool push_back(OBJLinks const& links);
  /// The caller passes i below _count; an unallocated block stops the process.
  ///@{
  OBJLinks const& operator[](unsigned long i) const;
  OBJLinks& operator[](unsigned long i);
  ///@}
};

/// An empty chain, handed out where no record exists.
QOBJ_EXPORT extern const OBJLinks gZeroLinks;

}  // namespace WavefrontOBJ
