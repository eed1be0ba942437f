/*
 * Supplies the clock and the memory figure as signed 64-bit numbers, beside hooks that do nothing.
 */
#include "platform/SystemHooks.h"

#include <time.h>
#include <unistd.h>

#include "platform/MemoryBudget_internal.h"

int64_t Sys_Ticks() {
  timespec now{};
  // CLOCK_BOOTTIME keeps counting through suspend, like an uptime clock.
  if (clock_gettime(CLOCK_BOOTTIME, &now) != 0) clock_gettime(CLOCK_MONOTONIC, &now);
  const int64_t micros = int64_t(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
  return micros / 1000;
}

int64_t Sys_AvailableSystemMem(bool, bool) {
  const uint64_t allowance = qobj::platform::CurrentMemoryAllowance();
  // Without the cap, kNoLimit (UINT64_MAX) would turn into -1 and read as less than no memory.
  return allowance > uint64_t(INT64_MAX) ? INT64_MAX : int64_t(allowance);
}

int Sys_SetClipboardText(const char*, long) { return 0; }

void Sys_BreakToDebugger() {}

void Sys_SystemMsgOk(const char*, const char*) {}
