/// @file
/// System services the rest of the library calls through fixed names: a
/// millisecond clock, the free-memory figure and three hooks that this
/// library leaves empty.
#pragma once

#include <cstdint>

#include "platform/QOBJExport.h"

/// Milliseconds since the system started (the boot-time clock, read in
/// microseconds and divided by 1000).
QOBJ_EXPORT int64_t Sys_Ticks();

/// The bytes the library may still take, as its large allocations are
/// admitted: the least of the machine's available memory with free swap,
/// the cgroup's room, the address-space and data limits and
/// QOBJ_MEMORY_LIMIT, less a reserve for the host (docs/commands.md). The
/// two flags are kept for callers and have no effect.
QOBJ_EXPORT int64_t Sys_AvailableSystemMem(bool flag1 = false, bool flag2 = false);

/// Returns 0 and leaves the clipboard as it was.
QOBJ_EXPORT int Sys_SetClipboardText(const char* text, long length);

/// Called on failed consistency checks; returns at once.
QOBJ_EXPORT void Sys_BreakToDebugger();

/// Called with messages for the user; shows nothing and returns at once.
QOBJ_EXPORT void Sys_SystemMsgOk(const char* message, const char* second = nullptr);
