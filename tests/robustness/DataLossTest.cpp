// Writers that fail must say so and lose nothing: a file that stood at the
// target stays byte for byte as it was, and no half-written file is left
// beside it. Each write runs in a child process, under a small file-size
// limit for a full disk (SIGXFSZ ignored, so writes past it fail with
// EFBIG), or as an unprivileged user for a folder that cannot be written.
// A save that returned success survives a power cut: the new file's bytes
// are synced before it takes the name and the folder after, and a sync
// that fails fails the save.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "CommandCall.h"
#include "SyncCalls.h"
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

// Where a writer's file goes, each way FileReplacement can put it there.
enum class Route { kNewName, kReplaced, kInPlace, kNamedNewFile, kUnreadableFolder, kDevice };

struct RouteCase {
  const char* name;
  Route route;
};

const RouteCase kRoutes[] = {
    {"a new name", Route::kNewName},
    {"an old file replaced", Route::kReplaced},
    {"a hard-linked file rewritten in place", Route::kInPlace},
    {"without /proc, a named new file renamed over the old", Route::kNamedNewFile},
    {"a folder the writer may not read", Route::kUnreadableFolder},
    {"a character device", Route::kDevice},
};

bool Placement(const sync::Record& r) { return r.call == sync::Call::kRename || r.call == sync::Call::kLink; }
bool DataSync(const sync::Record& r) { return r.call == sync::Call::kFsync || r.call == sync::Call::kFdatasync; }

struct stat StatOf(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st;
}

class SyncOrderTest : public DataLossTest {
 protected:
  // The target of the route, with the old file there where it has one.
  std::string Prepare(const Writer& w, Route route) {
    if (route == Route::kDevice) return "/dev/null";
    const std::string folder = route == Route::kUnreadableFolder ? work_.file("unreadable") : work_.path().string();
    std::filesystem::create_directories(folder);
    const std::string target = folder + "/target.obj";
    if (route != Route::kNewName || w.readsTarget) std::ofstream(target, std::ios::binary) << ReadFile(grid_);
    if (route == Route::kInPlace) std::filesystem::create_hard_link(target, work_.file("other-name.obj"));
    if (route == Route::kUnreadableFolder) {
      ::chown(target.c_str(), kNobody, kNobody);
      ::chmod(folder.c_str(), 0733);
    }
    return target;
  }
  void CleanUp() {
    const std::string unreadable = work_.file("unreadable");
    ::chmod(unreadable.c_str(), 0755);
    for (const char* name : {"target.obj", "other-name.obj", "unreadable"})
      std::filesystem::remove_all(work_.file(name));
  }
  // Runs the writer with the calls of its save noted; the route's own setup
  // is made in the child.
  Child RunNoted(const Writer& w, Route route, const std::string& target, sync::Failing failing,
                 std::vector<sync::Record>& log) {
    ChildSetup setup;
    if (route == Route::kUnreadableFolder) setup.user = User{kNobody, kNobody, {}};
    // Open to the child that runs as another user.
    std::filesystem::permissions(calls_.path(), std::filesystem::perms::all);
    const std::string logPath = calls_.file("calls.txt");
    std::filesystem::remove(logPath);
    const Child child = RunInChild(ErrorsPath(), setup, [&] {
      if (route == Route::kNamedNewFile && !HideProc()) return kNoPrivateProc;
      sync::Start(failing);
      const int code = w.write(target, grid_, moved_);
      sync::Save(logPath);
      return code;
    });
    log = sync::Load(logPath);
    return child;
  }
  // Data first, then the name, then the folder: a power cut at any moment
  // leaves the old file or the whole new one under the name. False when
  // the route cannot be made here.
  bool ExpectSyncOrder(const Writer& w, Route route) {
    const std::string target = Prepare(w, route);
    const ino_t before = StatOf(target).st_ino;
    std::vector<sync::Record> log;
    const Child child = RunNoted(w, route, target, sync::Failing::kNothing, log);
    CleanUpAfter cleanUp{this};
    if (child.code == kNoPrivateProc) return false;
    SCOPED_TRACE("calls:\n" + sync::Describe(log));
    EXPECT_EQ(child.code, Code(0)) << child.errors;
    for (const sync::Record& r : log) EXPECT_FALSE(r.device && !Placement(r)) << "a device was synced";
    if (route == Route::kDevice) {
      EXPECT_TRUE(log.empty());
      return true;
    }
    const struct stat after = StatOf(target);
    const ino_t folder = StatOf(target.substr(0, target.rfind('/'))).st_ino;
    const auto placed = std::find_if(log.begin(), log.end(), [&](const sync::Record& r) {
      return Placement(r) && r.result == 0 && r.name == "target.obj" && r.into == folder;
    });
    const auto synced = std::find_if(log.begin(), placed, [&](const sync::Record& r) {
      return DataSync(r) && r.result == 0 && r.file == after.st_ino && r.size == after.st_size;
    });
    EXPECT_NE(synced, placed) << "the file's whole contents were not synced before it was put in place";
    if (route == Route::kInPlace) {
      EXPECT_EQ(placed, log.end()) << "the hard-linked file was replaced";
      EXPECT_EQ(after.st_ino, before);
      return true;
    }
    if (placed == log.end()) {
      ADD_FAILURE() << "no rename or link put the file in place";
      return true;
    }
    EXPECT_EQ(placed->file, after.st_ino);
    EXPECT_EQ(std::count_if(placed + 1, log.end(), [&](const sync::Record& r) { return Placement(r); }), 0);
    const auto folderSynced = std::find_if(placed + 1, log.end(), [&](const sync::Record& r) {
      return r.result == 0 &&
             (r.call == sync::Call::kSyncfs || (r.call == sync::Call::kFsync && r.folder && r.file == folder));
    });
    EXPECT_NE(folderSynced, log.end()) << "the folder was not synced after the file was put in place";
    if (folderSynced != log.end() && route == Route::kUnreadableFolder) {
      EXPECT_EQ(folderSynced->call, sync::Call::kSyncfs);
    }
    return true;
  }

