// The system calls under the file pool, in one place: POSIX descriptors and
// paths. Every function reports failure by its result.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/Files.h"

namespace qobj::platform::posix {

enum class Lookup { kFound, kNotFound, kFailed };

// Resolves a path to the file's identity. kNotFound when the file or a
// folder on the way to it is missing.
Lookup Resolve(const char* path, FileRef& ref);
// An open descriptor (closed on exec) for reading, or reading and writing;
// -1 when the file cannot be opened or is a folder.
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

// ---- Pages of the OBJ model's block arrays and the reader's log file
// (Pages_POSIX.cpp) ----

// Fresh private read-write pages, reading as zero; null when refused.
void* MapPages(size_t bytes);
void UnmapPages(void* at, size_t bytes);
// Hints about mapped or allocated pages; a refusal is harmless.
void AdviseHugePages(void* at, size_t bytes);
// Faults the whole pages of [at, at + bytes) in for writing in one call
// where the kernel can (MADV_POPULATE_WRITE); nothing otherwise.
void PopulateForWrite(void* at, size_t bytes);
// Opens a log for appending, created with mode 0666 less the umask when
// missing; never through a symbolic link, never blocking, and only a
// regular file. -1 when it cannot be had.
int OpenLogForAppend(const char* path);
// Opens a regular file for reading without blocking (a pipe is refused, not
// waited on) and gives its size; -1 otherwise.
int OpenRegularForReading(const char* path, int64_t& size);
// Reads up to `count` bytes at `offset`, retrying interrupted and partial
// calls; the number read (short at the end of the file or on an error).
int64_t ReadAt(int fd, void* buffer, int64_t count, int64_t offset);

}  // namespace qobj::platform::posix
