/*
 * Carries out the file calls through the posix functions and keeps the bookkeeping around them. A
 * path loses its prefix, ResolveInto finds a free record in _fileSpec, and Sys_FileOpen stores the
 * descriptor there and marks the record open. Later calls pass their handle through OpenRecord, so
 * a null or closed handle ends in a failure value before a descriptor is used. Records,
 * _openFilesCount and gIncompleteSaveCount are shared globals without a lock, so calls must not
 * overlap.
 */
#include "platform/Files.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "platform/Files_internal.h"
#include "platform/Strings.h"

namespace posix = qobj::platform::posix;
using qobj::platform::RemovePathPrefix;

const char* qobj::platform::RemovePathPrefix(const char* path) {
  // This returns before the "file:" test, so "!xfile:a" becomes "file:a". A lone "!" stops at its
  // terminator instead of stepping past it.
  if (path[0] == '!') return path[1] == '\0' ? path + 1 : path + 2;
  if (const char* rest = STR_Compare("file:", path, false, false)) return rest;
  return path;
}

FileSpec _fileSpec[kFileSpecPoolSize] = {};
int32_t _openFilesCount = 0;
uint8_t gIncompleteSaveCount = 0;

namespace {

constexpr int64_t kLargestPosition = std::numeric_limits<int32_t>::max();

// Caps the upper end only, so 3000000000 becomes 2147483647. Callers turn away negative values
// first.
int32_t Clamped(int64_t value) { return int32_t(std::min(value, kLargestPosition)); }

// MakeFileSpec on a path whose prefix is already removed.
FileSpec* ResolveInto(const char* platformPath, bool mustExist, FileSpec* record) {
  if (record == nullptr) {
    FileSpec* const end = _fileSpec + kFileSpecPoolSize;
    // The record found keeps isOpen at 0, so the next search finds the same one unless an open has
    // taken it in between.
    record = std::find_if(_fileSpec, end, [](const FileSpec& r) { return r.isOpen == 0; });
    if (record == end) return nullptr;
  }
  // Looked up into a local, so a failed lookup leaves the record's old ref alone.
  FileRef ref{};
  switch (posix::Resolve(platformPath, ref)) {
    case posix::Lookup::kFound:
      record->ref = ref;
      return record;
    case posix::Lookup::kNotFound:
      if (mustExist) return nullptr;
      // Clears the identity left by the record's previous file.
      record->ref = FileRef{};
      return record;
    case posix::Lookup::kFailed:
      break;
  }
  return nullptr;
}

FileSpec* OpenRecord(void* handle) {
  auto* record = static_cast<FileSpec*>(handle);
  return record != nullptr && record->isOpen != 0 ? record : nullptr;
}

// Needs a record that passed OpenRecord: a closed one holds 0 and would give -1.
int DescriptorOf(const FileSpec& record) { return record.forkRef - 1; }

}  // namespace

FileSpec* MakeFileSpec(const char* path, bool mustExist, FileSpec* record, bool) {
  if (path == nullptr) return nullptr;
  return ResolveInto(RemovePathPrefix(path), mustExist, record);
}

void* Sys_FileOpen(const char* path, bool forWriting) {
  gIncompleteSaveCount = 0;
  if (path == nullptr) return nullptr;
  const char* platformPath = RemovePathPrefix(path);
  // Resolving first means that a full pool or a missing file ends the call before any descriptor
  // exists to be closed.
  FileSpec* record = ResolveInto(platformPath, true, nullptr);
  if (record == nullptr) return nullptr;
  const int fd = posix::Open(platformPath, forWriting);
  if (fd < 0) return nullptr;
  // The file that was opened, should the path have changed since it was resolved.
  posix::Identify(fd, record->ref);
  // The record is taken only now that the open has succeeded, so the failures above have nothing
  // to undo.
  record->forkRef = fd + 1;
  record->isOpen = 1;
  ++_openFilesCount;
  return record;
}

void* Sys_FileOpenOrCreate(const char* path, bool forWriting, uint32_t) {
  gIncompleteSaveCount = 0;
  if (void* handle = Sys_FileOpen(path, forWriting)) return handle;
  if (!forWriting || path == nullptr) return nullptr;
  const char* platformPath = RemovePathPrefix(path);
  // Run before creating, so a full pool does not leave a new empty file behind.
  if (ResolveInto(platformPath, false, nullptr) == nullptr) return nullptr;
  // Fails when the name exists, so a file that is there but could not be opened is never replaced
  // or emptied.
  if (!posix::CreateEmpty(platformPath)) return nullptr;
  return Sys_FileOpen(path, forWriting);
}

void Sys_FileClose(void* handle, bool truncate) {
  // Must come before the close, as it needs the descriptor and its position. Its result is
  // dropped: the file is closed even when the cut fails.
  if (truncate) Sys_SetEndOfFile(handle);
  FileSpec* record = OpenRecord(handle);
  // Closing a handle again while its record is free does nothing, which keeps the count from
  // dropping twice.
  if (record == nullptr) return;
  posix::Close(DescriptorOf(*record));
  record->forkRef = 0;
  record->isOpen = 0;
  --_openFilesCount;
}

