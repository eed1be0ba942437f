// Plain face lines read by their layout: where each index, '/', ' ' and the
// line feed stand. A large file's face lines keep one layout for long runs
// (the digit counts of the indices change only at powers of ten), so the
// layout of the line read last is tried first: where the line's bytes
// fit it, the places of its indices are known before any is read, and
// their digits are converted side by side, a word each, instead of one
// after another. Any line that does not fit (or has a repeated vertex, a
// bad index, more corners or digits than a layout holds) is read by
// ReadPlainFace, the reference, and its layout kept for the next.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "obj/OBJPlainLines_internal.h"
#include "text/NumberScan_internal.h"

namespace qobj::obj {

// The layout of a plain face line of three or four corners, each index of
// one to eight digits: the line's corners, form, where its indices stand
// and the bytes up to and with the line feed. No corners: none known.
// The line's bytes are checked 16 at a time: each, xor the expected byte
// (the separator, or '0' where a digit stands), must be at most its limit
// (0, 9 for a digit, any past the line).
struct FaceLayout {
  using Bytes = uint8_t __attribute__((vector_size(16)));
  static constexpr uint32_t kMaxCorners = 4;
  static constexpr uint32_t kMaxDigits = 8;
  static constexpr uint32_t kMaxBlocks = 8;
  Bytes expected[kMaxBlocks];
  Bytes limit[kMaxBlocks];
  PlainForm form = PlainForm::kUnknown;  // of the line read last, for ReadPlainFace
  PlainForm layoutForm = PlainForm::kUnknown;
  uint8_t corners = 0;
  uint8_t length = 0;
  uint8_t blocks = 0;  // of 16 bytes, holding the line
  // The bytes from the line's start that a read of it looks at.
  uint8_t reach = 0;
  // Offset from the line's start of each corner's indices (v, t, n), and
  // the shift that puts an index's first digit in the top byte its digit
  // count gives it.
  uint8_t at[kMaxCorners][3] = {};
  uint8_t shift[kMaxCorners][3] = {};
  // Whether the corner's t (1) or n (2) had the bytes of its v.
  uint8_t sameAsV[kMaxCorners] = {};
  // Whether t (1) or n (2) was one index at every corner, kept among the
  // bytes checked (a flat mesh's one normal, say), and that index, 0-based.
  uint8_t pinned = 0;
  uint32_t pinnedIndex[3] = {};
  // Where layouts seldom last, one is looked for only now and then: a
  // line read in the layout earns a credit, one read without it costs
  // two, and below none a layout is made only every 256th such line.
  int32_t credit = 8;
  uint32_t misses = 0;
};

// The index at p in `shift` (FaceLayout), as a number; its digits have
// been checked. The 8 bytes at p are read.
[[gnu::always_inline]] inline uint32_t LayoutIndex(const char* p, unsigned shift) {
  uint64_t word;
  std::memcpy(&word, p, 8);
  // The first digit in the lowest byte: shifted up so that the bytes
  // before it are leading zeros.
  return qobj::text::EightDigits((word ^ 0x3030303030303030u) << shift);
}

// LayoutIndex for a texture coordinate's or normal's index, which is
// often a single digit: the same normal for a whole flat mesh, say.
[[gnu::always_inline]] inline uint32_t LayoutOtherIndex(const char* p, unsigned shift) {
  if (shift == 56) return uint32_t(static_cast<unsigned char>(*p)) - uint32_t('0');
  return LayoutIndex(p, shift);
}

// Whether the index at b has the bytes of the one at a, both in `shift`
// (8 bytes read at each).
[[gnu::always_inline]] inline bool SameLayoutIndex(const char* a, const char* b, unsigned shift) {
  uint64_t x, y;
  std::memcpy(&x, a, 8);
  std::memcpy(&y, b, 8);
  return ((x ^ y) << shift) == 0;
}

// The layout of the plain face line at `line`, which ReadPlainFace has
// read in `form`: none for a line of another count of corners, an index
// of more digits, blanks other than one space between corners or a
// carriage return.
inline void LearnFaceLayout(const char* line, PlainForm form, FaceLayout& layout) {
  layout.corners = 0;
  const unsigned indices = form == PlainForm::kVTN ? 3 : form == PlainForm::kV ? 1 : 2;
  uint8_t digits[FaceLayout::kMaxCorners][3] = {};
  const char* p = line + 2;
  uint32_t corners = 0;
  for (uint32_t c = 0;; ++c) {
    if (c == FaceLayout::kMaxCorners) return;
    for (unsigned i = 0; i < indices; ++i) {
      // Which of v, t, n the i-th index of the form is.
      const unsigned k = form == PlainForm::kVN && i == 1 ? 2 : i;
      const char* q = SkipPlainDigits(p);
      const size_t n = size_t(q - p);
      if (n == 0 || n > FaceLayout::kMaxDigits) return;
      layout.at[c][k] = uint8_t(p - line);
      layout.shift[c][k] = uint8_t(8 * (8 - n));
      digits[c][k] = uint8_t(n);
      if (i + 1 < indices) {
        if (*q != '/') return;
        p = q + 1;
        if (form == PlainForm::kVN) {
          if (*p != '/') return;
          ++p;
        }
      } else {
        p = q;
      }
    }
    if (*p == '\n') {
      corners = c + 1;
      break;
    }
    if (*p != ' ') return;
    ++p;
  }
  if (corners < 3) return;
  const size_t length = size_t(p + 1 - line);
  const size_t blocks = (length + 15) / 16;
  if (blocks > FaceLayout::kMaxBlocks) return;
  // A texture coordinate or normal the same at every corner is taken for
  // the next lines' too: its digits are checked as the separators are.
  layout.pinned = 0;
  for (unsigned k = 1; k < 3; ++k) {
    if (digits[0][k] == 0) continue;
    bool same = true;
    for (uint32_t c = 1; c < corners; ++c) {
      same &= digits[c][k] == digits[0][k] &&
              std::memcmp(line + layout.at[c][k], line + layout.at[0][k], digits[0][k]) == 0;
    }
    if (!same) continue;
    uint32_t index = 0;
    for (unsigned i = 0; i < digits[0][k]; ++i) index = index * 10 + uint32_t(line[layout.at[0][k] + i] - '0');
    layout.pinned |= uint8_t(k);
    layout.pinnedIndex[k] = index - 1;
  }
  using Bytes = FaceLayout::Bytes;
  Bytes place;
  for (unsigned j = 0; j < 16; ++j) place[j] = uint8_t(j);
  for (size_t b = 0; b < blocks; ++b) {
    // The line's bytes only: what follows it may lie past the buffer.
    Bytes x{};
    std::memcpy(&x, line + 16 * b, std::min<size_t>(16, length - 16 * b));
    // Lanes of all ones where a digit stands within the line, or past it.
    const Bytes digit = Bytes(x - uint8_t('0') <= 9), past = Bytes(place + uint8_t(16 * b) >= uint8_t(length));
    layout.expected[b] = ~past & ((digit & uint8_t('0')) | (~digit & x));
    layout.limit[b] = past | (digit & 9);
  }
  for (unsigned k = 1; k < 3; ++k) {
    if ((layout.pinned & k) == 0) continue;
    for (uint32_t c = 0; c < corners; ++c) {
      for (unsigned i = 0; i < digits[c][k]; ++i) {
        const size_t at = layout.at[c][k] + i;
        layout.expected[at / 16][at % 16] = uint8_t(line[at]);
        layout.limit[at / 16][at % 16] = 0;
      }
    }
  }
  for (uint32_t c = 0; c < corners; ++c) {
    layout.sameAsV[c] = 0;
    for (unsigned k = 1; k < 3; ++k) {
      if (digits[c][k] == digits[c][0] &&
          std::memcmp(line + layout.at[c][0], line + layout.at[c][k], digits[c][0]) == 0) {
        layout.sameAsV[c] |= uint8_t(k);
      }
    }
  }
  layout.corners = uint8_t(corners);
  layout.layoutForm = form;
  layout.length = uint8_t(length);
  layout.blocks = uint8_t(blocks);
  layout.reach = uint8_t(std::max(16 * blocks, length + 8));
}

// Whether the line at `line` has the bytes of `layout`: its separators
// where they stand, digits between them.
[[gnu::always_inline]] inline bool FitsLayout(const char* line, FaceLayout const& layout) {
  using Bytes = FaceLayout::Bytes;
  Bytes over{};
  for (uint32_t b = 0; b < layout.blocks; ++b) {
    Bytes x;
    std::memcpy(&x, line + 16 * b, 16);
    over |= Bytes((x ^ layout.expected[b]) > layout.limit[b]);
  }
  uint64_t halves[2];
  std::memcpy(halves, &over, 16);
  return (halves[0] | halves[1]) == 0;
}

// The plain face line at `line` read in `layout` (of kCorners corners and
// the form kTexture and kNormal say) into the constructed `face`, as
// ReadPlainCorners reads it; null, the face untouched, for a line that
// does not fit the layout, a bad index or a repeated vertex.
template <uint32_t kCorners, bool kTexture, bool kNormal>
inline char* ReadFaceInLayout(char* line, ElementCounts counts, VertexLocator const& vertices,
                              FaceLayout const& layout, WavefrontOBJ::OBJFace& face) {
  // The positions, the normal and the centre first, which wait longest
  // (on the conversions, the positions' loads, the square root and the
  // division); the checks of the bytes and the other indices beside them.
  uint32_t v[kCorners];
  bool inRange = true;
#pragma GCC unroll 4
  for (uint32_t c = 0; c < kCorners; ++c) {
    // 1-based, within the counts; 0 wraps past them.
    v[c] = LayoutIndex(line + layout.at[c][0], layout.shift[c][0]) - 1;
    inRange &= v[c] < counts.vertices;
  }
  if (!inRange) return nullptr;
  Float4 points[kCorners];
#pragma GCC unroll 4
  for (uint32_t c = 0; c < kCorners; ++c) points[c] = LoadFloat4(vertices(v[c]));
  Float4 sums{};
#pragma GCC unroll 4
  for (uint32_t c = 0; c < kCorners; ++c) sums += points[c];
  Float4 normal, center;
  NormalAndCenter(points[0], points[1], points[2], sums, kCorners, normal, center);
  if (!FitsLayout(line, layout)) return nullptr;
  uint32_t t[kCorners] = {}, n[kCorners] = {};
  bool valid = true;
#pragma GCC unroll 4
  for (uint32_t c = 0; c < kCorners; ++c) {
    const char* const pv = line + layout.at[c][0];
    const unsigned sv = layout.shift[c][0];
    if constexpr (kTexture) {
      const char* const pt = line + layout.at[c][1];
      if ((layout.pinned & 1) != 0) {
        t[c] = layout.pinnedIndex[1];
      } else {
        t[c] = ((layout.sameAsV[c] & 1) != 0 && SameLayoutIndex(pv, pt, sv) ? v[c] + 1
                                                                             : LayoutOtherIndex(pt, layout.shift[c][1])) - 1;
      }
      valid &= t[c] < counts.textureCoords;
    }
    if constexpr (kNormal) {
      const char* const pn = line + layout.at[c][2];
      if ((layout.pinned & 2) != 0) {
        n[c] = layout.pinnedIndex[2];
      } else {
        n[c] = ((layout.sameAsV[c] & 2) != 0 && SameLayoutIndex(pv, pn, sv) ? v[c] + 1
                                                                             : LayoutOtherIndex(pn, layout.shift[c][2])) - 1;
      }
      valid &= n[c] < counts.normals;
    }
    for (uint32_t d = 0; d < c; ++d) valid &= v[d] != v[c];
  }
  if (!valid) return nullptr;
#pragma GCC unroll 4
  for (uint32_t c = 0; c < kCorners; ++c) {
    face._vertexIndices[c] = v[c];
    face._textureIndices[c] = t[c];
    face._normalIndices[c] = n[c];
  }
  face._vertexCount = kCorners;
  face._hasTexture = kTexture;
  face._hasNormal = kNormal;
  static_assert(sizeof(WavefrontOBJ::OBJVector) == sizeof(Float4));
  std::memcpy(static_cast<void*>(&face._normal), &normal, sizeof normal);
  std::memcpy(static_cast<void*>(&face._center), &center, sizeof center);
  return line + layout.length;
}

template <uint32_t kCorners>
inline char* ReadFaceInLayoutOf(char* line, ElementCounts counts, VertexLocator const& vertices,
                                FaceLayout const& layout, WavefrontOBJ::OBJFace& face) {
  switch (layout.layoutForm) {
    case PlainForm::kV: return ReadFaceInLayout<kCorners, false, false>(line, counts, vertices, layout, face);
    case PlainForm::kVT: return ReadFaceInLayout<kCorners, true, false>(line, counts, vertices, layout, face);
    case PlainForm::kVN: return ReadFaceInLayout<kCorners, false, true>(line, counts, vertices, layout, face);
    case PlainForm::kVTN: return ReadFaceInLayout<kCorners, true, true>(line, counts, vertices, layout, face);
    default: return nullptr;
  }
}

// The face line at `line` (PlainFaceStart) as ReadPlainFace reads it, with
// `layout` the layout of the line read before (kept between calls, as
// ReadPlainFace's form is): the line is read in it where it fits, and by
// ReadPlainFace otherwise, which then gives the layout for the next.
inline char* ReadFaceLine(char* line, const char* end, ElementCounts counts, VertexLocator const& vertices,
                          WavefrontOBJ::OBJFace& face, FaceLayout& layout) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  // The bytes the read looks at lie before `end`.
  if (end - line >= ptrdiff_t(layout.reach)) {
    char* next = nullptr;
    if (layout.corners == 3) {
      next = ReadFaceInLayoutOf<3>(line, counts, vertices, layout, face);
    } else if (layout.corners == 4) {
      next = ReadFaceInLayoutOf<4>(line, counts, vertices, layout, face);
    }
    if (next != nullptr) {
      layout.credit += layout.credit < 64;
      return next;
    }
  }
  char* next = ReadPlainFace(line, end, counts, vertices, face, layout.form);
  layout.credit = std::max(layout.credit - 2, -64);
  ++layout.misses;
  if (next != nullptr && (layout.credit >= 0 || layout.misses % 256 == 0)) {
    LearnFaceLayout(line, layout.form, layout);
  } else {
    layout.corners = 0;
  }
  return next;
#else
  return ReadPlainFace(line, end, counts, vertices, face, layout.form);
#endif
}

}  // namespace qobj::obj
