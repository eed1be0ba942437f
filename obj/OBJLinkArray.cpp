// OBJLinks and OBJLinkArray: the faces that use each vertex, in chains of
// small blocks.
#include "obj/OBJLinkArray.h"

#include <new>

#include "obj/OBJ_internal.h"

namespace WavefrontOBJ {

using qobj::obj::FatalCheck;

// Keeps, for each vertex, the indices of the faces that use it. A record holds the first 12 itself
// and chains further nodes, each owned by the one before, so copying duplicates the chain and
// destroying the head frees it. OBJLinkArray places the head records in raw blocks, constructing
// them in place and destroying them by hand before the blocks are freed. The model reserves one
// empty record per vertex, then appends face indices to each.
const OBJLinks gZeroLinks{};

OBJLinks::OBJLinks(OBJLinks const& other) : _count(other._count) {
  for (uint32_t i = 0; i < _count; ++i) _faceIndices[i] = other._faceIndices[i];
  OBJLinks* tail = this;
  for (const OBJLinks* from = other._next; from != nullptr; from = from->_next) {
    tail->_next = new OBJLinks();
    tail = tail->_next;
    tail->_count = from->_count;
    for (uint32_t i = 0; i < from->_count; ++i) tail->_faceIndices[i] = from->_faceIndices[i];
  }
}

OBJLinks& OBJLinks::operator=(OBJLinks const& other) {
  if (this == &other) return *this;
  // Copying before releasing means that an allocation that throws leaves the old chain in place.
  OBJLinks copy(other);
  releaseChain();
  _count = copy._count;
  for (uint32_t i = 0; i < _count; ++i) _faceIndices[i] = copy._faceIndices[i];
  _next = copy._next;
  // The nodes now belong to this record; without this the destructor of copy would free them.
  copy._next = nullptr;
  return *this;
}

OBJLinks::~OBJLinks() { releaseChain(); }

// Iteratively, so that a vertex used by very many faces cannot exhaust the stack.
void OBJLinks::releaseChain() {
  OBJLinks* node = _next;
  _next = nullptr;
  while (node != nullptr) {
    OBJLinks* next = node->_next;
    // Detached first, because deleting a node runs releaseChain on it too, which would otherwise
    // recurse down the rest.
    node->_next = nullptr;
    delete node;
    node = next;
  }
}

bool OBJLinks::push_back(unsigned long faceIndex) {
  OBJLinks* node = this;
  // Nodes fill strictly in order, so only the last can have room. The 13th index finds the head
  // full, adds a node and lands in its slot 0.
  while (node->_count >= kNodeSize) {
    if (node->_next == nullptr) node->_next = new OBJLinks();
    node = node->_next;
  }
  node->_faceIndices[node->_count++] = uint32_t(faceIndex);
  return true;
}

unsigned long OBJLinks::size() const {
  unsigned long n = 0;
  for (const OBJLinks* node = this; node != nullptr; node = node->_next) n += node->_count;
  return n;
}

unsigned long OBJLinks::operator[](unsigned long i) const {
  const OBJLinks* node = this;
  // Relies on every node before the last being full: index 30 goes to 18, then 6, and is read from
  // slot 6 of the third node.
  while (i >= kNodeSize) {
    node = node->_next;
    FatalCheck(node != nullptr, "i < size()", "operator[]", "OBJLinks", __LINE__);
    i -= kNodeSize;
  }
  return node->_faceIndices[i];
}

OBJLinkArray::OBJLinkArray(unsigned long blockSize)
    : _blockSize(qobj::obj::CheckedBlockSize(blockSize, "OBJLinkArray")), _count(0), _lastBlock(-1) {}

OBJLinkArray::~OBJLinkArray() {
  for (uint32_t i = 0; i < _count; ++i) qobj::obj::ElementAt(*this, i)->~OBJLinks();
  qobj::obj::FreeBlocks(_blockSize, _blocks);
}

bool OBJLinkArray::reserve(unsigned long n) {
  if (_count != 0) return false;
  if (n > UINT32_MAX) return false;
  // Rounded up without n + _blockSize - 1, which wraps where long is 32 bits.
  const unsigned long blocks = n / _blockSize + (n % _blockSize != 0);
  for (unsigned long b = 0; b < blocks; ++b) {
    // Blocks left over from an earlier reserve that failed are used again.
    if (long(b) <= _lastBlock) continue;
    // Room for the pointer comes first, so the push_back below cannot throw and lose a block just
    // allocated.
    _blocks.reserve(_blocks.size() + 1);
    auto* block = static_cast<OBJLinks*>(qobj::obj::AllocateBlock(qobj::obj::BlockBytes<OBJLinks>(_blockSize), true));
    if (block == nullptr) return false;
    // Every slot is constructed, including those past n in the last block.
    for (uint32_t i = 0; i < _blockSize; ++i) new (block + i) OBJLinks();
    _blocks.push_back(block);
    ++_lastBlock;
  }
  _count = uint32_t(n);
  return true;
}

bool OBJLinkArray::push_back(OBJLinks const& links) {
  if (_count == UINT32_MAX) return false;
  if (!qobj::obj::EnsureBlockFor(_blockSize, _count, _lastBlock, _blocks)) return false;
  new (qobj::obj::ElementAt(*this, _count)) OBJLinks(links);
  // Counted only once built, so a copy that throws leaves no half-made record for the destructor
  // to visit.
  ++_count;
  return true;
}

OBJLinks const& OBJLinkArray::operator[](unsigned long i) const {
  const unsigned long block = i / _blockSize;
  // Checks the block, not i against _count. With blocks of 4000, index 4500 is slot 500 of block
  // 1.
  FatalCheck(block < _blocks.size() && long(block) <= _lastBlock, "block allocated", "operator[]",
             "OBJLinkArray", qobj::obj::check_line::kLinkArrayIndex);
  return _blocks[block][i % _blockSize];
}

OBJLinks& OBJLinkArray::operator[](unsigned long i) {
  return const_cast<OBJLinks&>(static_cast<OBJLinkArray const&>(*this)[i]);
}

}  // namespace WavefrontOBJ
