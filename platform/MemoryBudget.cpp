/*
 * Works out how many more bytes may be allocated, using only texts and figures handed in by the
 * caller. MemoryAllowance takes the smallest amount left by the system, both cgroup versions, two
 * resource limits and an optional setting. The small parsers below it return nothing for text they
 * cannot read, and a source without usable figures then yields kNoLimit instead of an error.
 * Except for the setting, each source also holds back HostReserve.
 */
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

uint64_t SystemLeft(std::string_view meminfo) {
  const std::optional<uint64_t> total = ProcValue(meminfo, "MemTotal");
  std::optional<uint64_t> available = ProcValue(meminfo, "MemAvailable");
  // Kernels before 3.14 have no MemAvailable.
  if (!available) available = ProcValue(meminfo, "MemFree");
  if (!total || !available) return kNoLimit;
  const uint64_t usable = *available + ProcValue(meminfo, "SwapFree").value_or(0);
  // Taken from the total, so the reserve does not shrink as memory fills up. With 16384 MB in
  // total, 3000 MB available and 500 MB of free swap, 3500 less 1024 leaves 2476 MB.
  const uint64_t reserve = HostReserve(*total);
  return usable > reserve ? usable - reserve : 0;
}

// The value of the memory.stat line "key N"; 0 when missing.
uint64_t StatValue(std::string_view stat, std::string_view key) {
  const std::optional<std::string_view> line = KeyedLine(stat, key, ' ');
  return line ? Number(*line).value_or(0) : 0;
}

uint64_t CgroupLeft(std::string_view maxText, std::string_view currentText, std::string_view stat, bool v1) {
  const std::optional<uint64_t> limit = Number(maxText);  // "max" is no number: no limit
  const std::optional<uint64_t> used = Number(currentText);
  if (!limit || !used || (v1 && *limit >= kCgroupV1Unlimited)) return kNoLimit;
  // Inactive file cache can be reclaimed by the kernel, so it does not count as used. With a limit
  // of 512 MB, 400 MB used and 100 MB of it cache, 300 MB count and 180 MB are left after the 32
  // MB reserve.
  const uint64_t cache = StatValue(stat, v1 ? "total_inactive_file" : "inactive_file");
  // The cache figure may exceed the usage figure, and the min keeps that subtraction from
  // wrapping.
  return Left(*limit, *used - std::min(*used, cache));
}

uint64_t RlimitLeft(uint64_t limit, uint64_t mapped) {
  // Tested first, because Left would subtract from kNoLimit and turn it into an ordinary figure.
  return limit == kNoLimit ? kNoLimit : Left(limit, mapped);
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

uint64_t MemoryAllowance(MemoryFigures const& f) {
  uint64_t left = SystemLeft(f.meminfo);
  left = std::min(left, CgroupLeft(f.cgroupMax, f.cgroupCurrent, f.cgroupStat, false));
  left = std::min(left, CgroupLeft(f.cgroupV1Limit, f.cgroupV1Usage, f.cgroupStat, true));
  left = std::min(left, RlimitLeft(f.addressSpaceLimit, f.mapped));
  left = std::min(left, RlimitLeft(f.dataLimit, f.dataMapped));
  if (!f.limitSetting.empty()) {
    // A setting that is no size limits nothing, rather than everything.
    if (const std::optional<uint64_t> limit = ParseMemorySize(f.limitSetting)) {
      // Measured against f.held alone and without a reserve: "1G" with 300 MB held leaves 724 MB.
      // A setting of "0" is a valid size and leaves nothing.
      left = std::min(left, *limit > f.held ? *limit - f.held : 0);
    }
  }
  return left;
}

}  // namespace qobj::platform
