#include "platform/MemoryBudget_internal.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>

namespace qobj::platform {

namespace {

constexpr uint64_t kMB = uint64_t(1) << 20;

// Values at or above this in a cgroup v1 limit mean "no limit": the kernel
// writes the largest page-aligned signed 64-bit number there.
constexpr uint64_t kCgroupV1Unlimited = uint64_t(1) << 60;

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The whole text must be one number: "4096\n" gives 4096, while "max", "12 kB", empty text and
// values beyond 64 bits give nothing.
std::optional<uint64_t> Number(std::string_view text) {
  text = Trimmed(text);
  uint64_t value = 0;
  const auto [at, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || at != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// What follows "key" and `separator` on its line of `text`; nothing when
// no line starts so.
std::optional<std::string_view> KeyedLine(std::string_view text, std::string_view key, char separator) {
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(at, end - at);
    // The key must start the line and be followed at once by the separator, so "inactive_file"
    // does not match "total_inactive_file 5". The size test comes first because it keeps
    // line[key.size()] in range.
    if (line.size() > key.size() && line.compare(0, key.size(), key) == 0 && line[key.size()] == separator) {
      return line.substr(key.size() + 1);
    }
    // For a last line without a newline this goes one past the size, which ends the loop.
    at = end + 1;
  }
  return std::nullopt;
}

// limit less usage less the host's reserve, at least 0.
uint64_t Left(uint64_t limit, uint64_t used) {
  const uint64_t reserve = HostReserve(limit);
  // Compared before subtracting, since an unsigned result below 0 would wrap to a huge allowance.
  // A limit of 1024 MB with 900 MB used has a reserve of 64 MB and leaves 60 MB.
  return limit > used + reserve ? limit - used - reserve : 0;
}

// The machine's room; nothing when neither /proc/meminfo nor sysinfo gave it.
std::optional<uint64_t> MachineLeft(MemoryFigures const& f) {
  std::optional<uint64_t> total = ProcValue(f.meminfo, "MemTotal");
  std::optional<uint64_t> available = ProcValue(f.meminfo, "MemAvailable");
  // Kernels before 3.14 have no MemAvailable.
  if (!available) available = ProcValue(f.meminfo, "MemFree");
  std::optional<uint64_t> swap = ProcValue(f.meminfo, "SwapFree");
  if (!total || !available) {
    // Free RAM, buffers and free swap leave out the page cache the kernel
    // would reclaim: less than is available, never more.
    if (f.sysinfoTotal == 0) return std::nullopt;
    total = f.sysinfoTotal;
    available = f.sysinfoFree;
    swap = 0;
  }
  const uint64_t usable = *available + swap.value_or(0);
  const uint64_t reserve = HostReserve(*total);
  return usable > reserve ? usable - reserve : 0;
}

// The value of the memory.stat line "key N"; 0 when missing.
uint64_t StatValue(std::string_view stat, std::string_view key) {
  const std::optional<std::string_view> line = KeyedLine(stat, key, ' ');
  return line ? Number(*line).value_or(0) : 0;
}

// The room under an rlimit; with what it limits unknown, no more than the
// limit less its reserve, and not shown.
uint64_t RlimitLeft(uint64_t limit, std::optional<uint64_t> mapped) {
  return limit == kNoLimit ? kNoLimit : Left(limit, mapped.value_or(0));
}

// Whether a comma-separated list of controllers names the memory one.
bool ListsMemory(std::string_view controllers) {
  while (!controllers.empty()) {
    const size_t comma = controllers.find(',');
    if (controllers.substr(0, comma) == "memory") return true;
    if (comma == std::string_view::npos) break;
    controllers.remove_prefix(comma + 1);
  }
  return false;
}

}  // namespace

std::optional<uint64_t> ProcValue(std::string_view text, std::string_view key) {
  const std::optional<std::string_view> line = KeyedLine(text, key, ':');
  if (!line) return std::nullopt;
  std::string_view rest = Trimmed(*line);
  // " kB" means units of 1024 bytes, so "16384 kB" gives 16777216; a number without it is returned
  // as it stands.
  const bool kB = rest.size() > 3 && rest.compare(rest.size() - 3, 3, " kB") == 0;
  if (kB) rest.remove_suffix(3);
  const std::optional<uint64_t> value = Number(rest);
  if (!value) return std::nullopt;
  return kB ? *value * 1024 : *value;
}

// A total of 128 MB reserves 16 MB, 1024 MB reserves 64 MB, and from 16384 MB on it stays at 1024
// MB. A limit of 16 MB or less therefore leaves nothing in Left.
uint64_t HostReserve(uint64_t total) { return std::clamp(total / 16, 16 * kMB, 1024 * kMB); }

std::optional<uint64_t> ParseMemorySize(std::string_view text) {
  text = Trimmed(text);
  size_t digits = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
  if (digits == 0) return std::nullopt;
  uint64_t value = 0;
  const auto [at, ec] = std::from_chars(text.data(), text.data() + digits, value);
  // At least one digit is present here, so the error can only be a value too large for 64 bits.
  if (ec != std::errc()) return std::nullopt;
  std::string_view unit = text.substr(digits);
  // Dropped before the unit is read, so "2GB" equals "2G" and "10B" is 10 bytes. "1KiB" still has
  // two letters left and is refused.
  if (!unit.empty() && (unit.back() == 'B' || unit.back() == 'b')) unit.remove_suffix(1);
  int shift = 0;
  if (unit.size() > 1) return std::nullopt;
  if (unit.size() == 1) {
    switch (unit[0]) {
      case 'k': case 'K': shift = 10; break;
      case 'm': case 'M': shift = 20; break;
      case 'g': case 'G': shift = 30; break;
      case 't': case 'T': shift = 40; break;
      default: return std::nullopt;
    }
  }
  // Refuses a shift that would lose high bits: "16777215T" still fits, "16777216T" does not.
  if (shift > 0 && value > (UINT64_MAX >> shift)) return std::nullopt;
  return value << shift;
}

std::optional<MemoryGroup> MemoryCgroup(std::string_view text) {
  std::optional<MemoryGroup> v2;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(at, end - at);
    at = end + 1;
    // "hierarchy-ID:controllers:path"; v2's line is "0::path".
    const size_t first = line.find(':');
    const size_t second = first == std::string_view::npos ? first : line.find(':', first + 1);
    if (second == std::string_view::npos) continue;
    const std::string_view controllers = line.substr(first + 1, second - first - 1);
    const MemoryGroup group{false, line.substr(second + 1)};
    if (ListsMemory(controllers)) return MemoryGroup{true, group.path};
    if (line.substr(0, first) == "0" && controllers.empty()) v2 = group;
  }
  // A controller is on one hierarchy only: without a v1 line for memory,
  // the v2 group is the one that may limit it.
  return v2;
}

uint64_t CgroupRoom(std::string_view limitText, std::string_view usageText, std::string_view stat, bool v1) {
  const std::optional<uint64_t> limit = Number(limitText);  // "max" is no number: no limit
  const std::optional<uint64_t> used = Number(usageText);
  if (!limit || !used || (v1 && *limit >= kCgroupV1Unlimited)) return kNoLimit;
  const uint64_t cache = StatValue(stat, v1 ? "total_inactive_file" : "inactive_file");
  return Left(*limit, *used - std::min(*used, cache));
}

SystemRoom RoomOfSystem(MemoryFigures const& f) {
  SystemRoom room;
  const auto take = [&room](std::optional<uint64_t> left) {
    if (left) {
      room.bytes = std::min(room.bytes, *left);
    } else {
      room.shown = false;
    }
  };
  take(MachineLeft(f));
  take(CgroupRoom(f.cgroupMax, f.cgroupCurrent, f.cgroupStat, false));
  take(CgroupRoom(f.cgroupV1Limit, f.cgroupV1Usage, f.cgroupStat, true));
  if (f.cgroupUnknown) room.shown = false;
  take(RlimitLeft(f.addressSpaceLimit, f.mapped));
  take(RlimitLeft(f.dataLimit, f.dataMapped));
  if ((f.addressSpaceLimit != kNoLimit && !f.mapped) || (f.dataLimit != kNoLimit && !f.dataMapped)) room.shown = false;
  return room;
}

uint64_t Allowance(SystemRoom room, std::string_view limitSetting, uint64_t held) {
  // A setting that is no size limits nothing, rather than everything.
  std::optional<uint64_t> limit = limitSetting.empty() ? std::nullopt : ParseMemorySize(limitSetting);
  if (!limit && !room.shown) limit = kUnshownRoomCap;
  if (!limit) return room.bytes;
  return std::min(room.bytes, *limit > held ? *limit - held : 0);
}

uint64_t MemoryAllowance(MemoryFigures const& f) { return Allowance(RoomOfSystem(f), f.limitSetting, f.held); }

}  // namespace qobj::platform
