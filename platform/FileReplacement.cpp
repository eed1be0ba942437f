#include "platform/FileReplacement_internal.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "platform/Files_internal.h"

namespace qobj::platform {

namespace {

// As many links as the kernel follows in one path.
constexpr int kMaxLinks = 40;
constexpr size_t kCopyBlock = size_t(1) << 20;
constexpr size_t kWritePiece = size_t(4) << 20;
// The writeback is started a megabyte at a time: fewer calls wait on the
// disk queue for little more gained.
constexpr int64_t kWritebackStep = int64_t(1) << 20;

int OpenAt(int folder, const char* name, int flags, mode_t mode = 0) {
  int fd;
  do fd = ::openat(folder, name, flags | O_CLOEXEC, mode);
  while (fd < 0 && errno == EINTR);
  return fd;
}

void CloseIfOpen(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

struct Resolved {
  int folder = -1;
  std::string name;
  bool exists = false;
  struct stat info {};
};

// Follows links in the last part of the path by hand: the result is the
// folder and name of the file finally meant, which need not exist (a
// dangling link names where the file would be). False for a path that
// ends in a folder, a folder that cannot be opened, or too many links.
bool ResolveTarget(std::string path, Resolved& out) {
  for (int hops = 0; hops <= kMaxLinks; ++hops) {
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") return false;
    const int dir = OpenAt(AT_FDCWD, folder.c_str(), O_PATH | O_DIRECTORY);
    if (dir < 0) return false;
    struct stat info {};
    if (::fstatat(dir, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) {
        ::close(dir);
        return false;
      }
      out.folder = dir;
      out.name = std::move(name);
      out.exists = false;
      return true;
    }
    if (!S_ISLNK(info.st_mode)) {
      out.folder = dir;
      out.name = std::move(name);
      out.exists = true;
      out.info = info;
      return true;
    }
    std::vector<char> link(size_t(info.st_size > 0 ? info.st_size : 255) + 2);
    const ssize_t n = ::readlinkat(dir, name.c_str(), link.data(), link.size());
    ::close(dir);
    if (n <= 0 || size_t(n) >= link.size()) return false;
    const std::string next(link.data(), size_t(n));
    path = next[0] == '/' ? next : folder + "/" + next;
  }
  return false;
}

// Where the in-place route keeps the new contents until they are complete:
// an unnamed file in the temporary folder, else memory.
int StagingFile() {
  const char* folders[] = {std::getenv("TMPDIR"), P_tmpdir, "/tmp"};
  for (const char* folder : folders) {
    if (folder == nullptr || *folder == '\0') continue;
    const int fd = OpenAt(AT_FDCWD, folder, O_TMPFILE | O_RDWR, 0600);
    if (fd >= 0) return fd;
  }
  return ::memfd_create("qobj-replacement", MFD_CLOEXEC);
}

// A fresh name beside the target for a temporary file.
std::string TemporaryName(const std::string& target) {
  uint64_t random = 0;
  if (::getrandom(&random, sizeof random, GRND_NONBLOCK) != ssize_t(sizeof random)) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    random = uint64_t(now.tv_nsec) ^ (uint64_t(::getpid()) << 32) ^ uint64_t(now.tv_sec);
  }
  char suffix[40];
  std::snprintf(suffix, sizeof suffix, ".%016llx.tmp", static_cast<unsigned long long>(random));
  // Room under NAME_MAX.
  return "." + target.substr(0, 200) + suffix;
}

std::string ProcPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// Gives an unnamed file a name in the folder; false when the name exists.
bool LinkUnnamed(int fd, int folder, const std::string& name) {
  if (::linkat(AT_FDCWD, ProcPath(fd).c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
  if (errno == EEXIST) return false;
  return ::linkat(fd, "", folder, name.c_str(), AT_EMPTY_PATH) == 0;
}

bool SpaceCannotBeFound(int error) { return error == ENOSPC || error == EDQUOT || error == EFBIG; }

// A sync that failed for any reason but an interruption, which is retried,
// or a file system that has nothing to sync (EINVAL) may have lost the
// bytes: the save has failed.
bool Synced(int (*sync)(int), int fd) {
  int result;
  do result = sync(fd);
  while (result != 0 && errno == EINTR);
  return result == 0 || errno == EINVAL;
}

// The folder's entry for the new file reaches the disk: a rename that was
// only in memory at a power cut leaves the old file under the name. A
// folder that cannot be opened for reading (write and search rights only,
// or no descriptor left) is synced with its whole file system.
bool SyncFolder(int folder, int fileInIt) {
  const int dir = OpenAt(folder, ".", O_RDONLY | O_DIRECTORY);
  if (dir < 0) return Synced(::syncfs, fileInIt);
  const bool synced = Synced(::fsync, dir);
  ::close(dir);
  return synced;
}

}  // namespace

void FileReplacement::DropNewFile() {
  CloseIfOpen(fd_);
  if (!temp_.empty()) ::unlinkat(folder_, temp_.c_str(), 0);
  temp_.clear();
  unnamed_ = false;
}

void FileReplacement::Abandon() {
  writeback_.stop();
  DropNewFile();
  CloseIfOpen(target_);
  CloseIfOpen(folder_);
  route_ = Route::kNone;
  written_ = 0;
  handedOn_ = 0;
}

// An unnamed file where the kernel has them, so that a process killed
// while writing leaves nothing; else a new name made exclusively. The mode
// is the target's, less the umask, from the start. False when the folder
// takes no new file.
bool FileReplacement::MakeNewFile(unsigned mode) {
  fd_ = OpenAt(folder_, ".", O_TMPFILE | O_WRONLY, mode_t(mode));
  if (fd_ >= 0) {
    // Without /proc the file could not be given its name.
    if (::access(ProcPath(fd_).c_str(), F_OK) == 0) {
      unnamed_ = true;
      return true;
    }
    CloseIfOpen(fd_);
  } else if (errno == EACCES || errno == EPERM || errno == EROFS || SpaceCannotBeFound(errno)) {
    return false;
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp_ = TemporaryName(name_);
    fd_ = OpenAt(folder_, temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, mode_t(mode));
    if (fd_ >= 0) return true;
    if (errno != EEXIST) break;
  }
  temp_.clear();
  return false;
}

// Owner and group are set one at a time, so that one refused does not
// lose the other; false when either cannot be kept. Changing them clears
// the set-id bits, which the mode then sets again, for root only.
bool FileReplacement::KeepOwnerAndMode(unsigned uid, unsigned gid, unsigned mode) {
  struct stat made {};
  if (::fstat(fd_, &made) != 0) return false;
  if (made.st_uid != uid && ::fchown(fd_, uid_t(uid), gid_t(-1)) != 0) return false;
  if (made.st_gid != gid && ::fchown(fd_, uid_t(-1), gid_t(gid)) != 0) return false;
  if (::geteuid() != 0) mode &= ~unsigned(S_ISUID | S_ISGID);
  return ::fchmod(fd_, mode_t(mode & 07777)) == 0;
}

bool FileReplacement::Open(const char* path, NonRegular nonRegular) {
  if (path == nullptr || *path == '\0' || route_ != Route::kNone) return false;
  Resolved target;
  if (!ResolveTarget(path, target)) return false;
  folder_ = target.folder;
  name_ = target.name;
  existed_ = target.exists;

  // Nothing to keep: a new file, named only when complete.
  if (!existed_) {
    if (!MakeNewFile(0666)) {
      Abandon();
      return false;
    }
    route_ = Route::kNewFile;
    if (WorkerThreads(2) > 1) writeback_.start(fd_);
    return true;
  }

  const mode_t type = target.info.st_mode & S_IFMT;
  if (type != S_IFREG && !(type == S_IFCHR && nonRegular == NonRegular::kWriteInPlace)) {
    Abandon();
    return false;
  }
  // Opening the target for writing is the test that it may be replaced.
  // Without blocking: a pipe put there meanwhile must not hang the open.
  target_ = OpenAt(folder_, name_.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK);
  struct stat info {};
  if (target_ < 0 || ::fstat(target_, &info) != 0 || (info.st_mode & S_IFMT) != type) {
    Abandon();
    return false;
  }
  if (type == S_IFCHR) {
    fd_ = target_;
    target_ = -1;
    route_ = Route::kDevice;
    return true;
  }
  if (info.st_nlink == 1 && MakeNewFile(info.st_mode & 0777)) {
    if (KeepOwnerAndMode(info.st_uid, info.st_gid, info.st_mode)) {
      CloseIfOpen(target_);
      route_ = Route::kNewFile;
      if (WorkerThreads(2) > 1) writeback_.start(fd_);
      return true;
    }
    DropNewFile();
  }
  fd_ = StagingFile();
  if (fd_ < 0) {
    Abandon();
    return false;
  }
  route_ = Route::kInPlace;
  return true;
}

// A long write goes out in pieces whose writeback starts at once, so that
// the disk works while the rest is copied and the commit's sync finds
// little left to wait for.
bool FileReplacement::Write(const void* bytes, size_t size) {
  if (fd_ < 0) return false;
  const auto* at = static_cast<const char*>(bytes);
  for (size_t done = 0; done < size;) {
    const size_t piece = std::min(size - done, kWritePiece);
    if (posix::Write(fd_, at + done, int64_t(piece)) != int64_t(piece)) return false;
    written_ += int64_t(piece);
    done += piece;
    if (route_ == Route::kNewFile && written_ - handedOn_ >= kWritebackStep) StartWriteback();
  }
  return true;
}

void FileReplacement::StartWriteback() {
  if (writeback_.running()) writeback_.handOn(written_);
  else posix::StartWriteback(fd_, handedOn_, written_ - handedOn_);
  handedOn_ = written_;
}

bool FileReplacement::Writeback::start(int fd) {
  fd_ = fd;
  stop_ = false;
  end_ = 0;
  return thread_.start(&Writeback::Run, this);
}

void FileReplacement::Writeback::Run(void* self) { static_cast<Writeback*>(self)->run(); }

void FileReplacement::Writeback::handOn(int64_t end) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    end_ = end;
  }
  wake_.notify_one();
}

void FileReplacement::Writeback::stop() {
  if (!running()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

// Ranges handed on while a call runs are started together by the next.
void FileReplacement::Writeback::run() {
  int64_t started = 0;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return stop_ || end_ > started; });
    if (stop_) return;
    const int64_t end = end_;
    lock.unlock();
    posix::StartWriteback(fd_, started, end - started);
    started = end;
    lock.lock();
  }
}