int32_t Sys_SetEndOfFile(void* handle) {
  FileSpec* record = OpenRecord(handle);
  if (record == nullptr) return posix::BadHandleStatus();
  return posix::SetSizeToPosition(DescriptorOf(*record));
}

int32_t Sys_FileRead(void* handle, void* buffer, int32_t count) {
  FileSpec* record = OpenRecord(handle);
  if (record == nullptr || count <= 0) return 0;
  return int32_t(posix::Read(DescriptorOf(*record), buffer, count));
}

int32_t Sys_FileWrite(void* handle, const void* buffer, int32_t count) {
  if (count <= 0) return 0;
  FileSpec* record = OpenRecord(handle);
  const int32_t written = record == nullptr ? 0 : int32_t(posix::Write(DescriptorOf(*record), buffer, count));
  // A handle that is not open counts as a short write too. A later full write does not clear the
  // flag.
  if (written != count) gIncompleteSaveCount = 1;
  return written;
}

int32_t Sys_FileReadReverse(void* handle, void* buffer, int32_t count) {
  const int32_t read = Sys_FileRead(handle, buffer, count);
  auto* bytes = static_cast<unsigned char*>(buffer);
  // Only the bytes that arrived are turned round: asking for 5 with a, b, c left gives c, b, a and
  // leaves the last 2 places untouched.
  std::reverse(bytes, bytes + read);
  return read;
}

int32_t Sys_FileWriteReverse(void* handle, const void* buffer, int32_t count) {
  FileSpec* record = OpenRecord(handle);
  if (record == nullptr || count <= 0) return 0;
  // Reversed through a small staging block, so the caller's buffer is never
  // changed, even for a moment.
  const auto* bytes = static_cast<const unsigned char*>(buffer);
  unsigned char staging[8192];
  int32_t written = 0;
  while (written < count) {
    const int32_t chunk = std::min<int32_t>(count - written, int32_t(sizeof staging));
    // Blocks are taken from the buffer's end backwards. With count 10000, the first holds bytes
    // 1808 to 9999 and the second bytes 0 to 1807, each reversed before it is written.
    const unsigned char* chunkEnd = bytes + (count - written);
    std::reverse_copy(chunkEnd - chunk, chunkEnd, staging);
    const int64_t n = posix::Write(DescriptorOf(*record), staging, chunk);
    written += int32_t(n);
    // After a short write the next block would land in the wrong place, so the loop stops and
    // reports what was written.
    if (n != chunk) break;
  }
  return written;
}

int32_t Sys_FileSeek(void* handle, int32_t offset, bool relative) {
  FileSpec* record = OpenRecord(handle);
  if (record == nullptr) return -1;
  const int fd = DescriptorOf(*record);
  const int64_t position = posix::Position(fd);
  if (position < 0) return -1;
  // Added in 64 bits, so a large position plus a large offset cannot overflow before the range
  // check.
  const int64_t target = relative ? position + offset : int64_t(offset);
  // Comes before the range check, so a relative seek by 0 still answers beyond 2 GiB, with the
  // capped value.
  if (target == position) return Clamped(target);
  if (target < 0 || target > kLargestPosition) return -1;
  const int64_t size = posix::Size(fd);
  if (size < 0) return -1;
  // Grown before moving: with size 100 and target 150 the file becomes 150 bytes long. If that
  // fails, as on a file opened for reading only, the position stays where it was.
  if (target > size && posix::SetSize(fd, target) != 0) return -1;
  if (!posix::SeekTo(fd, target)) return -1;
  return int32_t(target);
}

int32_t Sys_FileGetPos(void* handle) {
  FileSpec* record = OpenRecord(handle);
  if (record == nullptr) return -1;
  const int64_t position = posix::Position(DescriptorOf(*record));
  return position < 0 ? -1 : Clamped(position);
}

int32_t Sys_FileGetSize(void* handle) {
  FileSpec* record = OpenRecord(handle);
  if (record == nullptr) return 0;
  const int64_t size = posix::Size(DescriptorOf(*record));
  return size < 0 ? 0 : Clamped(size);
}

bool Sys_FileAvialable(const char* path, bool forWriting) {
  // A real open, so it needs a free pool record and also clears gIncompleteSaveCount.
  void* handle = Sys_FileOpen(path, forWriting);
  if (handle == nullptr) return false;
  Sys_FileClose(handle, false);
  return true;
}

int32_t Sys_FileDelete(const char* path) {
  if (path == nullptr) return -1;
  const char* platformPath = RemovePathPrefix(path);
  // A file that cannot be opened (the pool is full, it is not readable) is
  // still deleted when it is there; only a missing one counts as done.
  FileRef ignored{};
  if (!Sys_FileAvialable(path, false) &&
      posix::Resolve(platformPath, ignored) == posix::Lookup::kNotFound) {
    return 0;
  }
  // A record of its own keeps the lookup away from the pool, so deleting works when the pool is
  // full.
  FileSpec own{};
  if (ResolveInto(platformPath, true, &own) == nullptr) return -1;
  return posix::Unlink(platformPath) ? 0 : -1;
}
