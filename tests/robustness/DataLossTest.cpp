// Writers that fail must say so and lose nothing: a file that stood at the
// target stays byte for byte as it was, and no half-written file is left
// beside it. Each write runs in a child process, under a small file-size
// limit for a full disk (SIGXFSZ ignored, so writes past it fail with
// EFBIG), or as an unprivileged user for a folder that cannot be written.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "CommandCall.h"
#include "TempDir.h"
#include "commands/LeanOBJ.h"
#include "commands/QOBJRev01.h"
#include "toolkit/bitmap/BitMap.h"

using qobj::test::CallCommand;
using qobj::test::CallWithPath;
using qobj::test::ReadFile;
using qobj::test::TempDir;

namespace {

constexpr rlim_t kDiskFull = 4096;
constexpr uid_t kNobody = 65534;
constexpr int kCannotDropPrivileges = 250;

// An exit code for a command's result: -3 .. 3 become 13 .. 19.
int Code(float result) { return int(result) + 16; }

struct Child {
  int code = -1;  // the body's exit code; -1 when the child did not exit
  std::string errors;
};

// Runs `body` in a child whose standard error goes to a file. With
// `limit`, no file may grow past it; with `asNobody`, the child drops root.
Child RunInChild(const std::string& errorsPath, rlim_t limit, bool asNobody, const std::function<int()>& body) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int fd = ::open(errorsPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (fd >= 0) ::dup2(fd, 2);
    if (asNobody && ::geteuid() == 0 && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0))
      _exit(kCannotDropPrivileges);
    if (limit != RLIM_INFINITY) {
      ::signal(SIGXFSZ, SIG_IGN);
      const rlimit rl{limit, limit};
      if (::setrlimit(RLIMIT_FSIZE, &rl) != 0) _exit(251);
    }
    const int code = body();
    std::fflush(nullptr);
    _exit(code);
  }
  Child child;
  int status = 0;
  if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) child.code = WEXITSTATUS(status);
  child.errors = ReadFile(errorsPath);
  return child;
}

std::vector<std::string> Listing(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
    names.push_back(std::filesystem::relative(entry.path(), folder).string());
  std::sort(names.begin(), names.end());
  return names;
}

// A model of some 40 KB when written: a grid of quads in one group and
// one smoothing group.
std::string GridOBJ(float offset) {
  std::string text = "g grid\ns 1\n";
  const int n = 40;
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x)
      text += "v " + std::to_string(x + offset) + " " + std::to_string(y) + " 0.125\n";
  for (int y = 0; y + 1 < n; ++y)
    for (int x = 0; x + 1 < n; ++x) {
      const int a = y * n + x + 1;
      text += "f " + std::to_string(a) + " " + std::to_string(a + 1) + " " + std::to_string(a + n + 1) + " " +
              std::to_string(a + n) + "\n";
    }
  return text;
}

struct Writer {
  const char* name;
  // Writes to `target` and returns the exit code of its result.
  std::function<int(const std::string& target, const std::string& grid, const std::string& moved)> write;
  int failure;          // the exit code of the failure result
  bool diagnosticOnOpen;  // a target that cannot be opened is reported on stderr
};

int LoadAndExport(const std::string& grid, const std::function<float()>& exportCall) {
  if (CallCommand(LoadOBJFile, grid.c_str()) != 1) return 200;
  const float r = exportCall();
  CallCommand(FreeOBJModel);
  return Code(r);
}

const Writer kWriters[] = {
    {"ExportOBJGroup whole model",
     [](const std::string& target, const std::string& grid, const std::string&) {
       return LoadAndExport(grid, [&] {
         return CallCommand(ExportOBJGroup, target.c_str(), 0);
       });
     },
     Code(-1), true},
    {"ExportOBJGroup one group",
     [](const std::string& target, const std::string& grid, const std::string&) {
       return LoadAndExport(grid, [&] {
         return CallCommand(ExportOBJGroup, target.c_str(), 1);
       });
     },
     Code(-1), true},
    {"ExportOBJSmoothGroup",
     [](const std::string& target, const std::string& grid, const std::string&) {
       return LoadAndExport(grid, [&] {
         return CallCommand(ExportOBJSmoothGroup, target.c_str(), 1);
       });
     },
     Code(-1), true},
    {"ScaleOBJModel",
     [](const std::string& target, const std::string& grid, const std::string&) {
       return Code(CallWithPath(ScaleOBJModel, grid.c_str(), 2, target.c_str()));
     },
     Code(-2), true},
    {"SwapVertices",
     [](const std::string& target, const std::string&, const std::string& moved) {
       return Code(CallWithPath(SwapVertices, moved.c_str(), 0, target.c_str()));
     },
     Code(-1), false},
    {"ABitMap SaveToFile",
     [](const std::string& target, const std::string&, const std::string&) {
       std::vector<char> image(64 << 10, 'P');
       return Code(float(SaveToFile(target.c_str(), image.data(), int(image.size()))));
     },
     Code(-1), false},
};

