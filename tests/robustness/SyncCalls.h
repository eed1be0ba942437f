// The calls that make a save durable and put a file in place, as a writer
// made them. The test program defines fsync, fdatasync, syncfs, rename,
// renameat, renameat2, link and linkat itself (SyncCalls.cpp), in front of
// the C library's: they pass every call on and, while a log is kept, note
// it, and can make the syncs fail as a failing disk does.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace qobj::test::sync {

enum class Call { kFsync, kFdatasync, kSyncfs, kRename, kLink };

struct Record {
  Call call = Call::kFsync;
  ino_t file = 0;    // the synced file, or the file renamed or linked
  bool folder = false;   // the synced file is a folder
  bool device = false;   // the synced file is a character device
  off_t size = 0;        // the synced file's size at the sync
  ino_t into = 0;        // rename and link: the folder of the new name
  std::string name;      // rename and link: the new name's last part
  int result = 0;
};

enum class Failing {
  kNothing,
  kFileSync,     // fsync and fdatasync of a regular file fail with EIO
  kFolderSync,   // fsync of a folder and syncfs fail with EIO
  kUnsupported,  // every sync fails with EINVAL, as where nothing can be synced
  kInterruptedOnce,  // the first sync fails with EINTR, as a signal makes it
};

// Starts a fresh log in this process.
void Start(Failing failing = Failing::kNothing);
// Stops keeping it and writes it to `path`, one call a line.
void Save(const std::string& path);
std::vector<Record> Load(const std::string& path);
std::string Describe(const std::vector<Record>& log);

}  // namespace qobj::test::sync
