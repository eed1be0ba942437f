/*
 * Puts wrappers for the C library's sync, rename and link calls in front of the real ones, which
 * it finds with dlsym. With no log kept, a wrapper hands its arguments straight on. Otherwise it
 * describes the file in a Record, makes the real call, or for a sync may fail it instead, and
 * appends the Record with its result. Start and Save bracket a logging period, and Load and
 * Describe turn the saved text back into records and into readable lines. The switch, the failure
 * setting and the log are shared by the process's threads under one mutex.
 */
#include "SyncCalls.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>

namespace qobj::test::sync {
namespace {

// Guards the three variables below. It is not recursive, so a function that holds it must not call
// another that takes it; nor is it held during a real call, so a slow sync does not block other
// threads.
std::mutex gLock;
bool gKeeping = false;
Failing gFailing = Failing::kNothing;
std::vector<Record> gLog;

template <typename F>
F Real(const char* name) {
  // RTLD_NEXT looks past this object. A plain lookup by name could find the wrapper itself, which
  // would then call itself without end.
  return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

void Note(Record record) {
  // Growing the log may change errno, and the wrapper's caller must see the value the real or
  // simulated call left.
  const int error = errno;
  std::lock_guard<std::mutex> hold(gLock);
  // Tested again under the lock, since Save may have ended the log after the wrapper asked
  // Keeping.
  if (gKeeping) gLog.push_back(std::move(record));
  errno = error;
}

bool Keeping() {
  std::lock_guard<std::mutex> hold(gLock);
  return gKeeping;
}

// A descriptor that fstat refuses leaves the defaults: inode 0, size 0, neither folder nor device.
Record SyncOf(Call call, int fd) {
  Record r;
  r.call = call;
  struct stat st {};
  if (::fstat(fd, &st) == 0) {
    r.file = st.st_ino;
    r.folder = S_ISDIR(st.st_mode);
    r.device = S_ISCHR(st.st_mode);
    r.size = st.st_size;
  }
  return r;
}

// The error of a sync the log's setting makes fail, which then does not
// reach the disk; 0 for one that is made.
int FailureOf(const Record& r) {
  std::lock_guard<std::mutex> hold(gLock);
  if (!gKeeping) return 0;
  switch (gFailing) {
    case Failing::kNothing:
      return 0;
    case Failing::kFileSync:
      return r.call != Call::kSyncfs && !r.folder && !r.device ? EIO : 0;
    case Failing::kFolderSync:
      return r.call == Call::kSyncfs || r.folder ? EIO : 0;
    case Failing::kUnsupported:
      return EINVAL;
    case Failing::kInterruptedOnce:
      // The setting clears itself under the lock, so a repeated sync goes through and just one of
      // several threads gets the EINTR.
      gFailing = Failing::kNothing;
      return EINTR;
  }
  return 0;
}

template <typename Pass>
int Sync(Call call, int fd, Pass&& pass) {
  if (!Keeping()) return pass();
  Record r = SyncOf(call, fd);
  if (const int error = FailureOf(r); error != 0) {
    r.result = -1;
    // Noted before the return without calling pass, so the log shows the attempt with result -1.
    Note(r);
    errno = error;
    return -1;
  }
  r.result = pass();
  Note(r);
  return r.result;
}

// The file at (folder, path), and the folder and last part of a new name.
ino_t InodeAt(int folder, const char* path, int flags) {
  struct stat st {};
  // With AT_EMPTY_PATH an empty path means the descriptor itself, so `folder` is then the file. A
  // failed lookup gives inode 0.
  if (*path == '\0' && (flags & AT_EMPTY_PATH) != 0) return ::fstat(folder, &st) == 0 ? st.st_ino : 0;
  return ::fstatat(folder, path, &st, flags & ~AT_EMPTY_PATH) == 0 ? st.st_ino : 0;
}

// Has to run before the real call, because a rename takes the old name away. The wrappers ensure
// this by building the Record as an argument of Place.
Record PlacementOf(Call call, int fromFolder, const char* from, int fromFlags, int toFolder, const char* to) {
  Record r;
  r.call = call;
  r.file = InodeAt(fromFolder, from, fromFlags);
  const std::string path = to;
  const size_t slash = path.rfind('/');
  r.name = slash == std::string::npos ? path : path.substr(slash + 1);
  // "out/a.obj" gives folder "out" and name "a.obj"; "a.obj" gives ".", which is looked up from
  // toFolder; "/a.obj" gives "/", where cutting at the slash would leave an empty path.
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  struct stat st {};
  if (::fstatat(toFolder, folder.c_str(), &st, 0) == 0) r.into = st.st_ino;
  return r;
}

template <typename Pass>
int Place(Record r, Pass&& pass) {
  r.result = pass();
  Note(r);
  return r.result;
}

const char* NameOf(Call call) {
  switch (call) {
    case Call::kFsync: return "fsync";
    case Call::kFdatasync: return "fdatasync";
    case Call::kSyncfs: return "syncfs";
    case Call::kRename: return "rename";
    case Call::kLink: return "link";
  }
  return "?";
}

}  // namespace

void Start(Failing failing) {
  std::lock_guard<std::mutex> hold(gLock);
  gLog.clear();
  gFailing = failing;
  gKeeping = true;
}

void Save(const std::string& path) {
  std::vector<Record> log;
  {
    std::lock_guard<std::mutex> hold(gLock);
    gKeeping = false;
    // Taken out under the lock and written after it is released, so file output does not hold up
    // other threads.
    log.swap(gLog);
  }
  std::ofstream out(path, std::ios::trunc);
  for (const Record& r : log)
    out << int(r.call) << ' ' << r.file << ' ' << r.folder << ' ' << r.device << ' ' << r.size << ' ' << r.into
        << ' ' << r.result << ' ' << r.name << '\n';
}

std::vector<Record> Load(const std::string& path) {
  std::vector<Record> log;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    Record r;
    int call = 0;
    fields >> call >> r.file >> r.folder >> r.device >> r.size >> r.into >> r.result;
    // The call is stored as its number in the enum, so Save and Load must agree on the
    // enumerators' order.
    r.call = Call(call);
    // Skips the one space before the name; getline then takes the rest of the line, so a name with
    // spaces survives. For a sync the name stays empty.
    fields.get();
    std::getline(fields, r.name);
    log.push_back(r);
  }
  return log;
}

std::string Describe(const std::vector<Record>& log) {
  std::ostringstream out;
  for (size_t i = 0; i < log.size(); ++i) {
    const Record& r = log[i];
    out << i << ": " << NameOf(r.call) << " inode " << r.file;
    if (r.call == Call::kRename || r.call == Call::kLink) out << " to '" << r.name << "' in folder " << r.into;
    else out << (r.folder ? " (folder)" : r.device ? " (device)" : "") << " size " << r.size;
    out << " -> " << r.result << '\n';
  }
  return out.str();
}

}  // namespace qobj::test::sync

