// Counts the library's calls of the debug hook. The test program is linked
// with the hook's symbol wrapped, so every call lands in the counter first.
#pragma once

int DebugHookCalls();

// The hook calls since construction.
class HookCounter {
 public:
  int Count() const { return DebugHookCalls() - start_; }

 private:
  int start_ = DebugHookCalls();
};
