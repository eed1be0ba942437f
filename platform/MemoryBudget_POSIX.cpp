#include <errno.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <time.h>
#include <unistd.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/Files_internal.h"
#include "platform/MemoryBudget_internal.h"

namespace qobj::platform {

namespace {

namespace posix = qobj::platform::posix;

constexpr const char kLimitVariable[] = "QOBJ_MEMORY_LIMIT";
// Growth between two readings of the system's figures, at least, or a
// sixteenth of the room they gave when that is more; and their age at
// most. A read of a large file adds a block of a few megabytes at a time,
// and reading the figures costs about 0.04 ms.
constexpr uint64_t kRereadBytes = uint64_t(8) << 20;
constexpr int64_t kRereadNanos = 100'000'000;

constexpr size_t kLargestText = size_t(1) << 16;

// A file of /proc or /sys opened once and read from offset 0 each time, so
// that a process that later runs short of descriptors still reads it.
// Close-on-exec, and positionless reads, so a forked child may read its
// copy; the descriptor is used, and closed, only while it is still the
// file opened, since a host may close descriptors it did not open.
class KeptFile {
 public:
  KeptFile() = default;
  KeptFile(KeptFile&& other) noexcept { *this = std::move(other); }
  KeptFile& operator=(KeptFile&& other) noexcept {
    if (this != &other) {
      close();
      fd_ = std::exchange(other.fd_, -1);
      device_ = other.device_;
      inode_ = other.inode_;
      pid_ = other.pid_;
    }
    return *this;
  }
  KeptFile(KeptFile const&) = delete;
  KeptFile& operator=(KeptFile const&) = delete;
  ~KeptFile() { close(); }

  // Opens `path` unless it is open; false, with errno, when it cannot be.
  bool open(const char* path) {
    if (fd_ >= 0) return true;
    int fd;
    do fd = ::open(path, O_RDONLY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
      const int error = errno;
      ::close(fd);
      errno = error;
      return false;
    }
    fd_ = fd;
    device_ = st.st_dev;
    inode_ = st.st_ino;
    pid_ = ::getpid();
    return true;
  }

  // The whole file into `text`; false (and `text` empty) when it could not
  // be read.
  bool read(std::string& text) {
    text.clear();
    if (!ours()) return false;
    char buffer[4096];
    for (;;) {
      const int64_t n = posix::ReadAt(fd_, buffer, sizeof buffer, int64_t(text.size()));
      if (n < 0) {
        text.clear();
        return false;
      }
      text.append(buffer, size_t(n));
      // A short read is the end of the file.
      if (n < int64_t(sizeof buffer) || text.size() > kLargestText) return true;
    }
  }

  // A /proc/self file opened by the process this was forked from is that
  // process's: let it go.
  void forgetIfInherited() {
    if (fd_ >= 0 && pid_ != ::getpid()) close();
  }

  void close() {
    if (ours()) ::close(fd_);
    fd_ = -1;
  }

 private:
  bool ours() {
    if (fd_ < 0) return false;
    struct stat st {};
    if (::fstat(fd_, &st) == 0 && st.st_dev == device_ && st.st_ino == inode_) return true;
    fd_ = -1;
    return false;
  }

  int fd_ = -1;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  pid_t pid_ = 0;
};

uint64_t SoftLimit(int resource) {
  rlimit rl{};
  if (::getrlimit(resource, &rl) != 0 || rl.rlim_cur == RLIM_INFINITY) return kNoLimit;
  return uint64_t(rl.rlim_cur);
}

bool Exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// One level of a memory cgroup, from the process's own group up to the
// root: a limit set on a parent holds for its children. Only the levels
// with a limit keep their files open; the others are looked at again
// whenever a descriptor is free.
struct CgroupLevel {
  enum class State { kUnread, kAbsent, kUnlimited, kKept };
  std::string limitPath, usagePath, statPath;
  State state = State::kUnread;
  KeptFile limitFile, usageFile, statFile;
  std::string limit, usage, stat;
};

// The cgroup the process is accounted in, and its levels.
class CgroupWatch {
 public:
  bool watches(MemoryGroup const& g) const { return !levels_.empty() && v1_ == g.v1 && group_ == g.path; }
  bool started() const { return !levels_.empty(); }

