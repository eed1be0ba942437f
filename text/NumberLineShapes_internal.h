// The layouts of the lines of numbers a pass has read, so that a line laid
// out as one read before is converted without finding its numbers again.
// A layout is where the line's digits stand and what every other byte up
// to its line feed is; a file's vector lines repeat a handful of them (a
// sign more or less, a digit more before the point), so nearly every line
// of a large file is of a layout already seen.
//
// The numbers of a line of a known layout have their digits gathered by
// byte shuffles, made integers by multiply-adds and divided by their power
// of ten as floats. A layout is kept only when each of its numbers has at
// most seven digits: such an integer and a power of ten up to 10^7 are
// exact floats, so their quotient is the number correctly rounded, which
// is what the exact core gives, or near a midpoint between two floats the
// slower path it leaves the number to.
//
// The shuffles are SSSE3's on x86 (used when kShortDecimalsByShuffles says
// the CPU has it) and NEON's on arm64; elsewhere no layout is kept.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "text/NumberBytes_internal.h"
#include "text/ShortDecimals_internal.h"

#if defined(QOBJ_SHUFFLES_SSSE3)
#include <immintrin.h>
#define QOBJ_PERMUTES_TARGET gnu::target("avx512f,avx512bw,avx512vl,avx512vbmi,bmi,bmi2")
#else
#define QOBJ_PERMUTES_TARGET
#endif

namespace qobj::text {

class NumberLineShapes {
 public:
  NumberLineShapes() {
    for (uint64_t& key : keys_) key = 0;
  }
  NumberLineShapes(NumberLineShapes const&) = delete;
  NumberLineShapes& operator=(NumberLineShapes const&) = delete;

  // The numbers of the line from `text` (its 32 bytes from there must be
  // readable) as x, y, z and a w of 1 into `out`, with one store, when the
  // line ends within them and is of a layout kept; returns the bytes from
  // text to past its line feed, or 0 (out is then as it was).
  [[QOBJ_SHUFFLES_TARGET]] unsigned convert(const char* text, float* out) const;
  // convert with AVX-512's byte permutes and mask compares (VBMI, BW, VL),
  // for callers that found the CPU to have them; 0 off x86.
  [[QOBJ_PERMUTES_TARGET]] unsigned convertByPermutes(const char* text, float* out) const;

  // Keeps the layout of the line from `text`, whose line feed is at
  // text[lineFeed] (below 32), and whose numbers the shuffle path placed
  // at `places` (missing ones are kNoDigits): unless a number has more
  // than seven digits, or a byte before the line feed is other than a
  // digit, a point, a minus sign or a space. What a line of the layout
  // gives must depend on nothing else: the places and what the shuffle
  // path takes are found from those bytes alone.
  void learn(const char* text, unsigned lineFeed, ShortDecimalPlace const (&places)[3]);

 private:
  static constexpr unsigned kLayoutBits = 7;

  // One layout, in three cache lines.
  struct alignas(64) Layout {
    uint8_t bytes[32];       // the line's bytes; its digits are not compared
    uint8_t gathers[4][16];  // x and y from the first 16 bytes, from the next 16; z likewise
    float divisors[4];       // 10^fraction of x, y, z; 1 for w
    uint32_t signs[4];       // the sign bit of each
    uint8_t permute[32];     // the gathers from all 32 bytes at once: x, y, z, 8 bytes each
    uint32_t permuted;       // the bytes of those that are digits
  };
  static_assert(sizeof(Layout) == 192);

