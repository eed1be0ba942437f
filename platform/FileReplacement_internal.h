// Replacing a file only once its new contents are complete, shared by every
// writer of the library that must not lose the old file on a failed write.
#pragma once

#include <string>

namespace qobj::platform {

// The bytes go to a new file in the same folder, which is renamed over the
// old one after every byte was written and the file closed without an
// error. The new file gets the owner (where allowed) and permission bits of
// the one it replaces. A link is followed: the file it names is replaced
// and the link stays. A destination that is not a regular file (a device,
// a pipe) is written in place, unless refused. Until Commit succeeds the
// old file is untouched; an uncommitted replacement removes its temporary
// file.
class FileReplacement {
 public:
  enum class NonRegular { kWriteInPlace, kRefuse };

  FileReplacement() = default;
  ~FileReplacement() { Abandon(); }
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  // False when the destination cannot be written (no rights, a folder, a
  // folder where no new file can be made), or is not a regular file and
  // writing it in place is refused.
  bool Open(const char* path, NonRegular nonRegular = NonRegular::kWriteInPlace);
  // The descriptor to write to, -1 when not open.
  int fd() const { return fd_; }
  // Closes the file and, when `written` and the close succeeded, puts it
  // into place. False when the file is not complete; the old one then stays.
  bool Commit(bool written);
  // Drops what was written.
  void Abandon();

 private:
  int fd_ = -1;
  bool inPlace_ = false;
  std::string target_;  // the file finally replaced
  std::string temp_;    // the file written, when not in place
};

}  // namespace qobj::platform