  void start(MemoryGroup const& g) {
    v1_ = g.v1;
    // A hybrid system mounts v2 below the v1 hierarchies.
    root_ = v1_ ? "/sys/fs/cgroup/memory"
            : !Exists("/sys/fs/cgroup/cgroup.controllers") && Exists("/sys/fs/cgroup/unified/cgroup.controllers")
                ? "/sys/fs/cgroup/unified"
                : "/sys/fs/cgroup";
    group_.assign(g.path);
    levels_.clear();
    std::string path = group_.empty() ? "/" : group_;
    for (;;) {
      const std::string folder = root_ + (path == "/" ? "" : path) + "/";
      CgroupLevel& level = levels_.emplace_back();
      level.limitPath = folder + (v1_ ? "memory.limit_in_bytes" : "memory.max");
      level.usagePath = folder + (v1_ ? "memory.usage_in_bytes" : "memory.current");
      level.statPath = folder + "memory.stat";
      if (path == "/") break;
      const size_t slash = path.find_last_of('/');
      path = slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
    }
  }

  // The tightest level's texts into the figures; false when the group's
  // room is not shown.
  bool read(MemoryFigures& figures) {
    bool shown = true, anyRead = false;
    uint64_t least = kNoLimit;
    CgroupLevel const* tightest = nullptr;
    for (CgroupLevel& level : levels_) {
      // A limit may be set later; short of descriptors, the level is
      // taken as it was.
      if (level.state == CgroupLevel::State::kUnlimited) open(level);
      if (level.state == CgroupLevel::State::kUnread && !open(level)) shown = false;
      if (level.state == CgroupLevel::State::kUnlimited) anyRead = true;
      if (level.state != CgroupLevel::State::kKept) continue;
      if (!level.limitFile.read(level.limit) || !level.usageFile.read(level.usage)) {
        shown = false;
        continue;
      }
      anyRead = true;
      // Without the statistics no cache counts as room: less room, never more.
      level.statFile.read(level.stat);
      const uint64_t left = CgroupRoom(level.limit, level.usage, level.stat, v1_);
      if (left < least) least = left, tightest = &level;
    }
    if (tightest != nullptr) {
      (v1_ ? figures.cgroupV1Limit : figures.cgroupMax) = tightest->limit;
      (v1_ ? figures.cgroupV1Usage : figures.cgroupCurrent) = tightest->usage;
      figures.cgroupStat = tightest->stat;
    }
    // A group below the root of a hierarchy that is not mounted here (a
    // chroot without /sys) may have any limit.
    if (!anyRead && group_ != "/" && !Exists(root_ + "/cgroup.procs")) shown = false;
    return shown;
  }

 private:
  // Opens the level's files and sorts it; false when they could not be
  // read for another reason than their absence, the level left as it was.
  bool open(CgroupLevel& level) {
    if (!level.limitFile.open(level.limitPath.c_str())) {
      if (errno != ENOENT) return false;
      // The level is not in this mount, or (v2) it is the root or the
      // memory controller is not enabled there.
      level.state = CgroupLevel::State::kAbsent;
      return true;
    }
    if (!level.limitFile.read(level.limit)) {
      level.limitFile.close();
      return false;
    }
    if (CgroupRoom(level.limit, "0", {}, v1_) == kNoLimit) {
      level.limitFile.close();
      level.state = CgroupLevel::State::kUnlimited;
      return true;
    }
    if (!level.usageFile.open(level.usagePath.c_str())) {
      level.limitFile.close();
      return false;
    }
    level.statFile.open(level.statPath.c_str());
    level.state = CgroupLevel::State::kKept;
    return true;
  }

