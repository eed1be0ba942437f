/// @file
/// Tracked memory for the toolkit's buffers and the byte-block routines.
/// Every toolkit buffer is taken with MY_MEM_MALLOC and given back with
/// MY_MEM_FREE; the counters below are plain library-wide data, used from
/// one thread at a time.
#pragma once

#include <cstdint>

#include "platform/QOBJExport.h"

/// Total bytes handed out by MY_MEM_MALLOC since load. Freeing does not lower
/// it; it stops at INT32_MAX instead of wrapping.
QOBJ_EXPORT extern int32_t gAllocatedMem;
/// Set to 1 by the first failed allocation; the library never clears it.
QOBJ_EXPORT extern uint8_t gMemAllocationFailed;
/// Cleared by every allocation; the library never sets it.
QOBJ_EXPORT extern uint8_t gMem_SkipNExtErrorMessage;

/// A new block of at least `size` bytes, contents not set, or null (also for
/// a negative size). `tag` names the allocation for diagnostics and may be
/// null; it has no effect.
QOBJ_EXPORT void* MY_MEM_MALLOC(int32_t size, const char* tag = nullptr);
/// As MY_MEM_MALLOC, with the block's `size` bytes set to zero.
QOBJ_EXPORT void* MY_MEM_MALLOC_CLEAR(int32_t size, const char* tag = nullptr);
/// Releases a block of MY_MEM_MALLOC; null is ignored.
QOBJ_EXPORT void MY_MEM_FREE(void* address);
/// The size asked for when the block was made; 0 for null.
QOBJ_EXPORT int32_t Sys_GetMemSize(const void* address);

/// Copies `count` bytes; nothing when count is 0 or less. Sys_MemCopy needs
/// ranges that do not overlap; Sys_MemMove allows them to.
///@{
QOBJ_EXPORT void Sys_MemCopy(void* destination, const void* source, int32_t count);
QOBJ_EXPORT void Sys_MemMove(void* destination, const void* source, int32_t count);
///@}
/// Sets `count` bytes to `value` (Sys_MemSet) or to 0; nothing when count is
/// 0 or less.
///@{
QOBJ_EXPORT void Sys_MemSet(void* destination, uint8_t value, int32_t count);
QOBJ_EXPORT void Sys_MemZero(void* destination, int32_t count);
///@}
