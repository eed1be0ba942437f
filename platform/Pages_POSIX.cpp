#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <optional>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/CheckedSize_internal.h"
#include "platform/Files_internal.h"
#include "platform/PageBuffer_internal.h"
#include "platform/Sanitizers_internal.h"

namespace qobj::platform::posix {

namespace {

// The advice for the whole pages of [at, at + bytes), none for a part of one.
void AdviseWholePages(void* at, size_t bytes, int advice) {
  const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
  const uintptr_t start = (reinterpret_cast<uintptr_t>(at) + page - 1) & ~(page - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(at) + bytes) & ~(page - 1);
  if (end > start) madvise(reinterpret_cast<void*>(start), end - start, advice);
}

}  // namespace

void* MapPages(size_t bytes, void* near) {
  void* at = mmap(near, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return at == MAP_FAILED ? nullptr : at;
}

void UnmapPages(void* at, size_t bytes) {
  if (at != nullptr && bytes > 0) munmap(at, bytes);
}

void* MapAlignedPages(size_t bytes, size_t alignment) {
  const std::optional<size_t> span = CheckedAdd(bytes, alignment);
  if (!span) return nullptr;
  auto* raw = static_cast<char*>(MapPages(*span));
  if (raw == nullptr) return nullptr;
  const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
  const uintptr_t aligned = (start + alignment - 1) & ~(uintptr_t(alignment) - 1);
  const size_t head = size_t(aligned - start);
  if (head > 0) UnmapPages(raw, head);
  UnmapPages(raw + head + bytes, alignment - head);
  return raw + head;
}

void AdviseHugePages(void* at, size_t bytes) {
  if (bytes > 0) madvise(at, bytes, MADV_HUGEPAGE);
}

void PopulateForWrite(void* at, size_t bytes) {
#if defined(MADV_POPULATE_WRITE)
  AdviseWholePages(at, bytes, MADV_POPULATE_WRITE);
#else
  (void)at;
  (void)bytes;
#endif
}

void ReleasePages(void* at, size_t bytes) { AdviseWholePages(at, bytes, MADV_DONTNEED); }

}  // namespace qobj::platform::posix

namespace qobj::platform {

namespace {

// The mapping's size is kept in front of the buffer, which stays aligned
// for any type.
constexpr size_t kPageBufferHeader = 64;

// Under AddressSanitizer page buffers come from malloc too.
constexpr bool kHeapPageBuffers = kAddressSanitized;

}  // namespace

// Under AddressSanitizer the heap serves, so that its checks see the buffers.
char* AllocatePageBuffer(size_t bytes) {
  const size_t page = size_t(sysconf(_SC_PAGESIZE));
  // Checked against the page size of the machine, which may be 64 KB.
  const std::optional<size_t> end = CheckedAdd(bytes, kPageBufferHeader + page - 1);
  if (!end) return nullptr;
  const size_t total = *end & ~(page - 1);
  void* base = kHeapPageBuffers ? std::malloc(total) : posix::MapPages(total);
  if (base == nullptr) return nullptr;
  *static_cast<size_t*>(base) = total;
  return static_cast<char*>(base) + kPageBufferHeader;
}

void FreePageBuffer(char* buffer) {
  if (buffer == nullptr) return;
  char* base = buffer - kPageBufferHeader;
  if (kHeapPageBuffers) {
    std::free(base);
  } else {
    posix::UnmapPages(base, *reinterpret_cast<size_t*>(base));
  }
}

// Each buffer of the run is a mapping of its own to FreePageBuffer: its
// size stands in its header, and unmapping it leaves its neighbours. Under
// AddressSanitizer each buffer comes from the heap when it is taken.
PageBufferRun::PageBufferRun(size_t count, size_t bytes) {
  const size_t page = size_t(sysconf(_SC_PAGESIZE));
  if (count == 0 || bytes > SIZE_MAX / 2 - kPageBufferHeader) return;
  const size_t stride = (bytes + kPageBufferHeader + page - 1) & ~(page - 1);
  if (count > SIZE_MAX / stride) return;
  taken_.reset(new (std::nothrow) bool[count]());
  if (!taken_) return;
  if (!kHeapPageBuffers) {
    base_ = static_cast<char*>(posix::MapPages(count * stride));
    if (base_ == nullptr) return;
    // Filled a large page at a time, the buffers cost far fewer faults.
    posix::AdviseHugePages(base_, count * stride);
  }
  stride_ = stride;
  count_ = count;
  capacity_ = stride - kPageBufferHeader;
}

PageBufferRun::~PageBufferRun() {
  if (base_ == nullptr) return;
  for (size_t k = 0; k < count_;) {
    size_t end = k;
    while (end < count_ && !taken_[end]) ++end;
    posix::UnmapPages(base_ + k * stride_, (end - k) * stride_);
    k = end + 1;
  }
}

PageBuffer PageBufferRun::take(size_t k) {
  if (k >= count_ || taken_[k]) return NoPageBuffer();
  taken_[k] = true;
  if (base_ == nullptr) return MakePageBuffer(capacity_);
  char* base = base_ + k * stride_;
  *reinterpret_cast<size_t*>(base) = stride_;
  return PageBuffer(base + kPageBufferHeader, FreePageBuffer);
}

}  // namespace qobj::platform
