// Private helpers of the OBJ model: block storage, where an element of a
// block array lives, and the fatal consistency check of the block arrays.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <vector>

#include "obj/OBJCount.h"
#include "platform/CheckedSize_internal.h"

namespace qobj::obj {

// Stops the process after naming the check, the function, the source module
// and the line. Only for mistakes of the library's own code, never for input.
[[noreturn]] void FatalCheckFailed(const char* condition, const char* function, const char* module,
                                   int line);

inline void FatalCheck(bool ok, const char* condition, const char* function, const char* module,
                       int line) {
  if (!ok) [[unlikely]]
    FatalCheckFailed(condition, function, module, line);
}

// The lines the checks have always reported, kept so reports stay comparable.
namespace check_line {
constexpr int kVectorArrayIndex = 61;
constexpr int kFaceArrayIndex = 64;
constexpr int kFaceArrayExtract = 148;
constexpr int kLinkArrayIndex = 140;
}  // namespace check_line

// The faces of a chunk that one thread of the whole-model writer lays out
// (0: the usual 8192), and 32 times that, the faces a task of its group
// index fills.
// Tests make it small, so that every case of the face-order rule meets a
// chunk boundary and a task boundary.
void SetWriterFacesPerChunk(uint32_t faces);

// Raw storage for one block of a block array. Blocks of 2 MB or more are
// mapped at a 2 MB boundary (with `prefault` false right below the one
// mapped before when that space is free) and marked for transparent huge
// pages: a million faces are more than a gigabyte, and faulting that in
// 4 KB pages costs seconds. Fresh mappings read as zero.
// Returns null when the memory cannot be had.
// `prefault` false leaves the faulting in to FaultIn by whoever fills it.
void* AllocateBlock(size_t bytes, bool zeroed, bool prefault = true);
// Up to `count` blocks of `bytes` that are filled later, into out: the
// mapped ones as one range, one mapping and one piece of advice for all
// rather than one each. Returns how many it gave (the first ones).
size_t AllocateBlocks(size_t bytes, size_t count, void** out);
// Faults in the pages of [at, at + bytes), raw storage, for writing.
void FaultIn(void* at, size_t bytes);
void FreeBlock(void* block, size_t bytes);
// Whether blocks of `bytes` are mapped; the distance between two such
// blocks mapped together (their size in whole pages); and the unmapping of
// `count` of them that lie next to each other from `first` on.
bool MappedBlocks(size_t bytes);
size_t MappedBlockStride(size_t bytes);
void FreeMappedBlocks(void* first, size_t count, size_t bytes);

// Whether large blocks ask for huge pages (on by default); the benchmark
// turns it off to show the difference.
void SetHugePageBlocks(bool enabled);

// For tests of allocation failure: after `allowed` further successful block
// allocations every one fails, until called again with a negative value.
void FailBlockAllocationsAfter(long allowed);

// The bytes of a block of `blockSize` elements; SIZE_MAX, which no
// allocation gives, when they pass it (a 32-bit host).
template <class T>
size_t BlockBytes(uint32_t blockSize) {
  return qobj::platform::CheckedMul(size_t(blockSize), sizeof(T)).value_or(SIZE_MAX);
}

// The shared growth step of the block arrays: makes sure the block that
// element `count` falls in exists. Allocates at most one block; on failure
// nothing changes. Slots are raw storage: callers construct in them.
template <class T>
bool EnsureBlockFor(uint32_t blockSize, uint32_t count, int32_t& lastBlock, std::vector<T*>& blocks,
                    bool prefault = true) {
  const int64_t needed = int64_t(count / blockSize);
  if (needed <= int64_t(lastBlock)) return true;
  if (lastBlock == INT32_MAX) return false;
  blocks.reserve(blocks.size() + 1);
  void* block = AllocateBlock(BlockBytes<T>(blockSize), false, prefault);
  if (block == nullptr) return false;
  blocks.push_back(static_cast<T*>(block));
  ++lastBlock;
  return true;
}

// The blocks for every element below `count`, those still missing
// allocated together. On failure the blocks had are kept.
template <class T>
bool EnsureBlocksFor(uint32_t blockSize, uint32_t count, int32_t& lastBlock, std::vector<T*>& blocks) {
  if (count == 0) return true;
  const int64_t needed = int64_t((count - 1) / blockSize) - int64_t(lastBlock);
  if (needed <= 0) return true;
  if (int64_t(lastBlock) + needed > INT32_MAX) return false;
  blocks.reserve(blocks.size() + size_t(needed));
  std::vector<void*> fresh(static_cast<size_t>(needed));
  const size_t given = AllocateBlocks(BlockBytes<T>(blockSize), fresh.size(), fresh.data());
  for (size_t i = 0; i < given; ++i) blocks.push_back(static_cast<T*>(fresh[i]));
  lastBlock += int32_t(given);
  return given == fresh.size();
}

// The mapped blocks of `blocks` in ranges of blocks that lie next to each
// other, as the parallel read and the placement below the last block leave
// them: fn(blocks in the range, its start, its bytes). A range is unmapped
// in one call: one per block cost a thousand calls for a large model, and
// each split the huge page it shared with its neighbour.
template <class T, class Fn>
void ForEachMappedRange(uint32_t blockSize, std::vector<T*> const& blocks, Fn&& fn) {
  const uintptr_t step = MappedBlockStride(BlockBytes<T>(blockSize));
  size_t i = 0;
  while (i < blocks.size()) {
    uintptr_t low = reinterpret_cast<uintptr_t>(blocks[i]), high = low + step;
    size_t j = i + 1;
    for (; j < blocks.size(); ++j) {
      const uintptr_t at = reinterpret_cast<uintptr_t>(blocks[j]);
      if (at == high) {
        high += step;
      } else if (at + step == low) {
        low = at;
      } else {
        break;
      }
    }
    fn(j - i, reinterpret_cast<void*>(low), size_t(high - low));
    i = j;
  }
}

template <class T>
void FreeBlocks(uint32_t blockSize, std::vector<T*>& blocks) {
  const size_t bytes = BlockBytes<T>(blockSize);
  if (!MappedBlocks(bytes)) {
    for (T* block : blocks) FreeBlock(block, bytes);
    blocks.clear();
    return;
  }
  ForEachMappedRange(blockSize, blocks,
                     [&](size_t count, void* first, size_t) { FreeMappedBlocks(first, count, bytes); });
  blocks.clear();
}

// Memory about to be freed whose pages are given back first.
struct PageRange {
  void* at;
  size_t bytes;
};

// The ranges of the mapped blocks of `blocks`, appended to `ranges`.
template <class T>
void AddBlockRanges(uint32_t blockSize, std::vector<T*> const& blocks, std::vector<PageRange>& ranges) {
  if (!MappedBlocks(BlockBytes<T>(blockSize))) return;
  ForEachMappedRange(blockSize, blocks, [&](size_t, void* first, size_t bytes) { ranges.push_back({first, bytes}); });
}

// Gives back the whole pages of `ranges`, whose contents are lost (they
// stay mapped, reading as zeros), from several threads when they are large
// enough for threads to pay. False when they are not: nothing is done.
bool ReleaseFromThreads(std::vector<PageRange> const& ranges);

// The element type of a block array, const for a const array.
template <class Array>
using BlockElement = std::conditional_t<std::is_const_v<Array>,
                                        const std::remove_pointer_t<typename decltype(Array::_blocks)::value_type>,
                                        std::remove_pointer_t<typename decltype(Array::_blocks)::value_type>>;

// Element i of a block array: the one place that knows where it lives.
template <class Array>
BlockElement<Array>* ElementAt(Array& array, uint32_t i) {
  return array._blocks[i / array._blockSize] + i % array._blockSize;
}

// Element i of a block array without the division by the block size,
// which costs more than the rest of a face's corner: the quotient of a
// 32-bit index by a 32-bit size from one multiply by the rounded-up 2^64 /
// size, exact for every such index and size (a size of 1 is its own case).
// Where there is no 128-bit product (32-bit targets) it divides.
template <class Array>
class ElementLocator {
 public:
  explicit ElementLocator(Array& array)
      : array_(array),
        blockSize_(array._blockSize),
        magic_(array._blockSize > 1 ? UINT64_MAX / array._blockSize + 1 : 0) {}

