// Up to three numbers of the short form whose places in a line are known,
// converted together with the CPU's vector units: each number's digits are
// gathered by one byte shuffle into a word of their own (the point left
// out, the last digit at the top), the words are turned into integers by
// multiply-adds, and the integers into floats by the core's arithmetic,
// two at a time. The shuffle is SSSE3's on x86 (used when the CPU has it)
// and NEON's on arm64; kShortDecimalsByShuffles says whether there is one.
// Each float is exactly what ExactDigitsToFloat gives for the same digits.
#pragma once

#if defined(__x86_64__) || defined(__i386__)
#include <tmmintrin.h>
#define QOBJ_SHUFFLES_SSSE3 1
// What the functions that use the shuffle are compiled for.
#define QOBJ_SHUFFLES_TARGET gnu::target("ssse3")
#elif defined(__ARM_NEON) && defined(__aarch64__)
#include <arm_neon.h>
#define QOBJ_SHUFFLES_NEON 1
#define QOBJ_SHUFFLES_TARGET
#endif

#if !defined(QOBJ_SHUFFLES_TARGET)
#define QOBJ_SHUFFLES_TARGET
#endif

#include <array>
#include <cstdint>

#include "text/NumberScan_internal.h"

namespace qobj::text {

// Where a number's digits stand, and how they are gathered and scaled:
// from byte `first` of the text (its first digit or point, past the
// sign), by kDigitPatterns[pattern], times kSignedScales[scale]. The
// default is no number, whose value is +0.
struct ShortDecimalPlace {
  uint32_t first = 0;
  uint32_t pattern = 81;  // kNoDigits
  uint32_t scale = 0;     // +1
};

// The shuffle that gathers the digits of a number with `integer` and
// `fraction` digits (pattern integer * 9 + fraction) from the 16 bytes at
// its first: its last digit to
// byte 7, the others below it, zeros (the index 0x80) below them and
// above byte 7. Pattern 81 (kNoDigits) gathers nothing.
inline constexpr uint32_t kNoDigits = 81;
inline constexpr auto kDigitPatterns = [] {
  std::array<std::array<uint8_t, 16>, 82> patterns{};
  for (unsigned integer = 0; integer <= 8; ++integer)
    for (unsigned fraction = 0; fraction <= 8; ++fraction) {
      auto& pattern = patterns[integer * 9 + fraction];
      for (auto& index : pattern) index = 0x80;
      const unsigned count = integer + fraction;
      if (count > 8) continue;
      for (unsigned d = 0; d < count; ++d) pattern[8 - count + d] = uint8_t(d < integer ? d : d + 1);
    }
  for (auto& index : patterns[kNoDigits]) index = 0x80;
  return patterns;
}();

// 10^-fraction with the sign, at fraction * 2 + negative: the core's
// powers, the sign with them as the core puts it.
inline constexpr auto kSignedScales = [] {
  std::array<double, 18> scales{};
  for (unsigned fraction = 0; fraction <= 8; ++fraction) {
    scales[fraction * 2] = kPowersOfTen[kTenToZero - fraction];
    scales[fraction * 2 + 1] = -kPowersOfTen[kTenToZero - fraction];
  }
  return scales;
}();

// The place of a number of `integer` digits, then a point and `fraction`
// digits if it has those, at most eight digits in all.
inline ShortDecimalPlace PlaceOf(uint32_t first, uint32_t integer, uint32_t fraction, uint32_t negative) {
  return ShortDecimalPlace{first, integer * 9 + fraction, fraction * 2 + negative};
}

#if defined(QOBJ_SHUFFLES_SSSE3)

inline const bool kShortDecimalsByShuffles = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("ssse3") != 0;
}();

[[gnu::target("ssse3"), gnu::always_inline]] inline __m128i GatherDigits(const char* text,
                                                                         ShortDecimalPlace const& place) {
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + place.first));
  const __m128i pattern = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kDigitPatterns[place.pattern].data()));
  // Digits become 0 ... 9; what is not a digit is not gathered.
  return _mm_shuffle_epi8(_mm_subs_epu8(bytes, _mm_set1_epi8('0')), pattern);
}

