// Every writer against every kind of path a hostile user can put where it
// writes: pipes and sockets, links (hard, symbolic, dangling), files of
// other users, set-id files, a folder that takes no new file, a disk that
// fills up or a limit that kills the writer. Each write runs in a child
// with a timeout, so a write that blocks fails instead of hanging.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "TempDir.h"
#include "WriterCases.h"
#include "platform/Files.h"

using namespace qobj::test;
namespace fs = std::filesystem;

namespace {

// Owner and group of the files of "another user", and a member of that
// group who writes them.
constexpr uid_t kOwner = 1000;
constexpr gid_t kOwnerGroup = 2000;
const User kGroupMember{1001, 1001, {1001, kOwnerGroup}};

struct stat StatOf(const std::string& path) {
  struct stat st {};
  ::lstat(path.c_str(), &st);
  return st;
}

class FileTargetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::permissions(work_.path(), fs::perms::all);
    grid_ = work_.write("grid.obj", GridOBJ(0));
    moved_ = work_.write("moved.obj", GridOBJ(0.5f));
    target_ = work_.file("target.obj");
  }
  std::string ErrorsPath() const { return logs_.file("stderr.txt"); }
  Child Run(const Writer& w, const std::string& target, const ChildSetup& setup = {}) {
    return RunInChild(ErrorsPath(), setup, [&] { return w.write(target, grid_, moved_); });
  }
  // The old contents at a target: a valid destination for the swapper.
  std::string WriteOld(const std::string& path) {
    const std::string old = ReadFile(grid_);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << old;
    return old;
  }

  TempDir work_;
  TempDir logs_;
  std::string grid_, moved_, target_;
};

// Neither kind of pipe may block the writer or kill it with SIGPIPE: one
// nobody reads from (the open would wait for a reader), and one whose
// reader holds it open but never reads (the write would wait for room or,
// once the reader goes, raise SIGPIPE). A socket is refused as well.
TEST_F(FileTargetTest, PipesAndSocketsAreRefusedAtOnce) {
  const std::string fifo = work_.file("fifo.obj");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
  const std::string socketPath = work_.file("socket.obj");
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::listen(listener, 1);
  ChildSetup quick;
  quick.timeoutSeconds = 5;
  for (const Writer& w : kWriters) {
    SCOPED_TRACE(w.name);
    const auto before = Listing(work_.path());
    for (int withReader = 0; withReader < 2; ++withReader) {
      const int reader = withReader ? ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK) : -1;
      const Child child = Run(w, fifo, quick);
      if (reader >= 0) ::close(reader);
      EXPECT_EQ(child.signal, 0) << "killed by " << strsignal(child.signal) << (withReader ? ", with a reader" : "");
      EXPECT_EQ(child.code, w.failure) << child.errors;
    }
    const Child child = Run(w, socketPath, quick);
    EXPECT_EQ(child.code, w.failure) << child.errors;
    EXPECT_TRUE(S_ISFIFO(StatOf(fifo).st_mode));
    EXPECT_TRUE(S_ISSOCK(StatOf(socketPath).st_mode));
    EXPECT_EQ(Listing(work_.path()), before) << "a temporary file was left";
  }
  ::close(listener);
}

TEST_F(FileTargetTest, TheFilePoolNeverWaitsForAPipe) {
  const std::string fifo = work_.file("fifo.bin");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
  ChildSetup quick;
  quick.timeoutSeconds = 5;
  const Child child = RunInChild(ErrorsPath(), quick, [&] {
    int size = -1;
    if (Sys_FileOpen(fifo.c_str(), false) != nullptr) return 1;
    if (Sys_FileOpen(fifo.c_str(), true) != nullptr) return 2;
    if (Sys_FileOpenOrCreate(fifo.c_str(), true) != nullptr) return 3;
    if (LoadFromFile(fifo.c_str(), &size) != nullptr || size != 0) return 4;
    return 0;
  });
  EXPECT_EQ(child.signal, 0) << strsignal(child.signal);
  EXPECT_EQ(child.code, 0);
}

// /dev/null takes what the writers that wrote devices before still write.
TEST_F(FileTargetTest, CharacterDevicesAreWrittenWhereTheyWere) {
  if (::access("/dev/null", W_OK) != 0) GTEST_SKIP() << "no /dev/null";
  for (const Writer& w : kWriters) {
    SCOPED_TRACE(w.name);
    const Child child = Run(w, "/dev/null");
    EXPECT_EQ(child.code, w.takesDevices ? Code(0) : w.failure) << child.errors;
    EXPECT_TRUE(S_ISCHR(StatOf("/dev/null").st_mode));
  }
}