  struct CleanUpAfter {
    SyncOrderTest* test;
    ~CleanUpAfter() { test->CleanUp(); }
  };

  TempDir calls_;
};

TEST_F(SyncOrderTest, DataIsSyncedBeforeTheNameAndTheFolderAfter) {
  for (const RouteCase& c : kRoutes) {
    if (c.route != Route::kNewName && c.route != Route::kReplaced && c.route != Route::kInPlace) continue;
    for (const Writer& w : kWriters) {
      if (c.route == Route::kNewName && w.readsTarget) continue;  // the swapper needs a destination
      SCOPED_TRACE(std::string(w.name) + ", " + c.name);
      ExpectSyncOrder(w, c.route);
    }
  }
}

TEST_F(SyncOrderTest, WithoutProcTheNamedNewFileIsSyncedToo) {
  for (const Writer& w : kWriters) {
    SCOPED_TRACE(w.name);
    if (!ExpectSyncOrder(w, Route::kNamedNewFile)) GTEST_SKIP() << "cannot hide /proc here";
  }
}

// The folder cannot be opened to be synced: its file system is.
TEST_F(SyncOrderTest, AFolderTheWriterMayNotReadIsSyncedWithItsFileSystem) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a folder the writer may not read and drop to nobody";
  for (const Writer& w : kWriters) {
    SCOPED_TRACE(w.name);
    ExpectSyncOrder(w, Route::kUnreadableFolder);
  }
}

// fsync of /dev/null fails with EINVAL: a device is written, not synced.
TEST_F(SyncOrderTest, ADeviceIsNotSynced) {
  if (::access("/dev/null", W_OK) != 0) GTEST_SKIP() << "no /dev/null";
  for (const Writer& w : kWriters) {
    if (!w.takesDevices) continue;
    SCOPED_TRACE(w.name);
    ExpectSyncOrder(w, Route::kDevice);
  }
}

