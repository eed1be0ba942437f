#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "obj/OBJ_internal.h"
#include "platform/CheckedSize_internal.h"
#include "platform/Files_internal.h"
#include "platform/MemoryBudget_internal.h"
#include "platform/Sanitizers_internal.h"
#include "platform/Workers_internal.h"

namespace qobj::obj {
namespace {

namespace posix = qobj::platform::posix;

constexpr size_t kHugePage = size_t(2) << 20;
// Blocks from this size on are mapped: the smallest block of a model's
// arrays (4000 vectors) is larger, so a freed model leaves nothing of its
// arrays in the heap, where freed memory stays with the process.
constexpr size_t kMappedBytes = size_t(32) << 10;

// Every size a mapping is made of (the block in whole pages, the span it
// is cut from) is at most its bytes and a huge page: larger blocks are
// refused before those sums could wrap.
bool TooLarge(size_t bytes) { return bytes > SIZE_MAX - kHugePage; }

std::atomic<bool> sHugePages{true};
std::atomic<long> sAllowedAllocations{-1};

// How many of `count` allocations the test hook lets through, counted off.
size_t AllocationsAllowed(size_t count) {
  long allowed = sAllowedAllocations.load(std::memory_order_relaxed);
  while (allowed >= 0) {
    const long given = long(std::min(count, size_t(allowed)));
    if (sAllowedAllocations.compare_exchange_weak(allowed, allowed - given)) return size_t(given);
  }
  return count;
}

bool AllocationRefused() { return AllocationsAllowed(1) == 0; }

// Large blocks are mapped rather than taken from malloc so that their pages
// come and go with the block, and those of 2 MB or more can be aligned to
// huge pages. Under AddressSanitizer everything goes through malloc to
// keep its checks.
bool Mapped(size_t bytes) { return !platform::kAddressSanitized && bytes >= kMappedBytes; }

// The start of the block mapped last. A block that is filled only after
// the blocks around it are mapped (the parallel read allocates a round's
// blocks first) is put right below it when that space is free, so that the
// two make one range whose huge pages run across their border; a block on
// its own leaves its last part of a 2 MB span (a tenth of a face block) to
// 4 KB pages. A block filled as soon as it is mapped is not: its unaligned
// start would fall to 4 KB pages before its neighbour exists.
std::atomic<uintptr_t> sLastMapped{0};

void AdviseWhole(void* block, size_t bytes) {
  // The kernel uses huge pages only for 2 MB spans that lie wholly in
  // mapped memory, so the advice makes nothing resident beyond the block.
  if (sHugePages.load(std::memory_order_relaxed)) posix::AdviseHugePages(block, bytes);
}

void* MapBelowLast(size_t rounded) {
  const uintptr_t last = sLastMapped.load(std::memory_order_relaxed);
  if (last <= rounded) return nullptr;
  void* wanted = reinterpret_cast<void*>(last - rounded);
  void* at = posix::MapPages(rounded, wanted);
  if (at == wanted) return at;
  posix::UnmapPages(at, rounded);
  return nullptr;
}

void* MapAligned(size_t bytes, bool filledLater) {
  if (TooLarge(bytes)) return nullptr;
  const size_t rounded = MappedBlockStride(bytes);
  if (rounded < kHugePage) return posix::MapPages(rounded);
  if (void* block = filledLater ? MapBelowLast(rounded) : nullptr) {
    AdviseWhole(block, rounded);
    sLastMapped.store(reinterpret_cast<uintptr_t>(block), std::memory_order_relaxed);
    return block;
  }
  void* block = posix::MapAlignedPages(rounded, kHugePage);
  if (block == nullptr) return nullptr;
  AdviseWhole(block, rounded);
  sLastMapped.store(reinterpret_cast<uintptr_t>(block), std::memory_order_relaxed);
  return block;
}

// Faults in the whole pages of a fresh block in one call rather than one
// trap per page as the block fills.
void Prefault(void* block, size_t bytes) {
  if (!platform::kAddressSanitized) posix::PopulateForWrite(block, bytes);
}

// What a block holds of the process's memory, as admitted and counted.
size_t HeldBy(size_t bytes) { return Mapped(bytes) ? MappedBlockStride(bytes) : bytes; }

}  // namespace

void* AllocateBlock(size_t bytes, bool zeroed, bool prefault) {
  if (TooLarge(bytes) || AllocationRefused() || !platform::AdmitAllocation(HeldBy(bytes))) return nullptr;
  void* block = nullptr;
  if (Mapped(bytes)) {
    block = MapAligned(bytes, !prefault);
    // Below a huge page the block gets 4 KB pages, faulted in at once.
    if (block != nullptr && prefault && bytes < kHugePage) Prefault(block, bytes);
  } else {
    block = zeroed ? std::calloc(1, bytes) : std::malloc(bytes == 0 ? 1 : bytes);
    if (block != nullptr && prefault) Prefault(block, bytes);
  }
  if (block != nullptr) platform::NoteHeld(int64_t(HeldBy(bytes)));
  return block;
}

// One write per page: from many threads at once it measured several times
// faster than MADV_POPULATE_WRITE, which here often waited far longer than
// the zeroing of the pages takes.
void FaultIn(void* at, size_t bytes) {
  auto* p = static_cast<volatile unsigned char*>(at);
  // By offset: the end address of a block at the top of a 32-bit address
  // space is 0.
  const size_t first = (4096 - reinterpret_cast<uintptr_t>(at) % 4096) % 4096;
  for (size_t offset = first; offset < bytes; offset += 4096) p[offset] = 0;
  if (bytes > 0) p[0] = 0;
}

size_t AllocateBlocks(size_t bytes, size_t count, void** out) {
  if (TooLarge(bytes)) return 0;
  if (!Mapped(bytes)) {
    for (size_t i = 0; i < count; ++i) {
      out[i] = AllocateBlock(bytes, false, false);
      if (out[i] == nullptr) return i;
    }
    return count;
  }
  const size_t given = AllocationsAllowed(count);
  const size_t stride = MappedBlockStride(bytes);
  // On 32-bit a round of a few million faces passes SIZE_MAX: refused,
  // as a range larger than the address space is.
  const std::optional<size_t> total = platform::CheckedMul(stride, given);
  if (given == 0 || !total || !platform::AdmitAllocation(*total)) return 0;
  auto* range = static_cast<char*>(MapAligned(*total, true));
  if (range == nullptr) return 0;
  platform::NoteHeld(int64_t(*total));
  for (size_t i = 0; i < given; ++i) out[i] = range + i * stride;
  return given;
}

bool MappedBlocks(size_t bytes) { return Mapped(bytes); }

size_t MappedBlockStride(size_t bytes) { return (bytes + 4095) & ~size_t(4095); }

void FreeMappedBlocks(void* first, size_t count, size_t bytes) {
  const size_t stride = MappedBlockStride(bytes);
  if (const std::optional<size_t> total = platform::CheckedMul(stride, count)) {
    posix::UnmapPages(first, *total);
    platform::NoteHeld(-int64_t(*total));
    return;
  }
  for (size_t i = 0; i < count; ++i) FreeBlock(static_cast<char*>(first) + i * stride, bytes);
}

void FreeBlock(void* block, size_t bytes) {
  if (block == nullptr) return;
  platform::NoteHeld(-int64_t(HeldBy(bytes)));
  if (Mapped(bytes)) {
    posix::UnmapPages(block, MappedBlockStride(bytes));
  } else {
    std::free(block);
  }
}

namespace {

// munmap frees the pages holding the address space's lock for writing, so
// threads that each unmapped a share would take turns; madvise
// (MADV_DONTNEED) frees them holding it for reading. So the threads empty
// their shares, and the munmap after has only emptied ranges to take away:
// 2.2 GB of huge pages went in 2.1 ms on 15 threads rather than 8.7 ms on
// one. Below 64 MB starting the threads costs more than they save.
constexpr size_t kReleaseFromThreadsBytes = size_t(64) << 20;
// A thread's share, handed out in turn.
constexpr size_t kReleaseShareBytes = size_t(32) << 20;

}  // namespace

bool ReleaseFromThreads(std::vector<PageRange> const& ranges) {
  size_t total = 0, shares = 0;
  for (const PageRange& range : ranges) {
    total += range.bytes;
    shares += (range.bytes + kReleaseShareBytes - 1) / kReleaseShareBytes;
  }
  if (total < kReleaseFromThreadsBytes) return false;
  const unsigned threads = platform::WorkerThreads(total / kReleaseShareBytes);
  if (threads <= 1) return false;
  // Share k of a range is [boundary(k), boundary(k + 1)): the shares meet at
  // huge-page boundaries, so that none splits a huge page another frees.
  const auto boundary = [](const PageRange& range, size_t k) {
    const uintptr_t start = reinterpret_cast<uintptr_t>(range.at), end = start + range.bytes;
    const uintptr_t raw = start + k * kReleaseShareBytes;
    return k == 0 ? start : std::min(end, (raw + kHugePage - 1) & ~uintptr_t(kHugePage - 1));
  };
  platform::ParallelFor(shares, threads, [&](size_t share) {
    for (const PageRange& range : ranges) {
      const size_t count = (range.bytes + kReleaseShareBytes - 1) / kReleaseShareBytes;
      if (share >= count) {
        share -= count;
        continue;
      }
      const uintptr_t from = boundary(range, share), to = boundary(range, share + 1);
      if (from < to) posix::ReleasePages(reinterpret_cast<void*>(from), size_t(to - from));
      return;
    }
  });
  return true;
}

void SetHugePageBlocks(bool enabled) { sHugePages.store(enabled); }

void FailBlockAllocationsAfter(long allowed) { sAllowedAllocations.store(allowed < 0 ? -1 : allowed); }

void FatalCheckFailed(const char* condition, const char* function, const char* module, int line) {
  std::fprintf(stderr, "Fatal consistency check \"%s\" failed in %s (%s, line %d)\n", condition,
               function, module, line);
  std::fflush(stderr);
  std::abort();
}

uint32_t CheckedBlockSize(unsigned long blockSize, const char* module) {
  FatalCheck(blockSize != 0 && blockSize <= UINT32_MAX, "blockSize != 0", "constructor", module,
             __LINE__);
  return uint32_t(blockSize);
}

}  // namespace qobj::obj
