/// @file
/// Files named by paths in the host's form, held open through records of a
/// fixed pool. A file handle is the address of a pool record.
///
/// Paths: before a path reaches the system one prefix is removed: "!" and the
/// character after it, or else "file:". What remains is a POSIX path in UTF-8.
///
/// Sizes, counts and positions are signed 32-bit; files of 2 GiB and more are
/// outside this layer (their sizes and positions are reported as INT32_MAX).
#pragma once

#include <cstdint>

#include "platform/QOBJExport.h"

/// The file a record was resolved to: its device and inode once it exists,
/// both 0 while the path names a file yet to be created.
struct QOBJ_EXPORT FileRef {
  uint64_t device;  ///< The file system's device number.
  uint64_t inode;   ///< The file's inode number.
};

/// One record of the pool of open files.
struct QOBJ_EXPORT FileSpec {
  /// The file the record was resolved to.
  FileRef ref;
  /// The open descriptor plus one, so that 0 means closed.
  int32_t forkRef;
  /// 1 while the record holds an open file; 0 marks the record as free.
  uint8_t isOpen;
};

/// Records of the pool: files open at once.
constexpr int kFileSpecPoolSize = 128;

/// The pool, all free at load.
QOBJ_EXPORT extern FileSpec _fileSpec[kFileSpecPoolSize];
/// Files opened and not yet closed.
QOBJ_EXPORT extern int32_t _openFilesCount;
/// Cleared by every open; set to 1 by a Sys_FileWrite that wrote fewer bytes
/// than asked.
QOBJ_EXPORT extern uint8_t gIncompleteSaveCount;

/// Resolves `path` into `record`, or into the first free pool record when
/// `record` is null (it is not reserved: only a successful open takes it).
/// Null when the pool is full, when the path cannot be resolved, or when the
/// file is missing and `mustExist` is set. The last flag has no effect.
QOBJ_EXPORT FileSpec* MakeFileSpec(const char* path, bool mustExist, FileSpec* record = nullptr,
                                   bool unused = false);

/// Opens an existing file for reading, or for reading and writing, at
/// position 0. Null when it is missing, a folder, refused, or the pool is full.
QOBJ_EXPORT void* Sys_FileOpen(const char* path, bool forWriting);
/// As Sys_FileOpen; when opening for writing, a missing file in an existing
/// folder is first created empty. `fileType` has no effect.
QOBJ_EXPORT void* Sys_FileOpenOrCreate(const char* path, bool forWriting, uint32_t fileType = 0);
/// Closes the file, first cutting it at the current position when `truncate`
/// is set. The record is free again.
QOBJ_EXPORT void Sys_FileClose(void* handle, bool truncate = false);
/// Sets the file's size to the current position: 0, or the system's error number.
QOBJ_EXPORT int32_t Sys_SetEndOfFile(void* handle);

/// Transfer at the current position and advance it; each returns the number of
/// bytes moved and does nothing for a count of 0 or less.
///@{
QOBJ_EXPORT int32_t Sys_FileRead(void* handle, void* buffer, int32_t count);
QOBJ_EXPORT int32_t Sys_FileWrite(void* handle, const void* buffer, int32_t count);
///@}
/// Reads like Sys_FileRead, then reverses the order of the bytes read.
QOBJ_EXPORT int32_t Sys_FileReadReverse(void* handle, void* buffer, int32_t count);
/// Writes the buffer's bytes last first; the buffer itself is left as it is.
QOBJ_EXPORT int32_t Sys_FileWriteReverse(void* handle, const void* buffer, int32_t count);

/// Moves to `offset` from the start, or from the current position when
/// `relative` is set, growing the file when the target lies beyond its end.
/// Returns the target, or -1 when it cannot be reached.
QOBJ_EXPORT int32_t Sys_FileSeek(void* handle, int32_t offset, bool relative);
/// The current position, or -1.
QOBJ_EXPORT int32_t Sys_FileGetPos(void* handle);
/// The file's size, 0 when the handle is not open.
QOBJ_EXPORT int32_t Sys_FileGetSize(void* handle);

/// True when the file can be opened so (it is opened and closed again).
QOBJ_EXPORT bool Sys_FileAvialable(const char* path, bool forWriting);
/// 0 when the file was deleted or was not there, -1 when it could not be deleted.
QOBJ_EXPORT int32_t Sys_FileDelete(const char* path);
