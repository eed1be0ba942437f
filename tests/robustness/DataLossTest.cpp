// Writers that fail must say so and lose nothing: a file that stood at the
// target stays byte for byte as it was, and no half-written file is left
// beside it. Each write runs in a child process, under a small file-size
// limit for a full disk (SIGXFSZ ignored, so writes past it fail with
// EFBIG), or as an unprivileged user for a folder that cannot be written.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "CommandCall.h"
#include "TempDir.h"
#include "WriterCases.h"

using namespace qobj::test;

namespace {

constexpr rlim_t kDiskFull = 4096;
constexpr uid_t kNobody = 65534;

ChildSetup DiskOf(rlim_t limit) {
  ChildSetup setup;
  setup.fileSizeLimit = limit;
  return setup;
}

ChildSetup AsNobody() {
  ChildSetup setup;
  if (::geteuid() == 0) setup.user = User{kNobody, kNobody, {}};
  return setup;
}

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
    const Child child = RunInChild(ErrorsPath(), DiskOf(kDiskFull), [&] { return w.write(target_, grid_, moved_); });
    EXPECT_EQ(child.code, w.failure) << child.errors;
    EXPECT_TRUE(ReadFile(target_) == old) << "the file at the target changed";
    EXPECT_EQ(Listing(work_.path()), before) << "a partial file was left behind";
  }
}

TEST_F(DataLossTest, EnoughRoomWritesTheFile) {
  for (const Writer& w : kWriters) {
    SCOPED_TRACE(w.name);
    work_.write("target.obj", ReadFile(grid_));
    const Child child = RunInChild(ErrorsPath(), DiskOf(1 << 20), [&] { return w.write(target_, grid_, moved_); });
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
    const Child child = RunInChild(ErrorsPath(), {}, [&] { return w.write(folder, grid_, moved_); });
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
  const Child probe = RunInChild(ErrorsPath(), AsNobody(), [&] {
    return ::access(locked.c_str(), W_OK) == 0 ? 1 : 0;
  });
  if (probe.code != 0) {
    ::chmod(locked.c_str(), 0755);
    GTEST_SKIP() << "the folder is writable for this user (running as root without a user to drop to)";
  }
  for (const Writer& w : kWriters) {
    SCOPED_TRACE(w.name);
    const auto before = Listing(work_.path());
    const Child child = RunInChild(ErrorsPath(), AsNobody(), [&] { return w.write(target, grid_, moved_); });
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
