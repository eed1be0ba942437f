#include "HookCounter.h"

namespace {
int sCalls = 0;
}  // namespace

int DebugHookCalls() { return sCalls; }

// The mangled name of Sys_BreakToDebugger(), as the wrap option names it.
extern "C" void __real__Z19Sys_BreakToDebuggerv();
extern "C" void __wrap__Z19Sys_BreakToDebuggerv() {
  ++sCalls;
  __real__Z19Sys_BreakToDebuggerv();
}