// A link to a file that does not exist yet: the file appears where the
// link points only once complete; a full disk leaves nothing there.
TEST_F(FileTargetTest, DanglingLinkGetsAWholeFileOrNone) {
  const std::string pointed = work_.file("pointed.obj");
  const std::string link = work_.file("link.obj");
  fs::create_symlink("pointed.obj", link);
  for (const Writer& w : kWriters) {
    if (w.readsTarget) continue;  // the swapper needs an existing destination
    SCOPED_TRACE(w.name);
    ChildSetup full;
    full.fileSizeLimit = 4096;
    const Child failed = Run(w, link, full);
    EXPECT_EQ(failed.code, w.failure) << failed.errors;
    EXPECT_FALSE(fs::exists(pointed)) << "a partial file where the link points";
    EXPECT_EQ(Listing(work_.path()), (std::vector<std::string>{"grid.obj", "link.obj", "moved.obj"}));

    const Child written = Run(w, link);
    EXPECT_EQ(written.code, Code(0)) << written.errors;
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_GT(fs::file_size(pointed), 4096u);
    fs::remove(pointed);
  }
}

// Every name of a hard-linked file sees the new contents, and a write
// that fails leaves all of them as they were.
TEST_F(FileTargetTest, HardLinksKeepSharingTheFile) {
  const std::string other = work_.file("other-name.obj");
  for (const Writer& w : kWriters) {
    SCOPED_TRACE(w.name);
    const std::string old = WriteOld(target_);
    fs::remove(other);
    fs::create_hard_link(target_, other);
    const ino_t inode = StatOf(target_).st_ino;
    const auto before = Listing(work_.path());
    ChildSetup full;
    full.fileSizeLimit = 4096;
    const Child failed = Run(w, target_, full);
    EXPECT_EQ(failed.code, w.failure) << failed.errors;
    EXPECT_TRUE(ReadFile(target_) == old && ReadFile(other) == old) << "the old contents changed";
    EXPECT_EQ(Listing(work_.path()), before);

    const Child written = Run(w, target_);
    EXPECT_EQ(written.code, Code(0)) << written.errors;
    EXPECT_EQ(StatOf(target_).st_ino, inode);
    EXPECT_EQ(StatOf(target_).st_nlink, 2u);
    EXPECT_NE(ReadFile(target_), old);
    EXPECT_TRUE(ReadFile(other) == ReadFile(target_)) << "the other name kept the old bytes";
    EXPECT_EQ(Listing(work_.path()), before);
  }
}

// A writable file in a folder that takes no new file is rewritten in
// place; nothing is added to the folder.
TEST_F(FileTargetTest, WritableFileInAnUnwritableFolder) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to drop to a user the folder refuses";
  const std::string locked = work_.file("locked");
  fs::create_directory(locked);
  const std::string target = locked + "/target.obj";
  ChildSetup nobody;
  nobody.user = User{65534, 65534, {}};
  for (const Writer& w : kWriters) {
    SCOPED_TRACE(w.name);
    const std::string old = WriteOld(target);
    ::chmod(target.c_str(), 0666);
    ::chmod(locked.c_str(), 0555);
    const Child child = Run(w, target, nobody);
    ::chmod(locked.c_str(), 0755);
    EXPECT_EQ(child.code, Code(0)) << child.errors;
    EXPECT_NE(ReadFile(target), old);
    EXPECT_EQ(Listing(locked), std::vector<std::string>{"target.obj"});
    EXPECT_EQ(StatOf(target).st_mode & 07777, 0666u);
  }
}

struct OwnerCase {
  const char* name;
  uid_t fileOwner;
  gid_t fileGroup;
  mode_t mode;
  std::optional<User> writer;  // none: root writes
  mode_t expectedMode;
};

// Owner, group and mode stay what they were, whoever may write the file;
// only root keeps set-id bits on new contents.
const OwnerCase kOwnerCases[] = {
    {"another user's file, written by a member of its group", kOwner, kOwnerGroup, 0660, kGroupMember, 0660},
    {"another user's file, written by root", kOwner, kOwnerGroup, 0640, std::nullopt, 0640},
    {"own file in another of the writer's groups", kGroupMember.uid, kOwnerGroup, 0640, kGroupMember, 0640},
    {"set-id file, written by root", kOwner, kOwnerGroup, 06755, std::nullopt, 06755},
    {"own set-id file", kGroupMember.uid, kGroupMember.gid, 06755, kGroupMember, 0755},
};