  BlockElement<Array>* operator()(uint32_t i) const {
#if defined(__SIZEOF_INT128__)
    const uint32_t block = blockSize_ == 1 ? i : uint32_t((static_cast<unsigned __int128>(magic_) * i) >> 64);
#else
    const uint32_t block = i / blockSize_;
#endif
    return array_._blocks[block] + (i - block * blockSize_);
  }

 private:
  Array& array_;
  uint32_t blockSize_;
  uint64_t magic_;
};

// The slots first, first + 1, ... of a block array in turn, a block at a
// time.
template <class Array>
class SlotCursor {
 public:
  using Element = BlockElement<Array>;

  SlotCursor(Array& array, uint32_t first) : array_(array), next_(first) {}

  // The slot next() gives, not yet taken.
  Element* current() {
    if (at_ == blockEnd_) {
      at_ = ElementAt(array_, next_);
      blockEnd_ = at_ + (array_._blockSize - next_ % array_._blockSize);
    }
    return at_;
  }
  Element* next() {
    Element* slot = current();
    ++next_;
    ++at_;
    return slot;
  }
  // The slot `ahead` places on, or null past the current block.
  Element* peek(uint32_t ahead) const { return uint32_t(blockEnd_ - at_) > ahead ? at_ + ahead : nullptr; }

 private:
  Array& array_;
  uint32_t next_;
  Element* at_ = nullptr;
  Element* blockEnd_ = nullptr;
};

// Block size as the arrays keep it; 0 or more than 32 bits is a mistake of
// the caller that would divide by zero or lose elements.
uint32_t CheckedBlockSize(unsigned long blockSize, const char* module);

}  // namespace qobj::obj
