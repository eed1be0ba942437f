// The lines of a file as the OBJ reads cut them, for a reader that holds a
// large piece of the file at once: the cut rule LineReader::next applies
// too (at most kMaxLine characters a line), the lines of a buffer by that
// rule, a line-feed scanner for passes that only count, the start of the
// line that holds a byte, and the window itself, mapped memory read in
// slices that several threads may read at once.
#pragma once

#if defined(__x86_64__) && !defined(__AVX2__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#elif defined(__ARM_NEON)
#include <arm_neon.h>
#endif

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace qobj::text {

// The longest line an OBJ read hands out: a longer physical line is cut
// into pieces of this many characters, each a line of its own.
constexpr size_t kMaxLine = 1024;

// The first line of the `available` bytes at p, lines being at most
// maxLine characters (0: any): its length, and whether a line feed ends it
// (at p[length]). False when more bytes could make it longer: no line feed
// among them and fewer than maxLine. A line feed right after maxLine
// characters ends that piece; the empty line it would otherwise start is
// skipped by every caller anyway.
inline bool CutLine(const char* p, size_t available, size_t maxLine, size_t& length, bool& lineFeed) {
  const size_t window = maxLine != 0 && available > maxLine + 1 ? maxLine + 1 : available;
  if (const auto* lf = static_cast<const char*>(std::memchr(p, '\n', window))) {
    length = size_t(lf - p);
    lineFeed = true;
    return true;
  }
  lineFeed = false;
  if (maxLine != 0 && available >= maxLine) {
    length = maxLine;
    return true;
  }
  return false;
}

// The lines of [p, end) as the line reader hands them out: at most kMaxLine
// characters each, a line feed not kept. `plain` first tries the line at p
// and returns the start of the next line when it has read it, null when it
// leaves the line to fn. fn returns false to stop.
template <class Plain, class Fn>
bool ForEachLine(char* p, char* end, Plain&& plain, Fn&& fn) {
  while (p < end) {
    if (char* next = plain(p)) {
      p = next;
      continue;
    }
    size_t length = 0;
    bool lineFeed = false;
    if (!CutLine(p, size_t(end - p), kMaxLine, length, lineFeed)) return fn(p, size_t(end - p));
    if (!fn(p, length)) return false;
    p += length + lineFeed;
  }
  return true;
}

template <class Fn>
bool ForEachLine(char* p, char* end, Fn&& fn) {
  return ForEachLine(p, end, [](char*) -> char* { return nullptr; }, fn);
}

// The line feeds among [from, stop), which lie in the 64 bytes at `block`,
// as bits of those 64.
inline uint64_t LineFeedBits(const char* block, const char* from, const char* stop) {
  uint64_t bits = 0;
  for (const char* c = from; c < stop; ++c) bits |= uint64_t(*c == '\n') << (c - block);
  return bits;
}

// The line feeds among the 64 bytes at `block`, which is 64-byte aligned,
// as bits.
inline uint64_t LineFeedBits(const char* block) {
#if defined(__SSE2__)
  // Written out: as a loop it was kept one, a shift by a register a lap.
  const __m128i lf = _mm_set1_epi8('\n');
  const auto* b = reinterpret_cast<const __m128i*>(block);
  const uint32_t b0 = uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_load_si128(b), lf)));
  const uint32_t b1 = uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_load_si128(b + 1), lf)));
  const uint32_t b2 = uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_load_si128(b + 2), lf)));
  const uint32_t b3 = uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_load_si128(b + 3), lf)));
  return uint64_t(b0 | b1 << 16) | uint64_t(b2 | b3 << 16) << 32;
#elif defined(__ARM_NEON)
  // A bit for each byte: each compare's lanes keep their own bit of eight,
  // and three pairwise sums pack the 64 lanes into 64 bits.
  const uint8x16_t lf = vdupq_n_u8('\n');
  static constexpr uint8_t kLaneBits[16] = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
  const uint8x16_t laneBits = vld1q_u8(kLaneBits);
  const auto* b = reinterpret_cast<const uint8_t*>(block);
  const uint8x16_t m0 = vandq_u8(vceqq_u8(vld1q_u8(b), lf), laneBits);
  const uint8x16_t m1 = vandq_u8(vceqq_u8(vld1q_u8(b + 16), lf), laneBits);
  const uint8x16_t m2 = vandq_u8(vceqq_u8(vld1q_u8(b + 32), lf), laneBits);
  const uint8x16_t m3 = vandq_u8(vceqq_u8(vld1q_u8(b + 48), lf), laneBits);
  uint8x16_t sum = vpaddq_u8(vpaddq_u8(m0, m1), vpaddq_u8(m2, m3));
  sum = vpaddq_u8(sum, sum);
  return vgetq_lane_u64(vreinterpretq_u64_u8(sum), 0);
#else
  return LineFeedBits(block, block, block + 64);
#endif
}

// The lines of [begin, end) as ForEachLine hands them out, for a pass that
// only counts: a line of 3 to kMaxLine characters that `quick` takes (given
// its start and length, it may read the four bytes at the start, the line
// feed among them; it returns false for any other) costs a few
// instructions, found among the line feeds of 64 bytes at a time; the
// others, shorter or longer ones too, go to `fn` as ForEachLine gives
// them. Nothing outside [begin, end) is read: the pieces on either side
// may be another thread's, who may be writing to them.
template <class Quick, class Fn>
bool ForEachCountedLine(char* begin, char* end, Quick&& quick, Fn&& fn);