// The new file's data and inode are synced before it gets the name, and
// the folder after, so that after a power cut the name holds the old file
// or the whole new one, never a file whose blocks were not yet written.
// A new target is linked in under its own name at once; an old one is
// replaced by renaming over it, so the name always holds one whole file.
// The file stays open until the folder is synced, for the fallback.
bool FileReplacement::CommitNewFile() {
  writeback_.stop();
  if (!Synced(::fsync, fd_)) return false;
  if (unnamed_ && !existed_ && LinkUnnamed(fd_, folder_, name_)) {
    if (SyncFolder(folder_, fd_) && CloseNewFile()) return true;
    ::unlinkat(folder_, name_.c_str(), 0);
    return false;
  }
  if (unnamed_) {
    for (int attempt = 0; attempt < 100 && temp_.empty(); ++attempt) {
      const std::string name = TemporaryName(name_);
      if (LinkUnnamed(fd_, folder_, name)) temp_ = name;
      else if (errno != EEXIST) break;
    }
    if (temp_.empty()) return false;
  }
  if (::renameat(folder_, temp_.c_str(), folder_, name_.c_str()) != 0) return false;
  temp_.clear();
  return SyncFolder(folder_, fd_) && CloseNewFile();
}

bool FileReplacement::CloseNewFile() {
  const int fd = fd_;
  fd_ = -1;
  return ::close(fd) == 0;
}

