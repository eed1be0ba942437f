// The memory the library may take, decided from figures given to it rather
// than read from this machine.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "ChildProcess.h"
#include "Sanitizers.h"
#include "platform/MemoryBudget_internal.h"
#include "platform/SystemHooks.h"

namespace {

using qobj::platform::HostReserve;
using qobj::platform::kNoLimit;
using qobj::platform::kUnshownRoomCap;
using qobj::platform::MemoryAllowance;
using qobj::platform::MemoryCgroup;
using qobj::platform::MemoryFigures;
using qobj::platform::MemoryGroup;
using qobj::platform::ParseMemorySize;

// Both are 64-bit so that products such as 16 * kGB do not overflow in a 32-bit build.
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

// One row of a table: MemoryAllowance must answer expected to the byte for these figures. The name
// only labels a failure.
struct Case {
  const char* name;
  MemoryFigures figures;
  uint64_t expected;
};

// Only meminfo is filled in, so no cgroup, rlimit or setting takes part and the room is 6 GB + 2
// GB - 1 GB = 7 GB.
MemoryFigures System() {
  MemoryFigures f;
  f.meminfo = kMeminfo;
  return f;
}

// Applies the change to a fresh copy of System(), so a row differs from the 7 GB machine only in
// the fields it sets, and no row sees another's changes.
template <typename Change>
MemoryFigures With(Change&& change) {
  MemoryFigures f = System();
  change(f);
  return f;
}

TEST(MemoryBudget, TheLeastOfEveryLimitLessTheHostsReserve) {
  const Case cases[] = {
      {"nothing known: the holdings are capped", MemoryFigures{}, kUnshownRoomCap},
      {"machine: available and free swap", System(), kSystemLeft},
      {"machine without MemAvailable: MemFree",
       With([](MemoryFigures& f) { f.meminfo = "MemTotal: 1048576 kB\nMemFree: 524288 kB\n"; }), 512 * kMB - 64 * kMB},
      {"machine nearly full: nothing", With([](MemoryFigures& f) {
         // 512 MB available less the 1 GB reserve of a 16 GB machine would be negative. The answer
         // stops at 0 instead of wrapping to a huge unsigned figure.
         f.meminfo = "MemTotal: 16777216 kB\nMemAvailable: 524288 kB\nSwapFree: 0 kB\n";
       }),
       0},
      {"cgroup v2 limit less usage", With([](MemoryFigures& f) {
         // The reserve here is a sixteenth of the cgroup's limit, not of the machine's memory:
         // 2048 - 1024 - 2048 / 16 = 896 MB, which is below the machine's 7 GB and so wins.
         f.cgroupMax = "2147483648\n";
         f.cgroupCurrent = "1073741824\n";
       }),
       1 * kGB - 128 * kMB},
      {"cgroup v2: the inactive file cache is room", With([](MemoryFigures& f) {
         f.cgroupMax = "2147483648\n";
         f.cgroupCurrent = "2147483648\n";
         // Usage equals the limit, but the 512 MB of inactive file cache can be reclaimed and
         // count as room: 512 - 128 = 384 MB. The active_file half stays counted as used.
         f.cgroupStat = "anon 1073741824\nfile 1073741824\nactive_file 536870912\ninactive_file 536870912\n";
       }),
       512 * kMB - 128 * kMB},
      {"cgroup v1: the inactive file cache is room", With([](MemoryFigures& f) {
         f.cgroupV1Limit = "4294967296\n";
         f.cgroupV1Usage = "4294967296\n";
         // On v1 the total_ line counts, since it takes in the groups below as well: 1024 - 256 =
         // 768 MB. Reading inactive_file, 1 byte here, would leave no room at all.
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
         f.cgroupCurrent = "1073741825\n";
       }),
       0},
      {"cgroup v1 limit less usage", With([](MemoryFigures& f) {
         f.cgroupV1Limit = "4294967296\n";
         f.cgroupV1Usage = "1073741824\n";
       }),
       3 * kGB - 256 * kMB},
      {"cgroup v1 unlimited", With([](MemoryFigures& f) {
         // v1 shows a number near 2^63 where v2 says max. What it leaves is far above the
         // machine's 7 GB, so the machine's figure decides.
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
         // The data limit is held against dataMapped alone: 256 - 100 - 16 = 140 MB. Setting these
         // 10 GB of address space against it would give 0.
         f.mapped = 10 * kGB;
       }),
       156 * kMB - 16 * kMB},
      {"QOBJ_MEMORY_LIMIT less what the library holds, no reserve", With([](MemoryFigures& f) {
         // The setting bounds the library's own holdings, so it is held is subtracted rather than
         // the process's usage, and no reserve comes off: 512 - 100 = 412 MB.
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
         // Four bounds compete: the machine leaves 7 GB, the cgroup 4 GB - 256 MB, the setting 3
         // GB and the address space 2 GB - 128 MB, which is the least. Each reserve comes off its
         // own limit before the comparison.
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

// What a process reads when its files cannot be opened: no /proc (a chroot
// or sandbox), no descriptor left, a cgroup's files unreadable. Only what
// the figures show is admitted; where they show nothing, the library's
// holdings are capped.
MemoryFigures Unread() {
  // meminfo stays empty and cgroupUnknown says that a memory cgroup may exist whose limit could
  // not be read. That differs from System(), where no cgroup is known to apply.
  MemoryFigures f;
  f.cgroupUnknown = true;
  return f;
}

// The counterpart of With for rows that start from a process that could read nothing.
template <typename Change>
MemoryFigures UnreadWith(Change&& change) {
  MemoryFigures f = Unread();
  change(f);
  return f;
}

// sysinfo(2) of the machine of kMeminfo: 16 GB, 2 GB free, 1 GB of
// buffers, 2 GB of free swap.
void Sysinfo(MemoryFigures& f) {
  // A sixteenth of the 16 GB total gives the 1 GB reserve, so sysinfo alone leaves 5 - 1 = 4 GB.
  f.sysinfoTotal = 16 * kGB;
  f.sysinfoFree = 5 * kGB;
}

TEST(MemoryBudget, WhatTheFiguresDoNotShowIsNotAdmitted) {
  const Case cases[] = {
      {"no /proc: the cap", Unread(), kUnshownRoomCap},
      {"no /proc: the cap less what the library holds", UnreadWith([](MemoryFigures& f) { f.held = 600 * kMB; }),
       kUnshownRoomCap - 600 * kMB},
      {"no /proc, sysinfo with more room: the cap", UnreadWith(Sysinfo), kUnshownRoomCap},
      {"no /proc, sysinfo with less room: its lower figure", UnreadWith([](MemoryFigures& f) {
         // sysinfo can lower the answer below the cap but not raise it above: 300 MB - 1024 / 16
         // MB = 236 MB.
         f.sysinfoTotal = 1 * kGB;
         f.sysinfoFree = 300 * kMB;
       }),
       300 * kMB - 64 * kMB},
      {"no /proc, QOBJ_MEMORY_LIMIT in the cap's place", UnreadWith([](MemoryFigures& f) {
         // A valid setting replaces the cap, but sysinfo still bounds the result. Here the setting
         // leaves 4 - 1 = 3 GB and sysinfo 4 GB, so the setting wins; with 64G in the next row
         // sysinfo does.
         Sysinfo(f);
         f.limitSetting = "4G";
         f.held = 1 * kGB;
       }),
       3 * kGB},
      {"no /proc, QOBJ_MEMORY_LIMIT beyond sysinfo's room", UnreadWith([](MemoryFigures& f) {
         Sysinfo(f);
         f.limitSetting = "64G";
       }),
       5 * kGB - 1 * kGB},
      {"no /proc, QOBJ_MEMORY_LIMIT that is no size: the cap", UnreadWith([](MemoryFigures& f) {
         f.limitSetting = "lots";
       }),
       kUnshownRoomCap},
      {"no meminfo, no memory cgroup: sysinfo alone", With([](MemoryFigures& f) {
         // cgroupUnknown is not set here, so no unread limit is suspected and sysinfo's 4 GB
         // stands without the cap.
         f.meminfo = {};
         Sysinfo(f);
       }),
       5 * kGB - 1 * kGB},
      {"no meminfo and no sysinfo, no memory cgroup: the cap", With([](MemoryFigures& f) { f.meminfo = {}; }),
       kUnshownRoomCap},
      {"meminfo, a memory cgroup not read: the cap", With([](MemoryFigures& f) { f.cgroupUnknown = true; }),
       kUnshownRoomCap},
      {"a memory cgroup not read, a level read before with less room", With([](MemoryFigures& f) {
         // An unread level brings in the cap, yet the limits of levels that were read still apply:
         // 512 - 512 / 16 = 480 MB.
         f.cgroupUnknown = true;
         f.cgroupV1Limit = "536870912\n";
         f.cgroupV1Usage = "0\n";
       }),
       512 * kMB - 32 * kMB},
      {"RLIMIT_AS without VmSize: the cap", With([](MemoryFigures& f) { f.addressSpaceLimit = 4 * kGB; }),
       kUnshownRoomCap},
      {"RLIMIT_AS without VmSize, smaller than the cap", With([](MemoryFigures& f) {
         // With nothing known to be mapped, the whole limit less its reserve is still an upper
         // bound, 512 - 32 = 480 MB, and the smaller of that and the cap is the answer.
         f.addressSpaceLimit = 512 * kMB;
       }),
       512 * kMB - 32 * kMB},
      {"RLIMIT_DATA without VmData: the cap", With([](MemoryFigures& f) {
         f.dataLimit = 8 * kGB;
         // The address-space figure does not stand in for the missing dataMapped, so the cap
         // applies although mapped is known.
         f.mapped = 0;
       }),
       kUnshownRoomCap},
      {"no rlimit: VmSize is not needed", System(), kSystemLeft},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MemoryAllowance(c.figures), c.expected);
  }
}

TEST(MemoryBudget, TheCgroupThatHoldsTheMemoryController) {
  struct GroupCase {
    const char* name;
    const char* text;  // /proc/self/cgroup
    std::optional<MemoryGroup> expected;
  };
  // A line whose controller list holds exactly memory wins as v1. Otherwise the 0:: line gives the
  // v2 group, and with neither there is no group. name=memory is a named hierarchy and must not
  // match.
  const GroupCase cases[] = {
      {"v1", "5:devices:/\n4:memory:/ci/job\n1:cpu:/\n0::/\n", MemoryGroup{true, "/ci/job"}},
      {"v1, controllers together", "3:cpu,memory,pids:/a\n", MemoryGroup{true, "/a"}},
      {"v1 at its root", "4:memory:/\n0::/user.slice\n", MemoryGroup{true, "/"}},
      {"v2", "0::/user.slice/session-2.scope\n", MemoryGroup{false, "/user.slice/session-2.scope"}},
      {"hybrid without memory on v1", "1:name=systemd:/s\n0::/s\n", MemoryGroup{false, "/s"}},
      {"a name is no controller", "6:name=memory:/n\n0::/v\n", MemoryGroup{false, "/v"}},
      {"v1 without the memory controller", "2:cpu:/a\n", std::nullopt},
      {"not read", "", std::nullopt},
  };
  for (const GroupCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<MemoryGroup> group = MemoryCgroup(c.text);
    // Stops the test on a mismatch, so once group holds a value, c.expected does too and both can
    // be dereferenced below.
    ASSERT_EQ(group.has_value(), c.expected.has_value());
    if (!group) continue;
    EXPECT_EQ(group->v1, c.expected->v1);
    EXPECT_EQ(group->path, c.expected->path);
  }
}

TEST(MemoryBudget, ReserveIsASixteenthWithinBounds) {
  // 64 MB / 16 would be 4 MB and is raised to the floor of 16 MB; 4 GB / 16 = 256 MB lies between
  // the bounds; 64 GB / 16 would be 4 GB and is cut to 1 GB.
  EXPECT_EQ(HostReserve(64 * kMB), 16 * kMB);
  EXPECT_EQ(HostReserve(4 * kGB), 256 * kMB);
  EXPECT_EQ(HostReserve(64 * kGB), 1 * kGB);
}

TEST(MemoryBudget, SizesOfTheSetting) {
  // Units are powers of 1024, in either case, with an optional B and blanks around them. A
  // fraction, a sign or an unknown unit gives no size. Overflow is refused in the digits and also
  // in the scaling: 20000000T is about 2.2e19 bytes, past 2^64.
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
  // The limit is set at run time and must show in the very next query, and be gone again after
  // unsetenv.
  ASSERT_EQ(setenv("QOBJ_MEMORY_LIMIT", "40M", 1), 0);
  const int64_t available = Sys_AvailableSystemMem();
  const uint64_t held = qobj::platform::HeldBytes();
  EXPECT_LE(available, int64_t(40 * kMB));
  // Other code in this process may already hold library memory, so the expected figure is worked
  // out from HeldBytes, and is 0 once that reaches 40 MB.
  EXPECT_EQ(uint64_t(available), 40 * kMB > held ? 40 * kMB - held : 0);
  EXPECT_TRUE(qobj::platform::AdmitAllocation(uint64_t(available)));
  // The boundary is exact: the reported figure is admitted and one byte more is not.
  EXPECT_FALSE(qobj::platform::AdmitAllocation(uint64_t(available) + 1));
  ASSERT_EQ(unsetenv("QOBJ_MEMORY_LIMIT"), 0);
  EXPECT_GT(Sys_AvailableSystemMem(), int64_t(40 * kMB));
}

// A child whose address space is 4 GB (on 32 bits 512 MB) larger than its
// parent's, under an address-space limit 64 MB above what it maps: 0 when
// the room it is given is no more than those 64 MB, as its own figures
// show.
int RoomAboveWhatTheChildMaps() {
  // Address space only: nothing is touched. A 32-bit process has less of it.
  constexpr size_t kReserved = size_t(sizeof(void*) == 4 ? uint64_t(512) << 20 : uint64_t(4) << 30);
  // PROT_NONE with MAP_NORESERVE raises VmSize without using memory, which sets the child's figure
  // well apart from its parent's.
  if (::mmap(nullptr, kReserved, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0) == MAP_FAILED) {
    return 1;
  }
  uint64_t mapped = 0;
  {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
      // VmSize is given in kB after a label of 7 characters; strtoull skips the blanks between.
      if (line.rfind("VmSize:", 0) == 0) mapped = std::strtoull(line.c_str() + 7, nullptr, 10) * 1024;
    }
  }
  // Also catches a status file that could not be read, which leaves mapped at 0.
  if (mapped < kReserved) return 2;
  rlimit rl{};
  if (::getrlimit(RLIMIT_AS, &rl) != 0) return 3;
  // Only the soft limit changes. It is set from VmSize as read after the reservation, so about 64
  // MB remain.
  rl.rlim_cur = rlim_t(mapped + 64 * kMB);
  if (::setrlimit(RLIMIT_AS, &rl) != 0) return 4;
  // With the parent's smaller VmSize, this limit would seem to leave the 4 GB reservation free as
  // well, and the result could pass 64 MB. The reserve may make the true answer lower, hence the
  // comparison with <=.
  return qobj::platform::CurrentMemoryAllowance() <= 64 * kMB ? 0 : 5;
}

// /proc/self of the parent, kept open, is not the child's.
TEST(MemoryBudget, AForkedChildReadsItsOwnMappings) {
  if (qobj::test::UnderEmulator()) GTEST_SKIP() << "the emulator does not apply RLIMIT_AS to the program it runs";
  // Makes the parent open its figures' files before the fork. Without this call the child might
  // open its own and the inherited ones would go untested.
  qobj::platform::CurrentMemoryAllowance();
  const std::optional<int> code = qobj::test::InChildWithin(30, RoomAboveWhatTheChildMaps);
  ASSERT_TRUE(code.has_value());
  EXPECT_EQ(*code, 0);
}

// The figures' files stay open between readings. A daemon-like host
// closes every descriptor and opens its own files in their place: those
// are neither read as figures nor closed, and the figures come back.
TEST(MemoryBudget, DescriptorsTheHostReusesAreNeitherReadNorClosed) {
  if (qobj::test::UnderEmulator()) GTEST_SKIP() << "the emulator does not apply RLIMIT_AS to the program it runs";
  qobj::platform::CurrentMemoryAllowance();
  const std::optional<int> code = qobj::test::InChildWithin(30, [] {
    // Descriptors 0 to 2 stay open for the standard streams; 3 to 63 take in those the library is
    // expected to hold.
    constexpr int kFirst = 3, kEnd = 64;
    for (int fd = kFirst; fd < kEnd; ++fd) ::close(fd);
    for (int fd = kFirst; fd < kEnd; ++fd) {
      // open returns the lowest free descriptor, so opening in rising order fills every slot
      // without a gap. Codes 10 to 12 stay apart from the 1 to 5 of RoomAboveWhatTheChildMaps.
      if (::open("/dev/zero", O_RDONLY) != fd) return 10;
    }
    if (const int room = RoomAboveWhatTheChildMaps(); room != 0) return room;
    struct stat zero {};
    if (::stat("/dev/zero", &zero) != 0) return 11;
    for (int fd = kFirst; fd < kEnd; ++fd) {
      struct stat st {};
      // fstat fails if the library closed the descriptor, and another st_rdev shows that it put a
      // different file in its place.
      if (::fstat(fd, &st) != 0 || st.st_rdev != zero.st_rdev) return 12;
    }
    return 0;
  });
  ASSERT_TRUE(code.has_value());
  EXPECT_EQ(*code, 0);
}

}  // namespace