constexpr const char* kDiagnostic = "Couldn't write to .OBJ file '";

class DataLossTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The unprivileged child must reach the folder.
    std::filesystem::permissions(work_.path(), std::filesystem::perms::all);
    grid_ = work_.write("grid.obj", GridOBJ(0));
    moved_ = work_.write("moved.obj", GridOBJ(0.5f));
    target_ = work_.file("target.obj");
  }
  std::string ErrorsPath() const { return logs_.file("stderr.txt"); }

  TempDir work_;
  TempDir logs_;
  std::string grid_, moved_, target_;
};

TEST_F(DataLossTest, DiskFullKeepsTheOldFile) {
  for (const Writer& w : kWriters) {
    SCOPED_TRACE(w.name);
    // The old file is a valid destination for the swapper and larger than
    // the limit, so a writer that truncated it in place would show.
    const std::string old = ReadFile(grid_);
    work_.write("target.obj", old);
    const auto before = Listing(work_.path());
    const Child child = RunInChild(ErrorsPath(), kDiskFull, false, [&] { return w.write(target_, grid_, moved_); });
    EXPECT_EQ(child.code, w.failure) << child.errors;
    EXPECT_TRUE(ReadFile(target_) == old) << "the file at the target changed";
    EXPECT_EQ(Listing(work_.path()), before) << "a partial file was left behind";
  }
}

TEST_F(DataLossTest, EnoughRoomWritesTheFile) {
  for (const Writer& w : kWriters) {
    SCOPED_TRACE(w.name);
    work_.write("target.obj", ReadFile(grid_));
    const Child child = RunInChild(ErrorsPath(), 1 << 20, false, [&] { return w.write(target_, grid_, moved_); });
    EXPECT_EQ(child.code, Code(0)) << child.errors;
    EXPECT_GT(ReadFile(target_).size(), kDiskFull);
  }
}

TEST_F(DataLossTest, TargetThatIsAFolderStaysAFolder) {
  const std::string folder = work_.file("folder.obj");
  std::filesystem::create_directory(folder);
  work_.write("folder.obj/inside.txt", "kept\n");
  for (const Writer& w : kWriters) {
    SCOPED_TRACE(w.name);
    const auto before = Listing(work_.path());
    const Child child = RunInChild(ErrorsPath(), RLIM_INFINITY, false, [&] { return w.write(folder, grid_, moved_); });
    EXPECT_EQ(child.code, w.failure) << child.errors;
    if (w.diagnosticOnOpen) {
      EXPECT_NE(child.errors.find(kDiagnostic), std::string::npos) << child.errors;
    }
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_EQ(ReadFile(work_.file("folder.obj/inside.txt")), "kept\n");
    EXPECT_EQ(Listing(work_.path()), before);
  }
}

TEST_F(DataLossTest, FolderThatCannotBeWritten) {
  const std::string locked = work_.file("locked");
  std::filesystem::create_directory(locked);
  const std::string target = work_.write("locked/target.obj", ReadFile(grid_));
  const std::string old = ReadFile(target);
  ::chmod(target.c_str(), 0444);
  ::chmod(locked.c_str(), 0555);
  // Permission bits do not hold back root: the writes run as nobody then.
  const Child probe = RunInChild(ErrorsPath(), RLIM_INFINITY, true, [&] {
    return ::access(locked.c_str(), W_OK) == 0 ? 1 : 0;
  });
  if (probe.code != 0) {
    ::chmod(locked.c_str(), 0755);
    GTEST_SKIP() << "the folder is writable for this user (running as root without a user to drop to)";
  }
  for (const Writer& w : kWriters) {
    SCOPED_TRACE(w.name);
    const auto before = Listing(work_.path());
    const Child child = RunInChild(ErrorsPath(), RLIM_INFINITY, true, [&] { return w.write(target, grid_, moved_); });
    EXPECT_EQ(child.code, w.failure) << child.errors;
    if (w.diagnosticOnOpen) {
      EXPECT_NE(child.errors.find(kDiagnostic), std::string::npos) << child.errors;
    }
    EXPECT_TRUE(ReadFile(target) == old);
    EXPECT_EQ(Listing(work_.path()), before);
  }
  ::chmod(locked.c_str(), 0755);
}

}  // namespace