// The integers of the digits gathered into xy's two 8-byte halves and z's
// low one (0 ... 9 a byte, the last at the top), in lanes 0 to 2; lane 3
// is z's high half's, 0 where it gathered none. Pairs, fours, then eights
// of digits, the higher digits first in each.
[[gnu::target("ssse3"), gnu::always_inline]] inline __m128i EightDigitIntegers(__m128i xy, __m128i z) {
  const __m128i tens = _mm_setr_epi8(10, 1, 10, 1, 10, 1, 10, 1, 10, 1, 10, 1, 10, 1, 10, 1);
  const __m128i hundreds = _mm_setr_epi16(100, 1, 100, 1, 100, 1, 100, 1);
  const __m128i tenThousands = _mm_setr_epi16(10000, 1, 10000, 1, 10000, 1, 10000, 1);
  const __m128i foursXY = _mm_madd_epi16(_mm_maddubs_epi16(xy, tens), hundreds);
  const __m128i foursZ = _mm_madd_epi16(_mm_maddubs_epi16(z, tens), hundreds);
  return _mm_madd_epi16(_mm_packs_epi32(foursXY, foursZ), tenThousands);
}

// The three numbers placed in the text (whose 16 bytes from each first
// must be readable) into out, and w after them, with one store (a reader
// of the four that finds them written piece by piece waits until every
// piece is in memory); false when the core leaves one to a slower path
// (out is then as it was).
[[gnu::target("ssse3"), gnu::always_inline]] inline bool ConvertShortDecimals(const char* text,
                                                                             ShortDecimalPlace const (&places)[3],
                                                                             float w, float (&out)[4]) {
  const __m128i xy = _mm_unpacklo_epi64(GatherDigits(text, places[0]), GatherDigits(text, places[1]));
  const __m128i eights = EightDigitIntegers(xy, GatherDigits(text, places[2]));
  // Integers below 10^8 convert exactly.
  const __m128d digitsXY = _mm_cvtepi32_pd(eights);
  const __m128d digitsZ = _mm_cvtepi32_pd(_mm_unpackhi_epi64(eights, eights));
  const __m128d valueXY = _mm_mul_pd(digitsXY, _mm_setr_pd(kSignedScales[places[0].scale], kSignedScales[places[1].scale]));
  const __m128d valueZ = _mm_mul_sd(digitsZ, _mm_set_sd(kSignedScales[places[2].scale]));
  // NearFloatMidpoint of each: the low 29 bits of its low word, less
  // 2^28 - 4, within 0 ... 8.
  const __m128i low = _mm_set1_epi64x((int64_t(1) << 29) - 1), mid = _mm_set1_epi64x((int64_t(1) << 28) - 4);
  const __m128i dXY = _mm_sub_epi32(_mm_and_si128(_mm_castpd_si128(valueXY), low), mid);
  const __m128i dZ = _mm_sub_epi32(_mm_and_si128(_mm_castpd_si128(valueZ), low), mid);
  const __m128i minusOne = _mm_set1_epi32(-1), nine = _mm_set1_epi32(9);
  const int nearXY = _mm_movemask_ps(
      _mm_castsi128_ps(_mm_and_si128(_mm_cmpgt_epi32(dXY, minusOne), _mm_cmplt_epi32(dXY, nine))));
  const int nearZ = _mm_movemask_ps(
      _mm_castsi128_ps(_mm_and_si128(_mm_cmpgt_epi32(dZ, minusOne), _mm_cmplt_epi32(dZ, nine))));
  if (((nearXY & 0b0101) | (nearZ & 0b0001)) != 0) return false;
  _mm_storeu_ps(out, _mm_movelh_ps(_mm_cvtpd_ps(valueXY), _mm_unpacklo_ps(_mm_cvtpd_ps(valueZ), _mm_set_ss(w))));
  return true;
}

#elif defined(QOBJ_SHUFFLES_NEON)

inline constexpr bool kShortDecimalsByShuffles = true;

[[gnu::always_inline]] inline bool ConvertShortDecimals(const char* text, ShortDecimalPlace const (&places)[3],
                                                       float w, float (&out)[4]) {
  float values[4] = {0.0f, 0.0f, 0.0f, w};
  for (int i = 0; i < 3; ++i) {
    const uint8x16_t bytes = vld1q_u8(reinterpret_cast<const uint8_t*>(text + places[i].first));
    const uint8x16_t pattern = vld1q_u8(kDigitPatterns[places[i].pattern].data());
    const uint8x16_t digits = vqtbl1q_u8(vqsubq_u8(bytes, vdupq_n_u8('0')), pattern);
    const double value = SmallIntegerToDouble(EightDigits(vgetq_lane_u64(vreinterpretq_u64_u8(digits), 0))) *
                         kSignedScales[places[i].scale];
    if (NearFloatMidpoint(value)) return false;
    values[i] = float(value);
  }
  vst1q_f32(out, vld1q_f32(values));
  return true;
}

#else

inline constexpr bool kShortDecimalsByShuffles = false;

inline bool ConvertShortDecimals(const char*, ShortDecimalPlace const (&)[3], float, float (&)[4]) { return false; }

#endif

}  // namespace qobj::text
