#include <cerrno>
#include <cstdint>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Files_internal.h"

namespace qobj::platform::posix {

void* MapPages(size_t bytes) {
  void* at = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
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
  const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
  const uintptr_t start = (reinterpret_cast<uintptr_t>(at) + page - 1) & ~(page - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(at) + bytes) & ~(page - 1);
  if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_POPULATE_WRITE);
#else
  (void)at;
  (void)bytes;
#endif
}

namespace {

// open() retried when interrupted, then kept only for a regular file.
int OpenRegular(const char* path, int flags, mode_t mode, int64_t& size) {
  int fd;
  do {
    fd = open(path, flags | O_CLOEXEC | O_NONBLOCK, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  struct stat info{};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    return -1;
  }
  size = int64_t(info.st_size);
  return fd;
}

}  // namespace

int OpenLogForAppend(const char* path) {
  int64_t size = 0;
  return OpenRegular(path, O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW, 0666, size);
}

int OpenRegularForReading(const char* path, int64_t& size) { return OpenRegular(path, O_RDONLY, 0, size); }

int64_t ReadAt(int fd, void* buffer, int64_t count, int64_t offset) {
  auto* at = static_cast<unsigned char*>(buffer);
  int64_t done = 0;
  while (done < count) {
    const ssize_t n = pread(fd, at + done, size_t(count - done), off_t(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += n;
  }
  return done;
}

}  // namespace qobj::platform::posix
