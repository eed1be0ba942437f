// How much memory the library may still take before it would put the host
// at risk, and the admission of its large allocations against that.
// The decision is a pure function of the figures handed to it, so that
// every source of a limit can be tested with figures of any machine; a
// thin layer reads the figures of this one.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace qobj::platform {

constexpr uint64_t kNoLimit = UINT64_MAX;

// What the library's large allocations may hold in all when nothing shows
// how much room there is (no /proc, or a memory cgroup whose files cannot
// be read) and QOBJ_MEMORY_LIMIT is unset: under a container's limit of
// 2 GB with the host beside it, and a model of some 900,000 faces.
constexpr uint64_t kUnshownRoomCap = uint64_t(1) << 30;

// Everything the decision looks at. Texts are the files as the kernel
// gives them; an empty text means the file could not be read, or for a
// cgroup that no level of the process's group has a limit.
struct MemoryFigures {
  std::string_view meminfo;          // /proc/meminfo
  uint64_t sysinfoTotal = 0;         // sysinfo(2): total RAM, 0 when unknown
  uint64_t sysinfoFree = 0;          // free RAM, buffers and free swap: no more than is available
  std::string_view cgroupMax;        // cgroup v2 memory.max ("max": none)
  std::string_view cgroupCurrent;    // cgroup v2 memory.current
  std::string_view cgroupV1Limit;    // cgroup v1 memory.limit_in_bytes
  std::string_view cgroupV1Usage;    // cgroup v1 memory.usage_in_bytes
  std::string_view cgroupStat;       // memory.stat of the same group (v2 or v1)
  bool cgroupUnknown = false;        // a memory cgroup may hold the process and was not read
  uint64_t addressSpaceLimit = kNoLimit;  // RLIMIT_AS, soft
  uint64_t dataLimit = kNoLimit;          // RLIMIT_DATA, soft
  std::optional<uint64_t> mapped;         // the process's address space (VmSize)
  std::optional<uint64_t> dataMapped;     // its private writable mappings (VmData)
  std::string_view limitSetting;          // QOBJ_MEMORY_LIMIT, empty when unset
  uint64_t held = 0;                      // what the library's own large allocations hold
};

// The system's part of the allowance: the bytes the machine, the cgroup
// and the rlimits leave, and whether every limit that may hold was read.
struct SystemRoom {
  uint64_t bytes = kNoLimit;
  bool shown = true;
};

// The memory cgroup the process is accounted in, from /proc/self/cgroup:
// the v1 hierarchy with the memory controller, or else the v2 one.
struct MemoryGroup {
  bool v1 = false;
  std::string_view path;
};
std::optional<MemoryGroup> MemoryCgroup(std::string_view procSelfCgroup);

// The value in bytes of the line "key:   N kB" (or "key: N") of a text of
// /proc (meminfo, status); nothing when missing.
std::optional<uint64_t> ProcValue(std::string_view text, std::string_view key);

// What is kept for the host out of a limit of `total` bytes: a sixteenth,
// at least 16 MB and at most 1 GB (see docs/commands.md).
uint64_t HostReserve(uint64_t total);

// A size as QOBJ_MEMORY_LIMIT takes it: digits with an optional K, M, G or
// T (powers of 1024, either case, an optional B after it); nothing for
// any other text.
std::optional<uint64_t> ParseMemorySize(std::string_view text);

// The room one cgroup level leaves: its limit less its usage (less the
// inactive file cache of memory.stat, which the kernel reclaims before it
// ends anything, as MemAvailable counts it too), less the host's reserve;
// kNoLimit when the level has no limit.
uint64_t CgroupRoom(std::string_view limit, std::string_view usage, std::string_view stat, bool v1);

// The least of the machine's available memory with free swap (sysinfo's
// lower figure when /proc/meminfo cannot be read), the cgroup's room, and
// the address-space and data limits less what is mapped, each less the
// host's reserve. Not shown when the machine's figures, a cgroup that may
// hold the process, or the mapping under a set rlimit could not be read.
SystemRoom RoomOfSystem(MemoryFigures const& figures);

// The system's room, and QOBJ_MEMORY_LIMIT less what the library holds;
// where the room is not shown, the setting or else kUnshownRoomCap caps
// what the library holds. kNoLimit when nothing limits it.
uint64_t Allowance(SystemRoom room, std::string_view limitSetting, uint64_t held);

// Allowance of the figures' room, setting and holdings.
uint64_t MemoryAllowance(MemoryFigures const& figures);

// MemoryAllowance of the figures of this process and machine, read now.
uint64_t CurrentMemoryAllowance();

// Bytes held by the library's large allocations (model blocks, the read's
// window, tracked toolkit blocks, the scaler's lines): they count against
// QOBJ_MEMORY_LIMIT.
void NoteHeld(int64_t bytes);
uint64_t HeldBytes();

// Whether `bytes` more may be taken now. The files the figures come from
// stay open from their first reading, so that a process that runs short
// of descriptors still reads them. The system's figures are read again
// only after 8 MB of growth (or a sixteenth of the room they gave), a
// tenth of a second, or when the request would not fit the figure read
// last; QOBJ_MEMORY_LIMIT is looked at every time. Thread-safe, but a
// reading of the figures allocates on the heap: call it on the command's
// own thread, never on a worker, which must touch no heap of its own.
bool AdmitAllocation(uint64_t bytes);

// Whether `bytes` more would be admitted now, without taking them: for a
// reader that can tell what it will need before it asks for it.
bool MemoryWouldFit(uint64_t bytes);

// After a large free: gives the free pages of the heap back to the system
// where the C library can (glibc's malloc_trim); nothing elsewhere.
void ReleaseFreeHeap();

}  // namespace qobj::platform