  bool v1_ = false;
  std::string root_;   // where the hierarchy is mounted
  std::string group_;  // the process's group in it
  std::vector<CgroupLevel> levels_;
};

// The files the figures come from, kept from their first reading.
class FigureSources {
 public:
  MemoryFigures read(uint64_t held) {
    MemoryFigures figures;
    meminfo_.open("/proc/meminfo");
    meminfo_.read(meminfoText_);
    figures.meminfo = meminfoText_;
    struct sysinfo info {};
    if (::sysinfo(&info) == 0) {
      const uint64_t unit = info.mem_unit == 0 ? 1 : info.mem_unit;
      figures.sysinfoTotal = uint64_t(info.totalram) * unit;
      figures.sysinfoFree = (uint64_t(info.freeram) + info.bufferram + info.freeswap) * unit;
    }

    status_.forgetIfInherited();
    status_.open("/proc/self/status");
    if (status_.read(statusText_)) {
      figures.mapped = ProcValue(statusText_, "VmSize");
      figures.dataMapped = ProcValue(statusText_, "VmData");
    }
    // A 32-bit process has at most 4 GiB of addresses, limit or none.
    constexpr uint64_t kAddressSpace = sizeof(void*) < 8 ? uint64_t(1) << (8 * sizeof(void*)) : kNoLimit;
    figures.addressSpaceLimit = std::min(SoftLimit(RLIMIT_AS), kAddressSpace);
    figures.dataLimit = SoftLimit(RLIMIT_DATA);

    groups_.forgetIfInherited();
    groups_.open("/proc/self/cgroup");
    // Without the process's group, any cgroup may hold it; the one watched
    // before still bounds it.
    const bool groupsRead = groups_.read(groupsText_);
    const std::optional<MemoryGroup> group = MemoryCgroup(groupsText_);
    if (!groupsRead) {
      figures.cgroupUnknown = true;
      if (cgroup_.started()) cgroup_.read(figures);
    } else if (group) {
      if (!cgroup_.watches(*group)) cgroup_.start(*group);
      if (!cgroup_.read(figures)) figures.cgroupUnknown = true;
    }

    const char* setting = std::getenv(kLimitVariable);
    figures.limitSetting = setting != nullptr ? setting : "";
    figures.held = held;
    return figures;
  }

 private:
  KeptFile meminfo_, status_, groups_;
  std::string meminfoText_, statusText_, groupsText_;
  CgroupWatch cgroup_;
};

int64_t Now() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

std::atomic<int64_t> sHeld{0};

struct Cache {
  std::mutex mutex;
  FigureSources sources;
  bool valid = false;
  SystemRoom room;          // the system's, when read
  uint64_t takenSince = 0;  // admitted since then
  int64_t readAt = 0;
};

Cache& TheCache() {
  static Cache cache;
  return cache;
}

}  // namespace

void NoteHeld(int64_t bytes) { sHeld.fetch_add(bytes, std::memory_order_relaxed); }

uint64_t HeldBytes() {
  const int64_t held = sHeld.load(std::memory_order_relaxed);
  return held > 0 ? uint64_t(held) : 0;
}

uint64_t CurrentMemoryAllowance() {
  Cache& cache = TheCache();
  std::lock_guard<std::mutex> lock(cache.mutex);
  return MemoryAllowance(cache.sources.read(HeldBytes()));
}

namespace {

bool Admit(uint64_t bytes, bool take) {
  const char* setting = std::getenv(kLimitVariable);
  const std::string_view limitSetting = setting != nullptr ? setting : "";
  if (!limitSetting.empty() && bytes > Allowance(SystemRoom{}, limitSetting, HeldBytes())) return false;
  Cache& cache = TheCache();
  std::lock_guard<std::mutex> lock(cache.mutex);
  const int64_t now = Now();
  const auto reread = [&] {
    cache.room = RoomOfSystem(cache.sources.read(0));
    cache.takenSince = 0;
    cache.readAt = now;
    cache.valid = true;
  };
  bool fresh = false;
  const uint64_t growth = std::max(kRereadBytes, cache.room.bytes / 16);
  if (!cache.valid || cache.takenSince >= growth || now - cache.readAt > kRereadNanos) {
    reread();
    fresh = true;
  }
  const auto fits = [&] {
    if (cache.takenSince > cache.room.bytes) return false;
    const SystemRoom left{cache.room.bytes - cache.takenSince, cache.room.shown};
    return bytes <= Allowance(left, limitSetting, HeldBytes());
  };
  // Memory may have been given back since the figures were read.
  if (!fits() && !fresh) reread();
  if (!fits()) return false;
  if (take) cache.takenSince += bytes;
  return true;
}

}  // namespace

bool AdmitAllocation(uint64_t bytes) { return Admit(bytes, true); }

bool MemoryWouldFit(uint64_t bytes) { return Admit(bytes, false); }

void ReleaseFreeHeap() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

}  // namespace qobj::platform
