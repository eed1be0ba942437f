// Replacing a file only once its new contents are complete, shared by every
// writer of the library that must not lose the old file on a failed write.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

#include "platform/Workers_internal.h"

namespace qobj::platform {

// Links in the final part of the path are followed by hand, so the file
// replaced is the one the link names and the link stays; nothing is ever
// created or opened through a link.
//
// Three routes, chosen by Open (docs/robustness.md has the table):
// - a new file: an unnamed file (O_TMPFILE, or a name made exclusively
//   where the file system lacks it) beside the resolved target, with the
//   target's owner, group and mode, put in place by Commit; also for a
//   target that does not exist yet, or where a dangling link points;
// - in place: for a target with other hard links, whose owner or group a
//   new file could not get, or in a folder where no new file can be made.
//   The writer fills an unnamed file elsewhere; Commit reserves the space
//   in the target, then copies the bytes into it and cuts it to size;
// - a character device (/dev/null), written directly.
// Folders, pipes, sockets and block devices are refused, so no write can
// block on a pipe or raise SIGPIPE.
//
// A file is committed only once its bytes are on the disk: the new file is
// synced before it is put in place and its folder after; the in-place
// route syncs the target after the copy and the cut. A failed sync fails
// the commit. A device is not synced.
//
// So that the commit's sync finds little left to write, the writeback of a
// new file's bytes is started as they are written, on a thread of its own
// (on the writing thread where no thread may be started), since starting
// it can wait for the disk.
class FileReplacement {
 public:
  // What to do with a character device as target.
  enum class NonRegular { kWriteInPlace, kRefuse };

  FileReplacement() = default;
  ~FileReplacement() { Abandon(); }
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  // False when the target cannot be written: no rights, a folder, no
  // folder to create it in, a pipe, socket or block device, or a character
  // device that is refused. Nothing is created then.
  bool Open(const char* path, NonRegular nonRegular = NonRegular::kWriteInPlace);
  // The descriptor to write to, -1 when not open.
  int fd() const { return fd_; }
  // Writes all of `bytes`, retrying interrupted and partial writes. One
  // thread at a time, any thread.
  bool Write(const void* bytes, size_t size);
  // Puts the new contents in place when `written`; false when that failed
  // or `written` is false, the old file then stays as it was.
  bool Commit(bool written);
  // Drops what was written; the old file stays.
  void Abandon();

 private:
  enum class Route { kNone, kNewFile, kInPlace, kDevice };

  bool MakeNewFile(unsigned mode);
  bool KeepOwnerAndMode(unsigned uid, unsigned gid, unsigned mode);
  bool CommitNewFile();
  bool CloseNewFile();
  bool CommitInPlace();
  void DropNewFile();
  void StartWriteback();

  // The thread that starts the writeback of the ranges it is handed.
  class Writeback {
   public:
    Writeback() : thread_(1) {}
    ~Writeback() { stop(); }
    Writeback(const Writeback&) = delete;
    Writeback& operator=(const Writeback&) = delete;
    // False when no thread could be started.
    bool start(int fd);
    bool running() const { return thread_.started() > 0; }
    // Starts the writeback of the bytes up to `end`, after those handed on before.
    void handOn(int64_t end);
    // Ends the thread; what it was not yet handed on is left to the sync.
    void stop();

   private:
    static void Run(void* self);
    void run();

    int fd_ = -1;
    std::mutex mutex_;
    std::condition_variable wake_;
    int64_t end_ = 0;
    bool stop_ = false;
    ThreadGroup thread_;
  };

  Route route_ = Route::kNone;
  int folder_ = -1;   // the resolved target's folder
  std::string name_;  // the resolved target's name in it
  bool existed_ = false;
  int fd_ = -1;       // what the writer writes
  bool unnamed_ = false;  // fd_ is an unnamed file beside the target
  std::string temp_;      // its name in the folder, while it has one
  int target_ = -1;   // the target, open for writing, on the in-place route
  int64_t written_ = 0;   // bytes written through Write
  int64_t handedOn_ = 0;  // of them, those whose writeback was started
  Writeback writeback_;
};

}  // namespace qobj::platform
