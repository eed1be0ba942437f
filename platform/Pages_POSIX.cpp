#include <cerrno>
#include <cstdint>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Files_internal.h"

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
