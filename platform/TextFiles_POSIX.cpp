/*
 * Descriptor-level reads and kernel hints for file access. Both readers restart a call that a
 * signal interrupted and return -1 on any other error.
 */
#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

#include "platform/Files_internal.h"

namespace qobj::platform::posix {

int64_t ReadSome(int fd, void* buffer, int64_t count) {
  for (;;) {
    const ssize_t got = read(fd, buffer, size_t(count));
    if (got >= 0) return int64_t(got);
    if (errno != EINTR) return -1;
  }
}

// Keeps going after a short pread, so a result below `count` means end of file. The descriptor's
// own position does not move.
int64_t ReadAt(int fd, void* buffer, int64_t count, int64_t offset) {
  auto* at = static_cast<unsigned char*>(buffer);
  int64_t done = 0;
  while (done < count) {
    const ssize_t got = pread(fd, at + done, size_t(count - done), off_t(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;
    if (got == 0) break;
    done += got;
  }
  return done;
}

void AdviseSequential(int fd) { posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL); }

void StartWriteback(int fd, int64_t from, int64_t count) {
#if defined(__linux__)
  // A length of 0 would mean "to the end of the file", so empty ranges are skipped.
  if (count > 0) sync_file_range(fd, off_t(from), off_t(count), SYNC_FILE_RANGE_WRITE);
#else
  (void)fd;
  (void)from;
  (void)count;
#endif
}

}  // namespace qobj::platform::posix
