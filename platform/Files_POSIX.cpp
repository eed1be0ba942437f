#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Files_internal.h"

namespace qobj::platform::posix {

// A 32-bit build without 64-bit offsets could open no file of 2 GiB or
// more ("not found") and would read and write past 2 GiB at wrapped offsets.
static_assert(sizeof(off_t) == 8, "build with _FILE_OFFSET_BITS=64");

Lookup Resolve(const char* path, FileRef& ref) {
  struct stat info{};
  if (stat(path, &info) != 0) return errno == ENOENT ? Lookup::kNotFound : Lookup::kFailed;
  ref = FileRef{uint64_t(info.st_dev), uint64_t(info.st_ino)};
  return Lookup::kFound;
}

namespace {

// open() retried when interrupted and without blocking, so that a pipe
// cannot hang the open; the flag stays, so that a device cannot hang a read
// or write either (files ignore it). Then kept only for a regular file, or
// a character device where `devices` allows it: a folder opens for reading
// on POSIX but holds no data stream, and a pipe or socket holds no file.
int OpenChecked(const char* path, int flags, mode_t mode, bool devices) {
  int fd;
  do fd = open(path, flags | O_NONBLOCK | O_CLOEXEC, mode);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  struct stat info{};
  if (fstat(fd, &info) != 0 || !(S_ISREG(info.st_mode) || (devices && S_ISCHR(info.st_mode)))) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

// Devices such as /dev/null take writes only.
int Open(const char* path, bool forWriting) {
  return OpenChecked(path, forWriting ? O_RDWR : O_RDONLY, 0, forWriting);
}

int OpenRegularForReading(const char* path) { return OpenChecked(path, O_RDONLY, 0, false); }

int OpenIfRegular(const char* path) {
  struct stat info {};
  if (path == nullptr || stat(path, &info) != 0 || !S_ISREG(info.st_mode)) return -1;
  return OpenRegularForReading(path);
}

int OpenLogForAppend(const char* path) {
  return OpenChecked(path, O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW, 0666, false);
}

bool CreateEmpty(const char* path) {
  int fd;
  do {
    fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  close(fd);
  return true;
}

bool Identify(int fd, FileRef& ref) {
  struct stat info{};
  if (fstat(fd, &info) != 0) return false;
  ref = FileRef{uint64_t(info.st_dev), uint64_t(info.st_ino)};
  return true;
}

// Linux releases the descriptor even when close reports an error, so there
// is nothing left to retry.
bool Close(int fd) { return close(fd) == 0; }

bool Unlink(const char* path) { return unlink(path) == 0; }

int64_t Read(int fd, void* buffer, int64_t count) {
  auto* at = static_cast<unsigned char*>(buffer);
  int64_t done = 0;
  while (done < count) {
    const ssize_t n = read(fd, at + done, size_t(count - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += n;
  }
  return done;
}

int64_t Write(int fd, const void* buffer, int64_t count) {
  const auto* at = static_cast<const unsigned char*>(buffer);
  int64_t done = 0;
  while (done < count) {
    const ssize_t n = write(fd, at + done, size_t(count - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += n;
  }
  return done;
}

int64_t Position(int fd) { return int64_t(lseek(fd, 0, SEEK_CUR)); }

int64_t Size(int fd) {
  struct stat info{};
  if (fstat(fd, &info) != 0) return -1;
  return int64_t(info.st_size);
}

bool SeekTo(int fd, int64_t position) { return lseek(fd, off_t(position), SEEK_SET) == off_t(position); }

int SetSize(int fd, int64_t size) {
  int status;
  do {
    status = ftruncate(fd, off_t(size));
  } while (status != 0 && errno == EINTR);
  return status == 0 ? 0 : errno;
}

int SetSizeToPosition(int fd) {
  const off_t position = lseek(fd, 0, SEEK_CUR);
  if (position < 0) return errno;
  return SetSize(fd, int64_t(position));
}

int BadHandleStatus() { return EBADF; }

}  // namespace qobj::platform::posix