using qobj::test::sync::Call;

extern "C" {

int fsync(int fd) {
  // Looked up once, on the first call; initialization of a static local is thread-safe.
  static const auto real = qobj::test::sync::Real<int (*)(int)>("fsync");
  return qobj::test::sync::Sync(Call::kFsync, fd, [&] { return real(fd); });
}

int fdatasync(int fd) {
  static const auto real = qobj::test::sync::Real<int (*)(int)>("fdatasync");
  return qobj::test::sync::Sync(Call::kFdatasync, fd, [&] { return real(fd); });
}

int syncfs(int fd) noexcept {
  static const auto real = qobj::test::sync::Real<int (*)(int)>("syncfs");
  return qobj::test::sync::Sync(Call::kSyncfs, fd, [&] { return real(fd); });
}

int rename(const char* from, const char* to) noexcept {
  // A rename moves a symbolic link itself, hence AT_SYMLINK_NOFOLLOW for the inode noted below.
  static const auto real = qobj::test::sync::Real<int (*)(const char*, const char*)>("rename");
  if (!qobj::test::sync::Keeping()) return real(from, to);
  return qobj::test::sync::Place(
      qobj::test::sync::PlacementOf(Call::kRename, AT_FDCWD, from, AT_SYMLINK_NOFOLLOW, AT_FDCWD, to),
      [&] { return real(from, to); });
}

int renameat(int fromFolder, const char* from, int toFolder, const char* to) noexcept {
  static const auto real = qobj::test::sync::Real<int (*)(int, const char*, int, const char*)>("renameat");
  if (!qobj::test::sync::Keeping()) return real(fromFolder, from, toFolder, to);
  return qobj::test::sync::Place(
      qobj::test::sync::PlacementOf(Call::kRename, fromFolder, from, AT_SYMLINK_NOFOLLOW, toFolder, to),
      [&] { return real(fromFolder, from, toFolder, to); });
}

// The flags reach the real call but are not part of the Record, which is logged as kRename.
int renameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned flags) noexcept {
  static const auto real =
      qobj::test::sync::Real<int (*)(int, const char*, int, const char*, unsigned)>("renameat2");
  if (!qobj::test::sync::Keeping()) return real(fromFolder, from, toFolder, to, flags);
  return qobj::test::sync::Place(
      qobj::test::sync::PlacementOf(Call::kRename, fromFolder, from, AT_SYMLINK_NOFOLLOW, toFolder, to),
      [&] { return real(fromFolder, from, toFolder, to, flags); });
}

int link(const char* from, const char* to) noexcept {
  static const auto real = qobj::test::sync::Real<int (*)(const char*, const char*)>("link");
  if (!qobj::test::sync::Keeping()) return real(from, to);
  return qobj::test::sync::Place(qobj::test::sync::PlacementOf(Call::kLink, AT_FDCWD, from, 0, AT_FDCWD, to),
                                 [&] { return real(from, to); });
}

// For example, linking "/proc/self/fd/5" with AT_SYMLINK_FOLLOW notes the inode of the open file,
// not that of the link in /proc. fstatat follows links by default, so that flag is left out of the
// lookup.
int linkat(int fromFolder, const char* from, int toFolder, const char* to, int flags) noexcept {
  static const auto real = qobj::test::sync::Real<int (*)(int, const char*, int, const char*, int)>("linkat");
  if (!qobj::test::sync::Keeping()) return real(fromFolder, from, toFolder, to, flags);
  // A link that follows links names the file the path leads to.
  const int lookup = (flags & AT_SYMLINK_FOLLOW) != 0 ? (flags & AT_EMPTY_PATH) : (flags | AT_SYMLINK_NOFOLLOW);
  return qobj::test::sync::Place(
      qobj::test::sync::PlacementOf(Call::kLink, fromFolder, from, lookup, toFolder, to),
      [&] { return real(fromFolder, from, toFolder, to, flags); });
}

}  // extern "C"
