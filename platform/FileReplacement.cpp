#include "platform/FileReplacement_internal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace qobj::platform {

void FileReplacement::Abandon() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
}

bool FileReplacement::Open(const char* path, NonRegular nonRegular) {
  if (path == nullptr || *path == '\0' || fd_ >= 0) return false;
  target_ = path;

  // A link is followed, as opening it for writing would: the file it
  // names is the one replaced, and the link stays.
  struct stat st;
  bool exists = ::stat(path, &st) == 0;
  if (!exists && errno != ENOENT) return false;
  if (exists) {
    struct stat link;
    if (::lstat(path, &link) == 0 && S_ISLNK(link.st_mode)) {
      char* real = ::realpath(path, nullptr);
      if (real == nullptr) return false;
      target_ = real;
      std::free(real);
    }
    if (S_ISDIR(st.st_mode)) return false;
    // The old file could not have been opened for writing: neither may it
    // be replaced.
    if (::access(target_.c_str(), W_OK) != 0) return false;
  }

  if (exists && !S_ISREG(st.st_mode)) {
    if (nonRegular == NonRegular::kRefuse) return false;
    do fd_ = ::open(target_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    while (fd_ < 0 && errno == EINTR);
    inPlace_ = true;
    return fd_ >= 0;
  }
  // A link to a file that does not exist yet: there is nothing to lose, and
  // writing through the link creates the file where it points.
  if (!exists) {
    struct stat link;
    if (::lstat(path, &link) == 0) {
      do fd_ = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
      while (fd_ < 0 && errno == EINTR);
      inPlace_ = true;
      return fd_ >= 0;
    }
  }

  const size_t slash = target_.rfind('/');
  const std::string dir = slash == std::string::npos ? std::string(".") : target_.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? target_ : target_.substr(slash + 1);
  if (base.size() > 200) base.resize(200);  // leave room under NAME_MAX
  static unsigned counter = 0;
  for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    char suffix[64];
    std::snprintf(suffix, sizeof suffix, ".%ld.%u.%lx.tmp", long(::getpid()), ++counter,
                  static_cast<unsigned long>(now.tv_nsec));
    temp_ = (slash == std::string::npos ? std::string() : dir) + "." + base + suffix;
    // The mode is that of a file made by an ordinary open, after the umask.
    fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ < 0 && errno != EEXIST && errno != EINTR) break;
  }
  if (fd_ < 0) {
    temp_.clear();
    return false;
  }
  if (exists) {
    // Owner first: changing it clears set-id bits, which the mode restores.
    // Only root may give a file away; for others the new file stays theirs.
    if (st.st_uid != ::geteuid() || st.st_gid != ::getegid()) {
      [[maybe_unused]] const int given = ::fchown(fd_, st.st_uid, st.st_gid);
    }
    if (::fchmod(fd_, st.st_mode & 07777) != 0) {
      Abandon();
      return false;
    }
  }
  return true;
}

bool FileReplacement::Commit(bool written) {
  if (fd_ < 0) return false;
  const int fd = fd_;
  fd_ = -1;
  const bool closed = ::close(fd) == 0;
  if (!written || !closed) {
    Abandon();
    return false;
  }
  if (inPlace_) return true;
  if (::rename(temp_.c_str(), target_.c_str()) != 0) {
    Abandon();
    return false;
  }
  temp_.clear();
  return true;
}

}  // namespace qobj::platform