// The space is reserved before the first old byte is overwritten, so that
// a full disk or quota is found while the target is still whole. The sync
// comes after the old bytes are overwritten: when it fails, the save is
// reported failed, though the target may already show the new bytes.
bool FileReplacement::CommitInPlace() {
  const off_t size = ::lseek(fd_, 0, SEEK_END);
  if (size < 0) return false;
  if (size > 0 && ::fallocate(target_, FALLOC_FL_KEEP_SIZE, 0, size) != 0 && errno != EOPNOTSUPP &&
      errno != ENOSYS)
    return false;
  std::vector<char> block(size_t(std::min<off_t>(size, off_t(kCopyBlock))) + 1);
  if (!posix::SeekTo(target_, 0)) return false;
  for (off_t at = 0; at < size;) {
    const int64_t got = posix::ReadAt(fd_, block.data(), int64_t(std::min(block.size(), size_t(size - at))), at);
    if (got <= 0 || posix::Write(target_, block.data(), got) != got) return false;
    at += off_t(got);
  }
  if (posix::SetSize(target_, size) != 0 || !Synced(::fdatasync, target_)) return false;
  const int target = target_;
  target_ = -1;
  return ::close(target) == 0;
}

bool FileReplacement::Commit(bool written) {
  bool done = false;
  if (written && fd_ >= 0) {
    switch (route_) {
      case Route::kNewFile:
        done = CommitNewFile();
        break;
      case Route::kInPlace:
        done = CommitInPlace();
        break;
      case Route::kDevice: {
        const int fd = fd_;
        fd_ = -1;
        done = ::close(fd) == 0;
        break;
      }
      case Route::kNone:
        break;
    }
  }
  Abandon();
  return done;
}

}  // namespace qobj::platform