namespace detail {

// The lines of every 64-byte block's line feeds, bits(block) giving those
// of a whole block inside [begin, end).
template <class Bits, class Quick, class Fn>
[[gnu::always_inline]] inline bool CountedLines(char* begin, char* end, Quick& quick, Fn& fn) {
  char* line = begin;
  for (char* block = begin - (reinterpret_cast<uintptr_t>(begin) & 63); block < end; block += 64) {
    uint64_t bits = block >= begin && end - block >= 64
                        ? Bits::Of(block)
                        : LineFeedBits(block, std::max(block, begin), std::min(block + 64, end));
    for (; bits != 0; bits &= bits - 1) {
      char* lf = block + unsigned(__builtin_ctzll(bits));
      const size_t length = size_t(lf - line);
      // One compare rules out the short lines and the long ones.
      if ((length - 3 > kMaxLine - 3 || !quick(line, length)) && !ForEachLine(line, lf + 1, fn)) return false;
      line = lf + 1;
    }
  }
  return line >= end || ForEachLine(line, end, fn);
}

struct BlockBits {
  static uint64_t Of(const char* block) { return LineFeedBits(block); }
};

#if defined(__x86_64__) && !defined(__AVX2__) && (defined(__GNUC__) || defined(__clang__)) && !defined(NOAVXTEST)
#define QOBJ_COUNTED_LINES_AVX2 1
// Two 32-byte compares for the four of SSE2, where the CPU has them.
struct BlockBitsAvx2 {
  [[gnu::target("avx2")]] static uint64_t Of(const char* block) {
    const __m256i lf = _mm256_set1_epi8('\n');
    const auto* b = reinterpret_cast<const __m256i*>(block);
    const uint32_t low = uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_load_si256(b), lf)));
    const uint32_t high = uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_load_si256(b + 1), lf)));
    return uint64_t(low) | uint64_t(high) << 32;
  }
};

template <class Quick, class Fn>
[[gnu::target("avx2")]] bool CountedLinesAvx2(char* begin, char* end, Quick& quick, Fn& fn) {
  return CountedLines<BlockBitsAvx2>(begin, end, quick, fn);
}

inline bool HasAvx2() {
  static const bool has = (__builtin_cpu_init(), __builtin_cpu_supports("avx2") != 0);
  return has;
}
#endif

}  // namespace detail

template <class Quick, class Fn>
bool ForEachCountedLine(char* begin, char* end, Quick&& quick, Fn&& fn) {
#if defined(QOBJ_COUNTED_LINES_AVX2)
  if (detail::HasAvx2()) return detail::CountedLinesAvx2(begin, end, quick, fn);
#endif
  return detail::CountedLines<detail::BlockBits>(begin, end, quick, fn);
}

// A piece of a file in memory of its own, mapped with huge pages (as heap
// memory it took a fault for every 4 KB), with one byte beyond the piece
// for a line feed that ends every scan of it.
class LineWindow {
 public:
  LineWindow() = default;
  ~LineWindow() { unmap(); }
  LineWindow(LineWindow const&) = delete;
  LineWindow& operator=(LineWindow const&) = delete;

  // Room for pieces of up to `bytes`; false when it cannot be mapped.
  bool map(size_t bytes);
  void unmap();
  bool mapped() const { return data_ != nullptr; }
  size_t most() const { return bytes_ - 1; }
  char* data() const { return data_; }
  char& operator[](size_t i) const { return data_[i]; }

  // Before a piece of `length` bytes: the pages past it that an earlier,
  // longer piece made resident are given back.
  void fit(size_t length);
  // Every page may be resident (after a pass over the whole window).
  void touchedAll() { touched_ = bytes_; }
  // How much of the window may be resident.
  size_t touched() const { return touched_; }

  // Reads `length` bytes of the file at `offset` into the window, in
  // slices that run(count, task) may read on several threads: a share for
  // each of `threads`, unless that is less than a pread pays for. False on
  // a short read.
  template <class Run>
  bool read(int fd, int64_t offset, size_t length, unsigned threads, Run&& run);
  // The same in slices of `slice` bytes (the last may be shorter), each
  // handed to inSlice(k, from, to) by the thread that read it, while its
  // bytes are still in that CPU's cache, when the pread was whole. Nothing
  // outside [from, to) may be read there: other threads are writing it.
  template <class Run, class InSlice>
  bool read(int fd, int64_t offset, size_t length, size_t slice, Run&& run, InSlice&& inSlice);
  // The bytes of the piece of `length` read that end in its last line
  // feed, or 0 when it has none.
  size_t wholeLines(size_t length) const;

 private:
  static size_t SliceBytes(size_t length, unsigned threads);
  bool readSlice(int fd, int64_t offset, size_t length, size_t slice, size_t k) const;

  char* data_ = nullptr;
  size_t bytes_ = 0;
  size_t touched_ = 0;  // bytes that may be resident
};

template <class Run, class InSlice>
bool LineWindow::read(int fd, int64_t offset, size_t length, size_t slice, Run&& run, InSlice&& inSlice) {
  std::atomic<bool> whole{true};
  slice = std::max<size_t>(slice, 1);
  run((length + slice - 1) / slice, [&](size_t k) {
    if (!readSlice(fd, offset, length, slice, k)) {
      whole.store(false);
      return;
    }
    inSlice(k, data_ + k * slice, data_ + std::min(length, (k + 1) * slice));
  });
  return whole.load();
}

template <class Run>
bool LineWindow::read(int fd, int64_t offset, size_t length, unsigned threads, Run&& run) {
  return read(fd, offset, length, SliceBytes(length, threads), run, [](size_t, char*, char*) {});
}

}  // namespace qobj::text
