// OBJVectorArray: the block array of vectors, its checked access, subsets
// and the floats it extracts for the host.
#include "obj/OBJVectorArray.h"

#include <cstring>
#include <new>

#include "obj/OBJ_internal.h"

namespace WavefrontOBJ {

using qobj::obj::FatalCheck;

OBJVectorArray::OBJVectorArray(unsigned long blockSize)
    : _blockSize(qobj::obj::CheckedBlockSize(blockSize, "OBJVectorArray")), _count(0), _lastBlock(-1) {}

OBJVectorArray::~OBJVectorArray() { qobj::obj::FreeBlocks(_blockSize, _blocks); }

// The count is raised last, so a failed block allocation leaves it as it was. Refusing at
// UINT32_MAX keeps it from wrapping to 0.
bool OBJVectorArray::push_back(OBJVector const& v) {
  if (_count == UINT32_MAX) return false;
  if (!qobj::obj::EnsureBlockFor(_blockSize, _count, _lastBlock, _blocks)) return false;
  new (qobj::obj::ElementAt(*this, _count)) OBJVector(v);
  ++_count;
  return true;
}

// The check covers blocks, not elements: with two blocks of 4 allocated and 5 vectors held, index
// 7 passes although nothing was stored there, and index 8 stops.
OBJVector const& OBJVectorArray::operator[](unsigned long i) const {
  const unsigned long block = i / _blockSize;
  FatalCheck(block < _blocks.size() && long(block) <= _lastBlock, "block allocated", "operator[]",
             "OBJVectorArray", qobj::obj::check_line::kVectorArrayIndex);
  return _blocks[block][i % _blockSize];
}

OBJVector& OBJVectorArray::operator[](unsigned long i) {
  return const_cast<OBJVector&>(static_cast<OBJVectorArray const&>(*this)[i]);
}

// Components compare as floats, so 0 equals -0 and a vector with a NaN matches nothing, itself
// included.
bool OBJVectorArray::Contains(OBJVector const& v) const {
  for (uint32_t i = 0; i < _count; ++i) {
    const OBJVector& e = *qobj::obj::ElementAt(*this, i);
    if (e.x == v.x && e.y == v.y && e.z == v.z && e.w == v.w) return true;
  }
  return false;
}

// An empty array counts as a subset of nothing. Each vector costs a linear search of `other`, and
// duplicates need only one match there.
bool OBJVectorArray::IsSubsetOf(OBJVectorArray const& other) const {
  if (_count == 0) return false;
  for (uint32_t i = 0; i < _count; ++i) {
    if (!other.Contains(*qobj::obj::ElementAt(*this, i))) return false;
  }
  return true;
}

void OBJVectorArray::ExtractVertices(void* destination) {
  static_assert(sizeof(OBJVector) == 4 * sizeof(float));
  auto* out = static_cast<unsigned char*>(destination);
  uint32_t left = _count;
  // Goes by the vectors left, not the blocks: 10 vectors in blocks of 4 copy as 4, 4 and 2, and an
  // empty array touches neither blocks nor destination.
  for (size_t b = 0; left > 0; ++b) {
    const uint32_t n = left < _blockSize ? left : _blockSize;
    std::memcpy(out, _blocks[b], size_t(n) * sizeof(OBJVector));
    out += size_t(n) * sizeof(OBJVector);
    left -= n;
  }
}

}  // namespace WavefrontOBJ