// A disk that fails to write the new file back fails the save before the
// file is put in place: the old file stays and nothing is left. A folder
// that fails to sync after the rename fails it too; a file that was new
// is taken away again.
TEST_F(SyncOrderTest, AFailedSyncIsAFailedSave) {
  for (const sync::Failing failing : {sync::Failing::kFileSync, sync::Failing::kFolderSync}) {
    for (const RouteCase& c : kRoutes) {
      const Route route = c.route;
      if (route != Route::kNewName && route != Route::kReplaced && route != Route::kInPlace) continue;
      if (failing == sync::Failing::kFolderSync && route == Route::kInPlace) continue;  // no folder entry changes
      for (const Writer& w : kWriters) {
        if (route == Route::kNewName && w.readsTarget) continue;
        SCOPED_TRACE(std::string(w.name) + ", " + c.name +
                     (failing == sync::Failing::kFileSync ? ", the file's sync fails" : ", the folder's sync fails"));
        const std::string target = Prepare(w, route);
        const bool existed = std::filesystem::exists(target);
        const std::string old = ReadFile(target);
        const auto before = Listing(work_.path());
        std::vector<sync::Record> log;
        const Child child = RunNoted(w, route, target, failing, log);
        SCOPED_TRACE("calls:\n" + sync::Describe(log));
        EXPECT_EQ(child.code, w.failure) << child.errors;
        if (w.diagnosticOnOpen) {
          EXPECT_NE(child.errors.find(kDiagnostic), std::string::npos) << child.errors;
        }
        EXPECT_EQ(Listing(work_.path()), before) << "a file was left behind";
        if (!existed) {
          EXPECT_FALSE(std::filesystem::exists(target));
        } else if (failing == sync::Failing::kFileSync && route != Route::kInPlace) {
          EXPECT_TRUE(ReadFile(target) == old) << "the old file changed";
        }
        CleanUp();
      }
    }
  }
}

// A sync cut short by a signal is made again before the file is put in
// place; a file system that cannot sync at all (EINVAL) does not stop the
// save.
TEST_F(SyncOrderTest, InterruptedSyncsAreRetriedAndUnsupportedOnesPass) {
  for (const sync::Failing failing : {sync::Failing::kInterruptedOnce, sync::Failing::kUnsupported}) {
    for (const Writer& w : kWriters) {
      SCOPED_TRACE(std::string(w.name) +
                   (failing == sync::Failing::kUnsupported ? ", no sync possible" : ", the first sync interrupted"));
      const std::string target = Prepare(w, Route::kReplaced);
      const std::string old = ReadFile(target);
      std::vector<sync::Record> log;
      const Child child = RunNoted(w, Route::kReplaced, target, failing, log);
      SCOPED_TRACE("calls:\n" + sync::Describe(log));
      EXPECT_EQ(child.code, Code(0)) << child.errors;
      EXPECT_NE(ReadFile(target), old);
      EXPECT_EQ(Listing(work_.path()), (std::vector<std::string>{"grid.obj", "moved.obj", "target.obj"}));
      if (failing == sync::Failing::kInterruptedOnce) {
        const ino_t file = StatOf(target).st_ino;
        const auto placed = std::find_if(log.begin(), log.end(), [](const sync::Record& r) { return Placement(r); });
        const auto tries = std::count_if(log.begin(), placed, [&](const sync::Record& r) {
          return DataSync(r) && r.file == file;
        });
        const auto made = std::count_if(log.begin(), placed, [&](const sync::Record& r) {
          return DataSync(r) && r.file == file && r.result == 0;
        });
        EXPECT_EQ(tries, 2);
        EXPECT_EQ(made, 1);
      }
      CleanUp();
    }
  }
}

}  // namespace
