// Every system call of the library, in one place: POSIX descriptors, paths
// and folders. Every function reports failure by its result.
#pragma once

#include <dirent.h>

#include <cstddef>
#include <cstdint>

#include "platform/Files.h"

namespace qobj::platform {

// The platform's own path inside a path of the host's form: without a
// leading "!" and the character after it, or a leading "file:".
const char* RemovePathPrefix(const char* path);

}  // namespace qobj::platform

namespace qobj::platform::posix {

enum class Lookup { kFound, kNotFound, kFailed };

// Resolves a path to the file's identity. kNotFound when the file or a
// folder on the way to it is missing.
Lookup Resolve(const char* path, FileRef& ref);
// An open descriptor (closed on exec) for reading, or reading and writing;
// -1 when the file cannot be opened or is not a regular file (a character
// device is taken for writing). Never blocks on a pipe.
int Open(const char* path, bool forWriting);
// Creates an empty file; fails when the name exists or its folder is missing.
bool CreateEmpty(const char* path);
// The identity of an open file.
bool Identify(int fd, FileRef& ref);
bool Close(int fd);
bool Unlink(const char* path);

// Transfer as many bytes as the system takes, retrying interrupted and
// partial calls; the result is the number moved.
int64_t Read(int fd, void* buffer, int64_t count);
int64_t Write(int fd, const void* buffer, int64_t count);

// -1 on failure.
int64_t Position(int fd);
int64_t Size(int fd);
bool SeekTo(int fd, int64_t position);
// 0, or the system's error number.
int SetSize(int fd, int64_t size);
// Cuts or grows the file to the current position: 0, or the system's error number.
int SetSizeToPosition(int fd);
// The error number for an operation on a handle that is not open.
int BadHandleStatus();

// Streams of text (the line reader and the buffered output of text/, and the
// OBJ reader's log): whole files read front to back and written in large
// blocks. Implemented in TextFiles_POSIX.cpp, but for the two opens, which
// share the pool's Open in Files_POSIX.cpp; the write loop is Write above.

// Opens a file for reading without ever blocking: a pipe, a socket or a
// device would make a read wait or never end, so only a regular file is
// kept. -1 otherwise, or when the file cannot be opened.
int OpenRegularForReading(const char* path);
// The same for a path known to name a regular file before it is opened,
// so that nothing else (a device) is opened at all; -1 otherwise.
int OpenIfRegular(const char* path);
// Opens a log for appending, created with mode 0666 less the umask when
// missing; never through a symbolic link, never blocking, and only a
// regular file. -1 when it cannot be had.
int OpenLogForAppend(const char* path);
// One read of up to `count` bytes, retried when interrupted: the bytes
// read, 0 at the end of the file, -1 on an error.
int64_t ReadSome(int fd, void* buffer, int64_t count);
// Up to `count` bytes from `offset` without moving the file position, so
// that threads may read one descriptor at once; retried over interrupted
// and partial reads. The bytes read (fewer only at the end of the file),
// -1 on an error.
int64_t ReadAt(int fd, void* buffer, int64_t count, int64_t offset);
// Advice that the file is read once, front to back.
void AdviseSequential(int fd);
// Advice to start writing `count` bytes from `from` out to the disk now,
// without waiting; a descriptor that is not a file refuses it harmlessly.
void StartWriteback(int fd, int64_t from, int64_t count);

// Files and folders of the frame commands (FileDelete, SetFolder and the
// folder listing). Implemented in Folders_POSIX.cpp.

bool RemoveFile(const char* path);
bool ChangeFolder(const char* path);
// A folder listing, null when the folder cannot be read.
DIR* OpenListing(const char* path);
// The next entry's name, null after the last.
const char* NextEntry(DIR* listing);
void CloseListing(DIR* listing);

// Pages of the OBJ model's block arrays. Implemented in Pages_POSIX.cpp.

// Fresh private read-write pages, reading as zero; null when refused.
// `near` is where they would best start; the kernel may put them elsewhere.
void* MapPages(size_t bytes, void* near = nullptr);
void UnmapPages(void* at, size_t bytes);
// `bytes` (a whole number of pages) of fresh pages starting at a multiple
// of `alignment` (a power of two, a whole number of pages): a mapping
// larger by `alignment` whose ends beyond the aligned stretch are given
// back. Null when refused or when the sizes would not fit an address.
void* MapAlignedPages(size_t bytes, size_t alignment);
// Hints about mapped or allocated pages; a refusal is harmless.
void AdviseHugePages(void* at, size_t bytes);
// Faults the whole pages of [at, at + bytes) in for writing in one call
// where the kernel can (MADV_POPULATE_WRITE); nothing otherwise.
void PopulateForWrite(void* at, size_t bytes);
// Gives the whole pages of [at, at + bytes) of a private mapping back; they
// read as zero when next touched.
void ReleasePages(void* at, size_t bytes);

}  // namespace qobj::platform::posix
