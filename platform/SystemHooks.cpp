#include "platform/SystemHooks.h"

#include <time.h>
#include <unistd.h>

int64_t Sys_Ticks() {
  timespec now{};
  // CLOCK_BOOTTIME keeps counting through suspend, like an uptime clock.
  if (clock_gettime(CLOCK_BOOTTIME, &now) != 0) clock_gettime(CLOCK_MONOTONIC, &now);
  const int64_t micros = int64_t(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
  return micros / 1000;
}

int64_t Sys_AvailableSystemMem(bool, bool) {
  const long pages = sysconf(_SC_AVPHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGESIZE);
  if (pages < 0 || pageSize < 0) return 0;
  return int64_t(pages) * int64_t(pageSize);
}

int Sys_SetClipboardText(const char*, long) { return 0; }

void Sys_BreakToDebugger() {}

void Sys_SystemMsgOk(const char*, const char*) {}