  static unsigned SlotOf(uint64_t key) { return unsigned((key * 0x9E3779B97F4A7C15ull) >> (64 - kLayoutBits)); }
  // Of each layout, the bits of its bytes up to and with the line feed
  // that are not digits; no line has 0 (its line feed is one).
  uint64_t keys_[1u << kLayoutBits];
  Layout layouts_[1u << kLayoutBits];
};

inline void NumberLineShapes::learn(const char* text, unsigned lineFeed, ShortDecimalPlace const (&places)[3]) {
  if (!kShortDecimalsByShuffles || lineFeed >= 32) return;
  uint64_t key = 0;
  for (unsigned i = 0; i <= lineFeed; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (unsigned(c - '0') <= 9) continue;
    if (i < lineFeed && c != ' ' && c != '.' && c != '-') return;
    key |= uint64_t(1) << i;
  }
  Layout layout;
  std::memcpy(layout.bytes, text, sizeof layout.bytes);
  std::memset(layout.gathers, 0x80, sizeof layout.gathers);
  for (unsigned n = 0; n < 3; ++n) {
    const ShortDecimalPlace& place = places[n];
    layout.divisors[n] = 1.0f;
    layout.signs[n] = 0;
    if (place.pattern == kNoDigits) continue;
    const unsigned integer = place.pattern / 9, fraction = place.pattern % 9, count = integer + fraction;
    if (count > 7) return;
    // Each number's digits as kDigitPatterns gathers them: the last at the
    // top of its 8 bytes.
    uint8_t* const low = layout.gathers[n == 2 ? 2 : 0] + (n == 1 ? 8 : 0);
    uint8_t* const high = layout.gathers[n == 2 ? 3 : 1] + (n == 1 ? 8 : 0);
    for (unsigned d = 0; d < count; ++d) {
      const unsigned at = place.first + (d < integer ? d : d + 1);
      if (at >= lineFeed) return;
      (at < 16 ? low : high)[8 - count + d] = uint8_t(at % 16);
    }
    layout.divisors[n] = float(kPowersOfTen[kTenToZero + fraction]);
    layout.signs[n] = (place.scale & 1) != 0 ? 0x80000000u : 0;
  }
  layout.divisors[3] = 1.0f;
  layout.signs[3] = 0;
  layout.permuted = 0;
  for (unsigned j = 0; j < 32; ++j) {
    const uint8_t* const low = layout.gathers[j < 16 ? 0 : 2];
    const uint8_t* const high = layout.gathers[j < 16 ? 1 : 3];
    const unsigned k = j % 16;
    layout.permute[j] = low[k] != 0x80 ? low[k] : high[k] != 0x80 ? uint8_t(16 + high[k]) : 0;
    if (low[k] != 0x80 || high[k] != 0x80) layout.permuted |= uint32_t(1) << j;
  }
  // Two slots for each key: the layout of a key that falls on the slot of
  // another kept goes first, the other one second.
  const unsigned slot = SlotOf(key);
  if (keys_[slot] != 0 && keys_[slot] != key) {
    keys_[slot ^ 1] = keys_[slot];
    layouts_[slot ^ 1] = layouts_[slot];
  }
  keys_[slot] = key;
  layouts_[slot] = layout;
}

#if defined(QOBJ_SHUFFLES_SSSE3)

[[gnu::target("ssse3")]] inline unsigned NumberLineShapes::convert(const char* text, float* out) const {
  const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text));
  const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + 16));
  const __m128i lineFeed = _mm_set1_epi8('\n');
  const uint32_t lineFeeds = MaskBits(_mm_cmpeq_epi8(low, lineFeed), _mm_cmpeq_epi8(high, lineFeed));
  if (lineFeeds == 0) return 0;
  const unsigned length = unsigned(std::countr_zero(lineFeeds)) + 1;
  // Digits become 0 ... 9, and only they are 9 or less.
  const __m128i zero = _mm_set1_epi8('0'), nine = _mm_set1_epi8(9);
  const __m128i lowDigits = _mm_sub_epi8(low, zero), highDigits = _mm_sub_epi8(high, zero);
  const uint32_t digits = MaskBits(_mm_cmpeq_epi8(_mm_min_epu8(lowDigits, nine), lowDigits),
                                   _mm_cmpeq_epi8(_mm_min_epu8(highDigits, nine), highDigits));
  const uint64_t key = ~uint64_t(digits) & ((uint64_t(1) << length) - 1);
  unsigned slot = SlotOf(key);
  if (keys_[slot] != key) {
    slot ^= 1;
    if (keys_[slot] != key) return 0;
  }
  const Layout* const layout = &layouts_[slot];
  const auto vector = [](const void* p) { return _mm_load_si128(static_cast<const __m128i*>(p)); };
  const uint32_t same =
      MaskBits(_mm_cmpeq_epi8(low, vector(layout->bytes)), _mm_cmpeq_epi8(high, vector(layout->bytes + 16)));
  if ((key & ~uint64_t(same)) != 0) return 0;
  const __m128i xy = _mm_or_si128(_mm_shuffle_epi8(lowDigits, vector(layout->gathers[0])),
                                  _mm_shuffle_epi8(highDigits, vector(layout->gathers[1])));
  const __m128i z = _mm_or_si128(_mm_shuffle_epi8(lowDigits, vector(layout->gathers[2])),
                                 _mm_shuffle_epi8(highDigits, vector(layout->gathers[3])));
  const __m128 quotients = _mm_div_ps(_mm_cvtepi32_ps(EightDigitIntegers(xy, z)), _mm_load_ps(layout->divisors));
  const __m128 signed_ = _mm_xor_ps(quotients, _mm_castsi128_ps(vector(layout->signs)));
  _mm_storeu_ps(out, _mm_or_ps(signed_, _mm_setr_ps(0.0f, 0.0f, 0.0f, 1.0f)));
  return length;
}

