// The memory the library may take, decided from figures given to it rather
// than read from this machine.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/MemoryBudget_internal.h"
#include "platform/SystemHooks.h"

namespace {

using qobj::platform::HostReserve;
using qobj::platform::kNoLimit;
using qobj::platform::MemoryAllowance;
using qobj::platform::MemoryFigures;
using qobj::platform::ParseMemorySize;

constexpr uint64_t kMB = uint64_t(1) << 20;
constexpr uint64_t kGB = uint64_t(1) << 30;

// 16 GB of memory, 6 GB of it available, 2 GB of swap free.
constexpr const char kMeminfo[] =
    "MemTotal:       16777216 kB\n"
    "MemFree:         1048576 kB\n"
    "MemAvailable:    6291456 kB\n"
    "SwapTotal:       4194304 kB\n"
    "SwapFree:        2097152 kB\n";
constexpr uint64_t kSystemLeft = 8 * kGB - 1 * kGB;  // less the reserve of 1 GB (16 GB / 16)

struct Case {
  const char* name;
  MemoryFigures figures;
  uint64_t expected;
};

// Figures left unset put no limit on the result, as the empty MemoryFigures in the first case
// shows, so this baseline is bounded by the machine's memory alone.
MemoryFigures System() {
  MemoryFigures f;
  f.meminfo = kMeminfo;
  return f;
}

// Starting from System() keeps the machine's 7 GB in play, so a changed limit decides the result
// only when it leaves less than that.
template <typename Change>
MemoryFigures With(Change&& change) {
  MemoryFigures f = System();
  change(f);
  return f;
}

TEST(MemoryBudget, TheLeastOfEveryLimitLessTheHostsReserve) {
  const Case cases[] = {
      {"nothing known", MemoryFigures{}, kNoLimit},
      {"machine: available and free swap", System(), kSystemLeft},
      {"machine without MemAvailable: MemFree",
       With([](MemoryFigures& f) { f.meminfo = "MemTotal: 1048576 kB\nMemFree: 524288 kB\n"; }), 512 * kMB - 64 * kMB},
      {"machine nearly full: nothing", With([](MemoryFigures& f) {
         // The reserve of 1 GB is more than the 512 MB available, so the unsigned subtraction has
         // to stop at 0 instead of wrapping to a huge allowance.
         f.meminfo = "MemTotal: 16777216 kB\nMemAvailable: 524288 kB\nSwapFree: 0 kB\n";
       }),
       0},
      {"cgroup v2 limit less usage", With([](MemoryFigures& f) {
         // 2 GB less 1 GB in use leaves 1 GB. The reserve is a sixteenth of this limit, 128 MB,
         // not of the machine's memory.
         f.cgroupMax = "2147483648\n";
         f.cgroupCurrent = "1073741824\n";
       }),
       1 * kGB - 128 * kMB},
      {"cgroup v2: the inactive file cache is room", With([](MemoryFigures& f) {
         f.cgroupMax = "2147483648\n";
         f.cgroupCurrent = "2147483648\n";
         // Usage equals the limit, yet the 512 MB of inactive_file count as room. Adding
         // active_file as well would give 1 GB before the reserve.
         f.cgroupStat = "anon 1073741824\nfile 1073741824\nactive_file 536870912\ninactive_file 536870912\n";
       }),
       512 * kMB - 128 * kMB},
      {"cgroup v1: the inactive file cache is room", With([](MemoryFigures& f) {
         f.cgroupV1Limit = "4294967296\n";
         f.cgroupV1Usage = "4294967296\n";
         // For v1 the total_inactive_file line counts. Matching the plain inactive_file line would
         // add a single byte and leave nothing after the reserve.
         f.cgroupStat = "cache 3221225472\ninactive_file 1\ntotal_inactive_file 1073741824\n";
       }),
       1 * kGB - 256 * kMB},
      {"cgroup v2 without a limit", With([](MemoryFigures& f) {
         f.cgroupMax = "max\n";
         f.cgroupCurrent = "1073741824\n";
       }),
       kSystemLeft},
      {"cgroup v2 over its limit", With([](MemoryFigures& f) {
         f.cgroupMax = "1073741824\n";
         // Usage one byte above the limit must give 0, not a wrapped difference.
         f.cgroupCurrent = "1073741825\n";
       }),
       0},
      {"cgroup v1 limit less usage", With([](MemoryFigures& f) {
         f.cgroupV1Limit = "4294967296\n";
         f.cgroupV1Usage = "1073741824\n";
       }),
       3 * kGB - 256 * kMB},
      {"cgroup v1 unlimited", With([](MemoryFigures& f) {
         // So large a limit still leaves far more than 7 GB after usage, so the machine's figure
         // remains the least.
         f.cgroupV1Limit = "9223372036854771712\n";
         f.cgroupV1Usage = "1073741824\n";
       }),
       kSystemLeft},
      {"address space less what is mapped", With([](MemoryFigures& f) {
         f.addressSpaceLimit = 1 * kGB;
         f.mapped = 512 * kMB;
       }),
       512 * kMB - 64 * kMB},
      {"data limit less the data mapped", With([](MemoryFigures& f) {
         f.dataLimit = 256 * kMB;
         f.dataMapped = 100 * kMB;
         // Without an address space limit this must not matter. Taken off the data limit by
         // mistake, 10 GB would bring the result to 0 instead of 140 MB.
         f.mapped = 10 * kGB;
       }),
       156 * kMB - 16 * kMB},
      {"QOBJ_MEMORY_LIMIT less what the library holds, no reserve", With([](MemoryFigures& f) {
         f.limitSetting = "512M";
         f.held = 100 * kMB;
       }),
       412 * kMB},
      {"QOBJ_MEMORY_LIMIT reached", With([](MemoryFigures& f) {
         f.limitSetting = "64M";
         f.held = 65 * kMB;
       }),
       0},
      {"QOBJ_MEMORY_LIMIT above the machine's room", With([](MemoryFigures& f) { f.limitSetting = "64G"; }),
       kSystemLeft},
      {"QOBJ_MEMORY_LIMIT that is no size limits nothing", With([](MemoryFigures& f) { f.limitSetting = "lots"; }),
       kSystemLeft},
      {"the least of all", With([](MemoryFigures& f) {
         // The candidates are 4 GB - 256 MB for the cgroup, 2 GB - 128 MB for the address space, 3
         // GB for the setting and 7 GB for the machine. Each reserve comes off before the
         // comparison.
         f.cgroupMax = "4294967296";
         f.cgroupCurrent = "0";
         f.addressSpaceLimit = 2 * kGB;
         f.mapped = 0;
         f.limitSetting = "3G";
       }),
       2 * kGB - 128 * kMB},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MemoryAllowance(c.figures), c.expected);
  }
}

