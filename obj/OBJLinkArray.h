/// @file
/// Vertex-to-face links: per vertex, a chain of nodes of 12 face indices,
/// kept in a block array of records.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/QOBJExport.h"

namespace WavefrontOBJ {

class QOBJ_EXPORT OBJLinks {
 public:
  static constexpr unsigned int kNodeSize = 12;

  uint32_t _count = 0;
  uint32_t _faceIndices[kNodeSize] = {};
  OBJLinks* _next = nullptr;  ///< owned

  OBJLinks() = default;
  /// Copies the whole chain.
  OBJLinks(OBJLinks const& other);
  OBJLinks& operator=(OBJLinks const& other);
  ~OBJLinks();

  bool push_back(unsigned long faceIndex);
  unsigned long size() const;
  /// The caller passes i below size().
  unsigned long operator[](unsigned long i) const;

 private:
  void releaseChain();
};

class QOBJ_EXPORT OBJLinkArray {
 public:
  uint32_t _blockSize;
  uint32_t _count;
  int32_t _lastBlock;
  std::vector<OBJLinks*> _blocks;

  explicit OBJLinkArray(unsigned long blockSize);
  /// Releases the chain of every record, then every block.
  ~OBJLinkArray();
  OBJLinkArray(OBJLinkArray const&) = delete;
  OBJLinkArray& operator=(OBJLinkArray const&) = delete;

  /// Only an empty array can be reserved: n empty records.
  bool reserve(unsigned long n);
  /// Appends a copy of the record (with its chain); false when no block.
  bool push_back(OBJLinks const& links);
  /// The caller passes i below _count; an unallocated block stops the process.
  OBJLinks const& operator[](unsigned long i) const;
  OBJLinks& operator[](unsigned long i);
};

QOBJ_EXPORT extern const OBJLinks gZeroLinks;

}  // namespace WavefrontOBJ