TEST_F(FileTargetTest, OwnerGroupAndModeAreKept) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give files away and drop to other users";
  for (const OwnerCase& c : kOwnerCases) {
    for (const Writer& w : kWriters) {
      SCOPED_TRACE(std::string(c.name) + ", " + w.name);
      const std::string old = WriteOld(target_);
      ASSERT_EQ(::chown(target_.c_str(), c.fileOwner, c.fileGroup), 0);
      ASSERT_EQ(::chmod(target_.c_str(), c.mode), 0);
      const auto before = Listing(work_.path());
      ChildSetup setup;
      setup.user = c.writer;
      const Child child = Run(w, target_, setup);
      EXPECT_EQ(child.code, Code(0)) << child.errors;
      const struct stat st = StatOf(target_);
      EXPECT_NE(ReadFile(target_), old);
      EXPECT_EQ(st.st_uid, c.fileOwner);
      EXPECT_EQ(st.st_gid, c.fileGroup);
      EXPECT_EQ(st.st_mode & 07777, c.expectedMode);
      EXPECT_EQ(Listing(work_.path()), before);
    }
  }
}

// A writer killed half way (here by SIGXFSZ past the file-size limit)
// leaves the old file and nothing beside it, on every route.
TEST_F(FileTargetTest, KilledMidWriteLeavesNothingBehind) {
  const std::string other = work_.file("other-name.obj");
  for (bool hardLinked : {false, true}) {
    for (const Writer& w : kWriters) {
      SCOPED_TRACE(std::string(w.name) + (hardLinked ? ", hard-linked" : ""));
      const std::string old = WriteOld(target_);
      if (hardLinked) fs::create_hard_link(target_, other);
      const auto before = Listing(work_.path());
      ChildSetup killing;
      killing.fileSizeLimit = 8192;
      killing.killedPastTheLimit = true;
      const Child child = Run(w, target_, killing);
      EXPECT_EQ(child.signal, SIGXFSZ) << child.errors;
      EXPECT_TRUE(ReadFile(target_) == old);
      EXPECT_EQ(Listing(work_.path()), before);
      fs::remove(other);
    }
  }
}

// A file the writer may not have chosen: a link planted beside the target
// must not be followed, and the victim it names stays as it was.
TEST_F(FileTargetTest, PlantedLinksAreNotFollowed) {
  const std::string victim = work_.write("victim.txt", "precious\n");
  ::chmod(victim.c_str(), 0600);
  for (const Writer& w : kWriters) {
    SCOPED_TRACE(w.name);
    WriteOld(target_);
    ::chmod(target_.c_str(), 0640);
    const Child child = RunInChild(ErrorsPath(), {}, [&] {
      // Every name a writer could once have chosen for its new file.
      for (unsigned n = 1; n <= 4; ++n) {
        const std::string name = target_ + ".~" + std::to_string(::getpid()) + "." + std::to_string(n);
        if (::symlink(victim.c_str(), name.c_str()) != 0) return 201;
      }
      return w.write(target_, grid_, moved_);
    });
    EXPECT_EQ(child.code, Code(0)) << child.errors;
    EXPECT_EQ(ReadFile(victim), "precious\n");
    EXPECT_EQ(StatOf(victim).st_mode & 07777, 0600u);
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(target_)));
    EXPECT_EQ(StatOf(target_).st_mode & 07777, 0640u);
    for (const auto& entry : fs::directory_iterator(work_.path()))
      if (fs::is_symlink(entry.symlink_status())) fs::remove(entry.path());
  }
}

// Without /proc an unnamed file cannot be given its name: the writers fall
// back to a name made exclusively, and remove it when the write fails.
TEST_F(FileTargetTest, WithoutProcANamedNewFileIsUsed) {
  for (const Writer& w : kWriters) {
    SCOPED_TRACE(w.name);
    const std::string old = WriteOld(target_);
    const auto before = Listing(work_.path());
    for (rlim_t limit : {rlim_t(4096), rlim_t(RLIM_INFINITY)}) {
      ChildSetup setup;
      setup.fileSizeLimit = limit;
      const Child child = RunInChild(ErrorsPath(), setup, [&] {
        if (!HideProc()) return kNoPrivateProc;
        return w.write(target_, grid_, moved_);
      });
      if (child.code == kNoPrivateProc) GTEST_SKIP() << "cannot hide /proc here";
      EXPECT_EQ(child.code, limit == RLIM_INFINITY ? Code(0) : w.failure) << child.errors;
      EXPECT_EQ(ReadFile(target_) == old, limit != RLIM_INFINITY);
      EXPECT_EQ(Listing(work_.path()), before);
    }
  }
}

