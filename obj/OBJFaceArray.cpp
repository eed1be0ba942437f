// OBJFaceArray: the block array of faces, its checked access, and the
// face lists it extracts for the host.
#include "obj/OBJFaceArray.h"

#include <cstdlib>
#include <new>
#include <optional>

#include "obj/OBJVectorArray.h"
#include "obj/OBJ_internal.h"
#include "platform/CheckedSize_internal.h"

namespace WavefrontOBJ {

using qobj::obj::FatalCheck;

// The block size is checked for 0 because indexing divides by it. A _lastBlock of -1 means that no
// block exists yet.
OBJFaceArray::OBJFaceArray(unsigned long blockSize)
    : _blockSize(qobj::obj::CheckedBlockSize(blockSize, "OBJFaceArray")), _count(0), _lastBlock(-1) {}

OBJFaceArray::~OBJFaceArray() { qobj::obj::FreeBlocks(_blockSize, _blocks); }

bool OBJFaceArray::ensureSlot() {
  // One more face would wrap the 32-bit count to 0.
  if (_count == UINT32_MAX) return false;
  return qobj::obj::EnsureBlockFor(_blockSize, _count, _lastBlock, _blocks);
}

// On false nothing was added and the count is unchanged.
bool OBJFaceArray::push_back(OBJFace const& face) {
  OBJFace* slot = beginPush();
  if (slot == nullptr) return false;
  // Every field, _normal and _center included: the model computes them
  // before it stores the face.
  *slot = face;
  commitPush();
  return true;
}

// Constructs an empty face in the slot just past the end without counting it. The caller fills it
// and calls commitPush(); if it does not, the next beginPush() reuses the same slot.
OBJFace* OBJFaceArray::beginPush() {
  if (!ensureSlot()) return nullptr;
  return new (qobj::obj::ElementAt(*this, _count)) OBJFace();
}

// Valid only after a beginPush() that returned a slot, and once for each.
void OBJFaceArray::commitPush() { ++_count; }

OBJFace const& OBJFaceArray::operator[](unsigned long i) const {
  const unsigned long block = i / _blockSize;
  // The check is by block, not by _count, so callers must keep i below the count themselves. With
  // blocks of 4000, index 8001 is slot 1 of block 2. The comparison is signed so that a _lastBlock
  // of -1 refuses block 0.
  FatalCheck(block < _blocks.size() && long(block) <= _lastBlock, "block allocated", "operator[]",
             "OBJFaceArray", qobj::obj::check_line::kFaceArrayIndex);
  return _blocks[block][i % _blockSize];
}

OBJFace& OBJFaceArray::operator[](unsigned long i) {
  return const_cast<OBJFace&>(static_cast<OBJFaceArray const&>(*this)[i]);
}

void OBJFaceArray::ComputeNormalsAndCenters(OBJVectorArray const& vertices) {
  for (uint32_t i = 0; i < _count; ++i) qobj::obj::ElementAt(*this, i)->ComputeNormalAndCenter(vertices);
}

unsigned int OBJFaceArray::FaceTypeCount(unsigned int cornerCount) const {
  unsigned int n = 0;
  for (uint32_t i = 0; i < _count; ++i) {
    if (qobj::obj::ElementAt(*this, i)->_vertexCount == cornerCount) ++n;
  }
  return n;
}

// Counts the matching faces first, then fills a buffer of exactly that size: two triangles give 6
// indices, face after face. The buffer comes from malloc and passes to the caller. Null with a
// faceCount of 0 means no such face; null with another count means the size overflowed or memory
// ran out.
unsigned int* OBJFaceArray::ExtractFaceIndices(unsigned int cornerCount, unsigned int& faceCount) const {
  faceCount = FaceTypeCount(cornerCount);
  if (faceCount == 0) return nullptr;
  const std::optional<size_t> vertexICount = qobj::platform::CheckedMul(size_t(cornerCount), size_t(faceCount));
  const std::optional<size_t> bytes =
      vertexICount ? qobj::platform::CheckedMul(*vertexICount, sizeof(unsigned int)) : std::nullopt;
  if (!bytes) return nullptr;
  // Asking for at least one byte keeps a null result meaning failure when cornerCount is 0.
  auto* buffer = static_cast<unsigned int*>(std::malloc(*bytes == 0 ? 1 : *bytes));
  if (buffer == nullptr) return nullptr;
  size_t vertexI = 0;
  for (uint32_t i = 0; i < _count; ++i) {
    const OBJFace& face = *qobj::obj::ElementAt(*this, i);
    if (face._vertexCount != cornerCount) continue;
    for (uint32_t c = 0; c < cornerCount; ++c) buffer[vertexI++] = face._vertexIndices[c];
  }
  // Both passes must have picked the same faces, or the buffer would be part unset or overrun.
  FatalCheck(vertexI == *vertexICount, "vertexI == vertexICount", "ExtractFaceIndices", "OBJFaceArray",
             qobj::obj::check_line::kFaceArrayExtract);
  return buffer;
}

void OBJFaceArray::RenderNormals(float, float*) {}

}  // namespace WavefrontOBJ
