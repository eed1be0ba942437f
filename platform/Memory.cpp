#include "platform/Memory.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "platform/Files_internal.h"
#include "platform/MemoryBudget_internal.h"
#include "platform/Sanitizers_internal.h"

int32_t gAllocatedMem = 0;
uint8_t gMemAllocationFailed = 0;
uint8_t gMem_SkipNExtErrorMessage = 0;

namespace {

// Each block carries its size in front of it, so Sys_GetMemSize reports
// exactly what was asked for whatever the system allocator rounds up to.
// The header keeps the caller's block at the strictest fundamental alignment.
struct alignas(std::max_align_t) BlockHeader {
  int32_t size;
};
static_assert(sizeof(BlockHeader) % alignof(std::max_align_t) == 0);

BlockHeader* HeaderOf(const void* address) {
  return reinterpret_cast<BlockHeader*>(
      const_cast<unsigned char*>(static_cast<const unsigned char*>(address)) - sizeof(BlockHeader));
}

// Blocks from this size on are admitted first (MemoryBudget_internal.h):
// bitmaps and PSD file images, which can be as large as the host asks.
constexpr int32_t kAdmittedSize = int32_t(1) << 20;

// Blocks from this size on are mappings of their own, aligned to and
// advised for 2 MB pages: a bitmap or a PSD file image is then faulted in
// a five-hundredth as many faults, and goes back to the system as soon as
// it is freed. Under AddressSanitizer the heap serves, so that its checks
// see the blocks.
constexpr size_t kHugePage = size_t(2) << 20;
constexpr int32_t kMappedSize = int32_t(kHugePage);
bool IsMapped(int32_t size) { return !qobj::platform::kAddressSanitized && size >= kMappedSize; }

// Header and block in whole large pages.
size_t MappedLength(int32_t size) {
  return (sizeof(BlockHeader) + size_t(size) + kHugePage - 1) & ~(kHugePage - 1);
}

// A large-page-aligned mapping of MappedLength(size) bytes.
void* MapBlock(int32_t size) {
  namespace posix = qobj::platform::posix;
  const size_t length = MappedLength(size);
  void* block = posix::MapAlignedPages(length, kHugePage);
  if (block != nullptr) posix::AdviseHugePages(block, length);
  return block;
}

void AddToAllocated(int32_t size) {
  const int64_t total = int64_t(gAllocatedMem) + size;
  gAllocatedMem = total > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max()
                                                              : int32_t(total);
}

}  // namespace

void* MY_MEM_MALLOC(int32_t size, const char*) {
  gMem_SkipNExtErrorMessage = 0;
  const bool admitted = size >= 0 && (size < kAdmittedSize || qobj::platform::AdmitAllocation(uint64_t(size)));
  void* raw = !admitted       ? nullptr
              : IsMapped(size) ? MapBlock(size)
                               : std::malloc(sizeof(BlockHeader) + size_t(size));
  if (raw == nullptr) {
    gMemAllocationFailed = 1;
    return nullptr;
  }
  auto* header = new (raw) BlockHeader{size};
  AddToAllocated(header->size);
  qobj::platform::NoteHeld(size);
  return header + 1;
}

void* MY_MEM_MALLOC_CLEAR(int32_t size, const char* tag) {
  void* block = MY_MEM_MALLOC(size, tag);
  // A fresh mapping is zero already.
  if (block != nullptr && size > 0 && !IsMapped(size)) std::memset(block, 0, size_t(size));
  return block;
}

void MY_MEM_FREE(void* address) {
  if (address == nullptr) return;
  BlockHeader* header = HeaderOf(address);
  const int32_t size = header->size;
  qobj::platform::NoteHeld(-int64_t(size));
  if (IsMapped(size)) {
    qobj::platform::posix::UnmapPages(header, MappedLength(size));
  } else {
    std::free(header);
  }
}

int32_t Sys_GetMemSize(const void* address) {
  if (address == nullptr) return 0;
  return HeaderOf(address)->size;
}

void Sys_MemCopy(void* destination, const void* source, int32_t count) {
  if (count > 0) std::memcpy(destination, source, size_t(count));
}

void Sys_MemMove(void* destination, const void* source, int32_t count) {
  if (count > 0) std::memmove(destination, source, size_t(count));
}

void Sys_MemSet(void* destination, uint8_t value, int32_t count) {
  if (count > 0) std::memset(destination, value, size_t(count));
}

void Sys_MemZero(void* destination, int32_t count) {
  if (count > 0) std::memset(destination, 0, size_t(count));
}