[[QOBJ_PERMUTES_TARGET]] inline unsigned NumberLineShapes::convertByPermutes(const char* text, float* out) const {
  const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text));
  const uint32_t lineFeeds = _mm256_cmpeq_epi8_mask(bytes, _mm256_set1_epi8('\n'));
  if (lineFeeds == 0) return 0;
  const unsigned length = unsigned(_tzcnt_u32(lineFeeds)) + 1;
  const __m256i digitBytes = _mm256_sub_epi8(bytes, _mm256_set1_epi8('0'));
  const uint32_t digits = _mm256_cmple_epu8_mask(digitBytes, _mm256_set1_epi8(9));
  const uint64_t key = _bzhi_u32(~digits, length);
  unsigned slot = SlotOf(key);
  if (keys_[slot] != key) {
    slot ^= 1;
    if (keys_[slot] != key) return 0;
  }
  const Layout* const layout = &layouts_[slot];
  const uint32_t same = _mm256_cmpeq_epi8_mask(bytes, _mm256_load_si256(reinterpret_cast<const __m256i*>(layout->bytes)));
  if ((key & ~uint64_t(same)) != 0) return 0;
  const __m256i gathered = _mm256_maskz_permutexvar_epi8(
      layout->permuted, _mm256_load_si256(reinterpret_cast<const __m256i*>(layout->permute)), digitBytes);
  const __m256i fours = _mm256_madd_epi16(_mm256_maddubs_epi16(gathered, _mm256_set1_epi16(0x010A)),
                                          _mm256_set1_epi32(0x00010064));
  // x, y | z, 0 of each half from its fours, then the halves' first two together.
  const __m256i eights = _mm256_madd_epi16(_mm256_packus_epi32(fours, fours), _mm256_set1_epi32(0x00012710));
  const __m128i integers = _mm256_castsi256_si128(_mm256_permutexvar_epi32(_mm256_setr_epi32(0, 1, 4, 5, 0, 0, 0, 0), eights));
  const __m128 quotients = _mm_div_ps(_mm_cvtepi32_ps(integers), _mm_load_ps(layout->divisors));
  const __m128 signed_ = _mm_xor_ps(quotients, _mm_castsi128_ps(_mm_load_si128(reinterpret_cast<const __m128i*>(layout->signs))));
  _mm_storeu_ps(out, _mm_or_ps(signed_, _mm_setr_ps(0.0f, 0.0f, 0.0f, 1.0f)));
  return length;
}