// 64 MB / 16 is 4 MB, raised to the floor of 16 MB; 4 GB / 16 is 256 MB and stays; 64 GB / 16 is 4
// GB, cut to the ceiling of 1 GB.
TEST(MemoryBudget, ReserveIsASixteenthWithinBounds) {
  EXPECT_EQ(HostReserve(64 * kMB), 16 * kMB);
  EXPECT_EQ(HostReserve(4 * kGB), 256 * kMB);
  EXPECT_EQ(HostReserve(64 * kGB), 1 * kGB);
}

// Units are powers of 1024 in either case, and blanks around the size are accepted. Overflow is
// refused both in the digits and after scaling: 20000000T fits as a number, but times 2^40 it
// passes 2^64.
TEST(MemoryBudget, SizesOfTheSetting) {
  const std::pair<const char*, std::optional<uint64_t>> cases[] = {
      {"512M", 512 * kMB}, {"4G", 4 * kGB},      {"4g", 4 * kGB},     {"1024", 1024},
      {"64KB", 64 * 1024}, {" 2T\n", 2048 * kGB}, {"", std::nullopt}, {"M", std::nullopt},
      {"12X", std::nullopt}, {"1.5G", std::nullopt}, {"-1", std::nullopt}, {"99999999999999999999", std::nullopt},
      {"20000000T", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(ParseMemorySize(text), expected);
  }
}

// The free-memory figure is the one allocations are admitted against.
TEST(MemoryBudget, AvailableMemoryIsTheAdmittedFigure) {
  ASSERT_EQ(setenv("QOBJ_MEMORY_LIMIT", "40M", 1), 0);
  // The figure and HeldBytes() are read one after the other because the equality below holds only
  // while the library's holding stays the same between them.
  const int64_t available = Sys_AvailableSystemMem();
  const uint64_t held = qobj::platform::HeldBytes();
  EXPECT_LE(available, int64_t(40 * kMB));
  // The comparison comes before the subtraction so that holding more than 40 MB expects 0 rather
  // than a wrapped value.
  EXPECT_EQ(uint64_t(available), 40 * kMB > held ? 40 * kMB - held : 0);
  // The bound is inclusive: a request for exactly the reported figure is admitted, and one byte
  // more is refused.
  EXPECT_TRUE(qobj::platform::AdmitAllocation(uint64_t(available)));
  EXPECT_FALSE(qobj::platform::AdmitAllocation(uint64_t(available) + 1));
  ASSERT_EQ(unsetenv("QOBJ_MEMORY_LIMIT"), 0);
  // Passing here needs the setting to be read again after its removal, and a machine with more
  // than 40 MB to give.
  EXPECT_GT(Sys_AvailableSystemMem(), int64_t(40 * kMB));
}

}  // namespace
