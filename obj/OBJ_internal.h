// Private helpers of the OBJ model: block storage and the fatal
// consistency check of the block arrays.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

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

// Raw storage for one block of a block array. Blocks of 2 MB or more are
// mapped at a 2 MB boundary and their whole 2 MB spans marked for
// transparent huge pages: a million faces are more than a gigabyte, and
// faulting that in 4 KB pages costs seconds. Fresh mappings read as zero.
// Returns null when the memory cannot be had.
void* AllocateBlock(size_t bytes, bool zeroed);
void FreeBlock(void* block, size_t bytes);

// Whether large blocks ask for huge pages (on by default); the benchmark
// turns it off to show the difference.
void SetHugePageBlocks(bool enabled);

// For tests of allocation failure: after `allowed` further successful block
// allocations every one fails, until called again with a negative value.
void FailBlockAllocationsAfter(long allowed);

// The shared growth step of the block arrays: makes sure the block that
// element `count` falls in exists. Allocates at most one block; on failure
// nothing changes. Slots are raw storage: callers construct in them.
template <class T>
bool EnsureBlockFor(uint32_t blockSize, uint32_t count, int32_t& lastBlock, std::vector<T*>& blocks) {
  const int64_t needed = int64_t(count / blockSize);
  if (needed <= int64_t(lastBlock)) return true;
  if (lastBlock == INT32_MAX) return false;
  blocks.reserve(blocks.size() + 1);
  void* block = AllocateBlock(size_t(blockSize) * sizeof(T), false);
  if (block == nullptr) return false;
  blocks.push_back(static_cast<T*>(block));
  ++lastBlock;
  return true;
}

template <class T>
void FreeBlocks(uint32_t blockSize, std::vector<T*>& blocks) {
  for (T* block : blocks) FreeBlock(block, size_t(blockSize) * sizeof(T));
  blocks.clear();
}

// Block size as the arrays keep it; 0 or more than 32 bits is a mistake of
// the caller that would divide by zero or lose elements.
uint32_t CheckedBlockSize(unsigned long blockSize, const char* module);

}  // namespace qobj::obj
