// A model larger than the memory cgroup a process runs in must be refused
// cleanly even when the process cannot read its figures: short of file
// descriptors, without /proc, or without the cgroup files. Were it admitted, the kernel would end the
// process, and the host's unsaved work with it. Each load runs in a child
// in a cgroup of its own, limited to 1 GB.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>

#include "CommandCall.h"
#include "HiddenFolder.h"
#include "TempDir.h"
#include "commands/QOBJRev01.h"
#include "platform/MemoryBudget_internal.h"

using qobj::test::TempDir;

namespace {

constexpr uint64_t kGroupLimit = uint64_t(1) << 30;
// Each face record takes 1104 bytes: 2.2 GB of faces from a 16 MB file.
constexpr size_t kHugeFaces = 2'000'000;
// 22 MB of faces: well within the group and within the cap.
constexpr size_t kFittingFaces = 20'000;

std::string Triangles(size_t count) {
  std::string text = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
  text.reserve(text.size() + count * 8);
  for (size_t i = 0; i < count; ++i) text += "f 1 2 3\n";
  return text;
}

bool Exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

bool WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path);
  out << text;
  out.close();
  return bool(out);
}

// A memory cgroup of its own below the one the test runs in (v1), or below
// the root of the v2 hierarchy, whose parent enables the controller; removed
// with the object, once the child in it has ended.
class TestCgroup {
 public:
  explicit TestCgroup(uint64_t limit) {
    if (::geteuid() != 0) {
      why_ = "making a memory cgroup needs root";
      return;
    }
    std::string groups;
    {
      std::ifstream in("/proc/self/cgroup");
      groups.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const std::optional<qobj::platform::MemoryGroup> group = qobj::platform::MemoryCgroup(groups);
    const std::string name = "/qobj-test-" + std::to_string(::getpid());
    if (group && group->v1) {
      std::string base = "/sys/fs/cgroup/memory" + std::string(group->path == "/" ? "" : group->path);
      if (!Exists(base + "/memory.limit_in_bytes")) base = "/sys/fs/cgroup/memory";
      if (!make(base + name)) return;
      if (!WriteText(dir_ + "/memory.limit_in_bytes", std::to_string(limit))) {
        why_ = "cannot set memory.limit_in_bytes in " + dir_;
        return;
      }
      // Without swap the limit ends the process rather than slowing it.
      WriteText(dir_ + "/memory.memsw.limit_in_bytes", std::to_string(limit));
    } else {
      const std::string root = Exists("/sys/fs/cgroup/cgroup.controllers") ? "/sys/fs/cgroup" : "/sys/fs/cgroup/unified";
      std::ifstream control(root + "/cgroup.subtree_control");
      std::string word;
      bool memory = false;
      while (control >> word) memory = memory || word == "memory";
      if (!memory) {
        why_ = "no cgroup hierarchy here has the memory controller";
        return;
      }
      if (!make(root + name)) return;
      if (!WriteText(dir_ + "/memory.max", std::to_string(limit))) {
        why_ = "cannot set memory.max in " + dir_;
        return;
      }
      WriteText(dir_ + "/memory.swap.max", "0");
    }
    made_ = true;
  }

  ~TestCgroup() {
    if (!dir_.empty()) ::rmdir(dir_.c_str());
  }

  TestCgroup(const TestCgroup&) = delete;
  TestCgroup& operator=(const TestCgroup&) = delete;

  // Why there is no group; empty when there is one.
  const std::string& whyNot() const { return why_; }

  // Moves the calling process into the group.
  bool enter() const { return made_ && WriteText(dir_ + "/cgroup.procs", std::to_string(::getpid())); }

 private:
  bool make(const std::string& dir) {
    if (::mkdir(dir.c_str(), 0755) != 0) {
      why_ = "cannot make the cgroup " + dir + ": " + std::strerror(errno);
      return false;
    }
    dir_ = dir;
    return true;
  }

  std::string dir_, why_;
  bool made_ = false;
};

enum class Shortage { kDescriptorsAfterReading, kDescriptorsFromTheStart, kNoProc, kNoCgroupFiles };

struct ShortageCase {
  const char* name;
  Shortage shortage;
};

const ShortageCase kShortageCases[] = {
    {"one descriptor left, the figures read before", Shortage::kDescriptorsAfterReading},
    {"one descriptor left before the process read its figures", Shortage::kDescriptorsFromTheStart},
    {"no /proc", Shortage::kNoProc},
    {"/proc, and no cgroup files", Shortage::kNoCgroupFiles},
};

// The child's exit codes that say the machine cannot make the case.
constexpr int kCannotEnter = 10, kCannotHide = 11;

// In the child: 0 when the huge model was refused cleanly and the fitting
// one loaded.
int LoadShortOfFigures(Shortage shortage, TestCgroup const& group, const std::string& huge,
                       const std::string& fitting) {
  if (!group.enter()) return kCannotEnter;
  if (shortage == Shortage::kDescriptorsAfterReading) qobj::platform::CurrentMemoryAllowance();
  if (shortage == Shortage::kNoProc || shortage == Shortage::kNoCgroupFiles) {
    const char* hidden = shortage == Shortage::kNoProc ? "/proc" : "/sys/fs/cgroup";
    if (!qobj::test::HideFolder(hidden)) return kCannotHide;
    if (Exists(shortage == Shortage::kNoProc ? "/proc/self/status" : "/sys/fs/cgroup/cgroup.procs")) return 14;
  } else {
    // The lowest free descriptor is the last one: the OBJ file takes it.
    const int lowest = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (lowest < 0) return 15;
    ::close(lowest);
    rlimit rl{};
    if (::getrlimit(RLIMIT_NOFILE, &rl) != 0) return 16;
    rl.rlim_cur = rlim_t(lowest) + 1;
    if (::setrlimit(RLIMIT_NOFILE, &rl) != 0) return 17;
  }
  // The files kept open still give the group's own figures, not the cap.
  const uint64_t groupRoom = kGroupLimit - qobj::platform::HostReserve(kGroupLimit);
  if (shortage == Shortage::kDescriptorsAfterReading && qobj::platform::CurrentMemoryAllowance() > groupRoom) {
    return 24;
  }
  char error[512] = {};
  if (qobj::test::CallCommand(LoadOBJFile, huge.c_str(), 0, error, sizeof error) != -1) return 20;
  if (std::string(error).rfind("Out of memory at (", 0) != 0) {
    std::fprintf(stderr, "error text: %s\n", error);
    return 21;
  }
  if (gOBJModel != nullptr) return 22;
  if (qobj::test::CallCommand(LoadOBJFile, fitting.c_str(), 0, error, sizeof error) < 0) {
    std::fprintf(stderr, "fitting model: %s\n", error);
    return 23;
  }
  qobj::test::CallCommand(FreeOBJModel);
  return 0;
}

TEST(MemoryCgroup, AModelLargerThanTheGroupIsRefusedWhenTheFiguresCannotBeOpened) {
  TempDir dir;
  const std::string huge = dir.write("huge.obj", Triangles(kHugeFaces));
  const std::string fitting = dir.write("fitting.obj", Triangles(kFittingFaces));
  for (const ShortageCase& c : kShortageCases) {
    SCOPED_TRACE(c.name);
    TestCgroup group(kGroupLimit);
    if (!group.whyNot().empty()) GTEST_SKIP() << group.whyNot();
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::alarm(60);
      _exit(LoadShortOfFigures(c.shortage, group, huge, fitting));
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status)) << "killed by " << strsignal(WTERMSIG(status));
    if (!WIFEXITED(status)) continue;
    if (WEXITSTATUS(status) == kCannotEnter) GTEST_SKIP() << "a process cannot be moved into a cgroup here";
    if (WEXITSTATUS(status) == kCannotHide) {
      GTEST_SKIP() << "a mount namespace that hides /proc or /sys/fs/cgroup needs CAP_SYS_ADMIN";
    }
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
}

}  // namespace