// A real full disk, a small tmpfs in a mount namespace of this test
// process: a new file fails as it grows, and the in-place route finds the
// missing room before it overwrites a byte.
class FullDiskTest : public FileTargetTest {
 protected:
  void SetUp() override {
    FileTargetTest::SetUp();
    disk_ = work_.file("disk");
    fs::create_directory(disk_);
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", disk_.c_str(), "tmpfs", 0, "size=256k,mode=0777") != 0)
      GTEST_SKIP() << "cannot mount a small tmpfs here: " << std::strerror(errno);
    mounted_ = true;
  }
  void TearDown() override {
    if (mounted_) ::umount2(disk_.c_str(), MNT_DETACH);
  }
  // Takes every free byte of the small disk.
  void Fill() {
    const int fd = ::open((disk_ + "/filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const std::string block(4096, 'f');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    ::close(fd);
  }
  std::string disk_;
  bool mounted_ = false;
};

TEST_F(FullDiskTest, EveryRouteKeepsTheOldFile) {
  // The swapper's source with long vertex lines: its result is larger
  // than the destination it replaces.
  std::string longLines;
  for (char c : ReadFile(moved_)) longLines += c == '\n' ? std::string(80, ' ') + "\n" : std::string(1, c);
  moved_ = work_.write("long-lines.obj", longLines);
  const std::string target = disk_ + "/target.obj";
  const std::string other = disk_ + "/other-name.obj";
  const std::string link = disk_ + "/link.obj";
  for (const char* route : {"new file", "in place", "dangling link"}) {
    for (const Writer& w : kWriters) {
      if (route == std::string("dangling link") && w.readsTarget) continue;
      SCOPED_TRACE(std::string(w.name) + ", " + route);
      for (const std::string& name : Listing(disk_)) fs::remove(disk_ + "/" + name);
      // Small old files, except where the swapper needs a real destination.
      const std::string old = w.readsTarget ? ReadFile(grid_) : "old\n";
      std::string at = target;
      if (route == std::string("dangling link")) {
        fs::create_symlink("target.obj", link);
        at = link;
      } else {
        std::ofstream(target, std::ios::binary) << old;
      }
      if (route == std::string("in place")) fs::create_hard_link(target, other);
      Fill();
      const auto before = Listing(disk_);
      const Child child = Run(w, at);
      EXPECT_EQ(child.code, w.failure) << child.errors;
      if (route == std::string("dangling link")) {
        EXPECT_FALSE(fs::exists(target));
      } else {
        EXPECT_TRUE(ReadFile(target) == old) << "the old file changed";
      }
      EXPECT_EQ(Listing(disk_), before);
    }
  }
}

// The savers take paths in the host's form, as the file pool does.
TEST(SaveToFilePaths, HostPrefixesNameTheSameFile) {
  TempDir dir;
  const std::string path = dir.file("saved.psd");
  char data[] = "0123456789";
  for (const std::string& form : {"file:" + path, "!:" + path, path}) {
    SCOPED_TRACE(form);
    data[0] = form[0];
    ASSERT_EQ(SaveToFile(form.c_str(), data, 10), 0);
    EXPECT_EQ(ReadFile(path), std::string(data, 10));
    EXPECT_EQ(Listing(dir.path()), std::vector<std::string>{"saved.psd"});
  }
}

// A long save is written in pieces; every byte arrives, at each edge of a
// piece, on the routes of a new file, a replaced file and a hard-linked one.
TEST(SaveToFilePieces, EveryByteArrivesOnEveryRoute) {
  constexpr size_t kPiece = size_t(4) << 20;
  TempDir dir;
  const std::string path = dir.file("saved.psd");
  const std::string other = dir.file("other-name.psd");
  for (const size_t size : {kPiece - 1, kPiece, kPiece + 1, 2 * kPiece + 3}) {
    std::string data(size, '\0');
    for (size_t i = 0; i < size; ++i) data[i] = char(i * 7 + i / 4093);
    for (const char* route : {"new", "replaced", "hard-linked"}) {
      SCOPED_TRACE(std::to_string(size) + " bytes, " + route);
      fs::remove(path);
      fs::remove(other);
      if (route != std::string("new")) dir.write("saved.psd", "old");
      if (route == std::string("hard-linked")) fs::create_hard_link(path, other);
      ASSERT_EQ(SaveToFile(path.c_str(), data.data(), int(size)), 0);
      EXPECT_TRUE(ReadFile(path) == data);
      if (route == std::string("hard-linked")) {
        EXPECT_TRUE(ReadFile(other) == data);
      }
    }
  }
}

TEST(LoadFromFileLimit, AFileOverTwoGigabytesIsRefusedNotCut) {
  TempDir dir;
  const std::string path = dir.file("huge.bin");
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  const bool sparse = ::ftruncate(fd, off_t(1) << 31) == 0;
  ::close(fd);
  if (!sparse) GTEST_SKIP() << "no room for a sparse 2 GiB file";
  int size = -1;
  EXPECT_EQ(LoadFromFile(path.c_str(), &size), nullptr);
  EXPECT_EQ(size, 0);
}

}  // namespace
