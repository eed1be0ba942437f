#include <fcntl.h>
#include <sys/resource.h>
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

#include "platform/MemoryBudget_internal.h"

namespace qobj::platform {

namespace {

constexpr const char kLimitVariable[] = "QOBJ_MEMORY_LIMIT";
// Growth between two readings of the system's figures, at least, or a
// sixteenth of the room they gave when that is more; and their age at
// most. A read of a large file adds a block of a few megabytes at a time,
// and reading the figures costs about 0.2 ms.
constexpr uint64_t kRereadBytes = uint64_t(8) << 20;
constexpr int64_t kRereadNanos = 100'000'000;

// A small file of /proc or /sys, whole; empty when it cannot be read.
std::string ReadSmallFile(const std::string& path) {
  std::string text;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    text.append(buffer, size_t(n));
    if (text.size() > (size_t(1) << 16)) break;
  }
  ::close(fd);
  return text;
}

uint64_t SoftLimit(int resource) {
  rlimit rl{};
  if (::getrlimit(resource, &rl) != 0 || rl.rlim_cur == RLIM_INFINITY) return kNoLimit;
  return uint64_t(rl.rlim_cur);
}

// The cgroup files of the tightest level from the process's own group up
// to the root: a limit set on a parent holds for its children.
struct CgroupFiles {
  std::string max, current, stat;
};

CgroupFiles TightestCgroup(const std::string& root, const std::string& group, const char* maxName,
                           const char* currentName, bool v1) {
  CgroupFiles best;
  uint64_t bestLeft = kNoLimit;
  std::string path = group;
  for (;;) {
    CgroupFiles level{ReadSmallFile(root + path + "/" + maxName), ReadSmallFile(root + path + "/" + currentName), {}};
    MemoryFigures figures;
    (v1 ? figures.cgroupV1Limit : figures.cgroupMax) = level.max;
    (v1 ? figures.cgroupV1Usage : figures.cgroupCurrent) = level.current;
    // A level without a limit needs no statistics.
    if (MemoryAllowance(figures) != kNoLimit) level.stat = ReadSmallFile(root + path + "/memory.stat");
    figures.cgroupStat = level.stat;
    const uint64_t left = MemoryAllowance(figures);
    if (left < bestLeft) {
      bestLeft = left;
      best = std::move(level);
    }
    if (path.empty() || path == "/") break;
    const size_t slash = path.find_last_of('/');
    path = slash == 0 || slash == std::string::npos ? "" : path.substr(0, slash);
  }
  return best;
}

struct Texts {
  std::string meminfo, status, v2max, v2current, v1limit, v1usage, stat;
};

MemoryFigures ReadFigures(Texts& t, uint64_t held) {
  t.meminfo = ReadSmallFile("/proc/meminfo");
  t.status = ReadSmallFile("/proc/self/status");
  const std::string groups = ReadSmallFile("/proc/self/cgroup");
  size_t at = 0;
  while (at < groups.size()) {
    size_t end = groups.find('\n', at);
    if (end == std::string::npos) end = groups.size();
    const std::string line = groups.substr(at, end - at);
    at = end + 1;
    const size_t first = line.find(':'), second = line.find(':', first + 1);
    if (first == std::string::npos || second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    const std::string path = line.substr(second + 1);
    if (line.compare(0, first, "0") == 0 && controllers.empty()) {
      CgroupFiles f = TightestCgroup("/sys/fs/cgroup", path, "memory.max", "memory.current", false);
      t.v2max = std::move(f.max);
      t.v2current = std::move(f.current);
      if (!t.v2max.empty()) t.stat = std::move(f.stat);
    } else if (("," + controllers + ",").find(",memory,") != std::string::npos) {
      CgroupFiles f =
          TightestCgroup("/sys/fs/cgroup/memory", path, "memory.limit_in_bytes", "memory.usage_in_bytes", true);
      t.v1limit = std::move(f.max);
      t.v1usage = std::move(f.current);
      if (t.stat.empty()) t.stat = std::move(f.stat);
    }
  }
  MemoryFigures figures;
  figures.meminfo = t.meminfo;
  figures.cgroupMax = t.v2max;
  figures.cgroupCurrent = t.v2current;
  figures.cgroupV1Limit = t.v1limit;
  figures.cgroupV1Usage = t.v1usage;
  figures.cgroupStat = t.stat;
  // A 32-bit process has at most 4 GiB of addresses, limit or none.
  constexpr uint64_t kAddressSpace = sizeof(void*) < 8 ? uint64_t(1) << (8 * sizeof(void*)) : kNoLimit;
  figures.addressSpaceLimit = std::min(SoftLimit(RLIMIT_AS), kAddressSpace);
  figures.dataLimit = SoftLimit(RLIMIT_DATA);
  figures.mapped = ProcValue(t.status, "VmSize").value_or(0);
  figures.dataMapped = ProcValue(t.status, "VmData").value_or(0);
  const char* setting = std::getenv(kLimitVariable);
  figures.limitSetting = setting != nullptr ? setting : "";
  figures.held = held;
  return figures;
}

// The system's part of the allowance, without QOBJ_MEMORY_LIMIT.
uint64_t SystemAllowance() {
  Texts texts;
  MemoryFigures figures = ReadFigures(texts, 0);
  figures.limitSetting = {};
  return MemoryAllowance(figures);
}

int64_t Now() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

std::atomic<int64_t> sHeld{0};

struct Cache {
  std::mutex mutex;
  bool valid = false;
  uint64_t allowance = 0;  // the system's, when read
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
  Texts texts;
  return MemoryAllowance(ReadFigures(texts, HeldBytes()));
}

namespace {

bool Admit(uint64_t bytes, bool take) {
  if (const char* setting = std::getenv(kLimitVariable)) {
    MemoryFigures figures;
    figures.limitSetting = setting;
    figures.held = HeldBytes();
    if (bytes > MemoryAllowance(figures)) return false;
  }
  Cache& cache = TheCache();
  std::lock_guard<std::mutex> lock(cache.mutex);
  const int64_t now = Now();
  const auto reread = [&] {
    cache.allowance = SystemAllowance();
    cache.takenSince = 0;
    cache.readAt = now;
    cache.valid = true;
  };
  bool fresh = false;
  const uint64_t growth = std::max(kRereadBytes, cache.allowance / 16);
  if (!cache.valid || cache.takenSince >= growth || now - cache.readAt > kRereadNanos) {
    reread();
    fresh = true;
  }
  const auto fits = [&] { return cache.takenSince <= cache.allowance && bytes <= cache.allowance - cache.takenSince; };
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