#elif defined(QOBJ_SHUFFLES_NEON)

inline unsigned NumberLineShapes::convertByPermutes(const char*, float*) const { return 0; }

inline unsigned NumberLineShapes::convert(const char* text, float* out) const {
  const uint8x16x2_t bytes = vld1q_u8_x2(reinterpret_cast<const uint8_t*>(text));
  const uint8x16_t lineFeed = vdupq_n_u8('\n');
  const uint32_t lineFeeds = MaskBits(vceqq_u8(bytes.val[0], lineFeed), vceqq_u8(bytes.val[1], lineFeed));
  if (lineFeeds == 0) return 0;
  const unsigned length = unsigned(std::countr_zero(lineFeeds)) + 1;
  const uint8x16_t zero = vdupq_n_u8('0'), nine = vdupq_n_u8(9);
  uint8x16x2_t digitBytes;
  digitBytes.val[0] = vsubq_u8(bytes.val[0], zero);
  digitBytes.val[1] = vsubq_u8(bytes.val[1], zero);
  const uint32_t digits = MaskBits(vcleq_u8(digitBytes.val[0], nine), vcleq_u8(digitBytes.val[1], nine));
  const uint64_t key = ~uint64_t(digits) & ((uint64_t(1) << length) - 1);
  unsigned slot = SlotOf(key);
  if (keys_[slot] != key) {
    slot ^= 1;
    if (keys_[slot] != key) return 0;
  }
  const Layout& layout = layouts_[slot];
  const uint32_t same =
      MaskBits(vceqq_u8(bytes.val[0], vld1q_u8(layout.bytes)), vceqq_u8(bytes.val[1], vld1q_u8(layout.bytes + 16)));
  if ((key & ~uint64_t(same)) != 0) return 0;
  // A table index of 16 or more gathers 0: the second 16 bytes' gathers
  // are shifted into 16 ... 31 with the others left at 0x80.
  const uint8x16_t sixteen = vdupq_n_u8(16);
  const auto gather = [&](const uint8_t* fromLow, const uint8_t* fromHigh) {
    const uint8x16_t highIndex = vld1q_u8(fromHigh);
    const uint8x16_t shifted = vbslq_u8(vcltq_u8(highIndex, sixteen), vaddq_u8(highIndex, sixteen), highIndex);
    return vorrq_u8(vqtbl2q_u8(digitBytes, vld1q_u8(fromLow)), vqtbl2q_u8(digitBytes, shifted));
  };
  const uint8x16_t xy = gather(layout.gathers[0], layout.gathers[1]);
  const uint8x16_t z = gather(layout.gathers[2], layout.gathers[3]);
  const uint32_t integers[4] = {EightDigits(vgetq_lane_u64(vreinterpretq_u64_u8(xy), 0)),
                                EightDigits(vgetq_lane_u64(vreinterpretq_u64_u8(xy), 1)),
                                EightDigits(vgetq_lane_u64(vreinterpretq_u64_u8(z), 0)), 0};
  const float32x4_t quotients = vdivq_f32(vcvtq_f32_u32(vld1q_u32(integers)), vld1q_f32(layout.divisors));
  const uint32x4_t signed_ = veorq_u32(vreinterpretq_u32_f32(quotients), vld1q_u32(layout.signs));
  static constexpr float kW[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  vst1q_f32(out, vreinterpretq_f32_u32(vorrq_u32(signed_, vreinterpretq_u32_f32(vld1q_f32(kW)))));
  return length;
}

#else

inline unsigned NumberLineShapes::convert(const char*, float*) const { return 0; }
inline unsigned NumberLineShapes::convertByPermutes(const char*, float*) const { return 0; }

#endif

}  // namespace qobj::text
