// The classes of 32 bytes of text that the scan of a line of numbers needs,
// one bit a byte (bit i for byte i), with the CPU's vector compares: SSE2
// on x86 (its baseline on x86-64, and what the 32-bit build is compiled
// for), NEON on arm64, a loop elsewhere. ClassifyNumberBytesByLoop is the
// reference the others are tested against.
#pragma once

#if defined(__x86_64__) || defined(__i386__)
#include <emmintrin.h>
#elif defined(__ARM_NEON)
#include <arm_neon.h>
#endif

#include <cstdint>

namespace qobj::text {

struct NumberBytes {
  uint32_t digits = 0;     // '0' ... '9'
  uint32_t dots = 0;       // '.'
  uint32_t spaces = 0;     // ' ' (a tab is none here)
  uint32_t lineFeeds = 0;  // '\n'
};

// The bits of two masks of 16 bytes each (a byte all ones or all zeros),
// the first's in the low half: one a byte, bit i for byte i.
#if defined(__x86_64__) || defined(__i386__)
// (SSE2 also where the build is not for it: the callers that are not built
// for it have their own targets.)
[[gnu::target("sse2"), gnu::always_inline]] inline uint32_t MaskBits(__m128i low, __m128i high) {
  return uint32_t(_mm_movemask_epi8(low)) | uint32_t(_mm_movemask_epi8(high)) << 16;
}
#elif defined(__ARM_NEON)
inline uint32_t MaskBits(uint8x16_t low, uint8x16_t high) {
  // NEON has no movemask: each byte keeps its own bit of its half, and
  // three pairwise additions put the 32 bits in the first word.
  static constexpr uint8_t kBit[16] = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
  const uint8x16_t bit = vld1q_u8(kBit);
  uint8x16_t sum = vpaddq_u8(vandq_u8(low, bit), vandq_u8(high, bit));
  sum = vpaddq_u8(sum, sum);
  sum = vpaddq_u8(sum, sum);
  return vgetq_lane_u32(vreinterpretq_u32_u8(sum), 0);
}
#endif

inline NumberBytes ClassifyNumberBytesByLoop(const char* p) {
  NumberBytes bytes;
  for (unsigned i = 0; i < 32; ++i) {
    const unsigned char c = static_cast<unsigned char>(p[i]);
    bytes.digits |= uint32_t(c >= '0' && c <= '9') << i;
    bytes.dots |= uint32_t(c == '.') << i;
    bytes.spaces |= uint32_t(c == ' ') << i;
    bytes.lineFeeds |= uint32_t(c == '\n') << i;
  }
  return bytes;
}

#if defined(__SSE2__)

// The 32 bytes at p (which need no alignment).
inline NumberBytes ClassifyNumberBytes(const char* p) {
  const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
  // Signed compares: bytes past 0x7f are negative, below '0'.
  const auto digits = [](__m128i x) {
    return _mm_and_si128(_mm_cmpgt_epi8(x, _mm_set1_epi8('0' - 1)), _mm_cmplt_epi8(x, _mm_set1_epi8('9' + 1)));
  };
  const auto equal = [&](char c) {
    return MaskBits(_mm_cmpeq_epi8(low, _mm_set1_epi8(c)), _mm_cmpeq_epi8(high, _mm_set1_epi8(c)));
  };
  NumberBytes bytes;
  bytes.digits = MaskBits(digits(low), digits(high));
  bytes.dots = equal('.');
  bytes.spaces = equal(' ');
  bytes.lineFeeds = equal('\n');
  return bytes;
}

#elif defined(__ARM_NEON)

inline NumberBytes ClassifyNumberBytes(const char* p) {
  const uint8x16_t low = vld1q_u8(reinterpret_cast<const uint8_t*>(p));
  const uint8x16_t high = vld1q_u8(reinterpret_cast<const uint8_t*>(p + 16));
  const uint8x16_t zero = vdupq_n_u8('0'), nine = vdupq_n_u8(9);
  const auto equal = [&](char c) {
    const uint8x16_t v = vdupq_n_u8(uint8_t(c));
    return MaskBits(vceqq_u8(low, v), vceqq_u8(high, v));
  };
  NumberBytes bytes;
  bytes.digits = MaskBits(vcleq_u8(vsubq_u8(low, zero), nine), vcleq_u8(vsubq_u8(high, zero), nine));
  bytes.dots = equal('.');
  bytes.spaces = equal(' ');
  bytes.lineFeeds = equal('\n');
  return bytes;
}

#else

inline NumberBytes ClassifyNumberBytes(const char* p) { return ClassifyNumberBytesByLoop(p); }

#endif

}  // namespace qobj::text
