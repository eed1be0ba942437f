/*
 * Checks the tick clock against a real sleep and that hooks return.
 */
#include <gtest/gtest.h>

#include <thread>

#include "platform/SystemHooks.h"

namespace {

TEST(SystemHooks, TicksCountMilliseconds) {
  const int64_t first = Sys_Ticks();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const int64_t elapsed = Sys_Ticks() - first;
  EXPECT_GE(elapsed, 199);
  // Microsecond ticks would give about 200000 and fail here.
  EXPECT_LT(elapsed, 2000);
  EXPECT_GT(first, 0);
}

TEST(SystemHooks, EmptyHooksReturnAtOnce) {
  EXPECT_GT(Sys_AvailableSystemMem(false, true), 0);
  EXPECT_EQ(Sys_SetClipboardText("text", 4), 0);
  // Nothing to assert: a trap raised here would end the test run.
  Sys_BreakToDebugger();
  Sys_SystemMsgOk("message", nullptr);
}

}  // namespace
