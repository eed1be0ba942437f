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

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "obj/OBJPlainLines_internal.h"

namespace qobj::obj {

// The layout of a plain face line of three or four corners, each index of
// one to eight digits: the line's corners, form, digit counts and the
// bytes up to and with the line feed. No corners: none known.
struct FaceLayout {
  static constexpr uint32_t kMaxCorners = 4;
  static constexpr uint32_t kMaxDigits = 8;
  PlainForm form = PlainForm::kUnknown;  // of the line read last, for ReadPlainFace
  uint8_t corners = 0;
  uint8_t length = 0;
  // Offset from the line's start of each corner's indices (v, t, n).
  uint8_t at[kMaxCorners][3] = {};
  uint8_t digits[kMaxCorners][3] = {};
};

// The digits a layout gives the index at p (1 to 8 of them), as a number;
// `bad` gets a high bit for any of them that is not a digit. The 8 bytes
// at p are read.
[[gnu::always_inline]] inline uint32_t LayoutIndex(const char* p, unsigned digits, uint64_t& bad) {
  uint64_t word;
  std::memcpy(&word, p, 8);
  // The first digit in the lowest byte: shifted up so that the bytes
  // before it are leading zeros.
  const uint64_t x = (word ^ 0x3030303030303030u) << (8 * (8 - digits));
  bad |= (((x & 0x7F7F7F7F7F7F7F7Fu) + 0x7676767676767676u) | x) & 0x8080808080808080u;
  uint64_t v = (x * 10 + (x >> 8)) & 0x00FF00FF00FF00FFu;
  v = (v * 6553601) >> 16;
  return uint32_t(((v & 0x0000FFFF0000FFFFu) * 42949672960001u) >> 32);
}

// Whether the index at b has the bytes of the `digits` at a (8 read at each).
[[gnu::always_inline]] inline bool SameLayoutIndex(const char* a, const char* b, unsigned digits) {
  uint64_t x, y;
  std::memcpy(&x, a, 8);
  std::memcpy(&y, b, 8);
  return ((x ^ y) << (8 * (8 - digits))) == 0;
}

// The layout of the plain face line at `line`, which ReadPlainFace has
// read in `form`: none for a line of another count of corners, an index
// of more digits, blanks other than one space between corners or a
// carriage return.
inline void LearnFaceLayout(const char* line, PlainForm form, FaceLayout& layout) {
  layout.corners = 0;
  const unsigned indices = form == PlainForm::kVTN ? 3 : form == PlainForm::kV ? 1 : 2;
  const char* p = line + 2;
  for (uint32_t c = 0;; ++c) {
    if (c == FaceLayout::kMaxCorners) return;
    for (unsigned i = 0, k = 0; i < 3; ++i) {
      // Which of v, t, n the i-th index of the form is.
      if (i >= indices) break;
      k = form == PlainForm::kVN && i == 1 ? 2 : i;
      const char* q = SkipPlainDigits(p);
      const size_t digits = size_t(q - p);
      if (digits == 0 || digits > FaceLayout::kMaxDigits) return;
      layout.at[c][k] = uint8_t(p - line);
      layout.digits[c][k] = uint8_t(digits);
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
      if (c + 1 < 3) return;
      layout.corners = uint8_t(c + 1);
      layout.length = uint8_t(p + 1 - line);
      return;
    }
    if (*p != ' ') return;
    ++p;
  }
}

// The plain face line at `line` read in `layout` (of kCorners corners and
// the form kTexture and kNormal say) into the constructed `face`, as
// ReadPlainCorners reads it; null, the face untouched, for a line that
// does not fit the layout, a bad index or a repeated vertex.
template <uint32_t kCorners, bool kTexture, bool kNormal>
inline char* ReadFaceInLayout(char* line, ElementCounts counts, VertexLocator const& vertices,
                              FaceLayout const& layout, WavefrontOBJ::OBJFace& face) {
  using WavefrontOBJ::OBJVector;
  uint32_t v[kCorners], t[kCorners] = {}, n[kCorners] = {};
  uint64_t bad = 0;
  // The byte after each index: '/' within a corner, ' ' between corners,
  // the line feed after the last.
  bool fits = true;
#pragma GCC unroll 4
  for (uint32_t c = 0; c < kCorners; ++c) {
    const char last = c + 1 < kCorners ? ' ' : '\n';
    const char* const pv = line + layout.at[c][0];
    const unsigned dv = layout.digits[c][0];
    v[c] = LayoutIndex(pv, dv, bad);
    fits &= pv[dv] == (kTexture || kNormal ? '/' : last);
    if constexpr (kTexture) {
      const char* const pt = line + layout.at[c][1];
      const unsigned dt = layout.digits[c][1];
      t[c] = dt == dv && SameLayoutIndex(pv, pt, dv) ? v[c] : LayoutIndex(pt, dt, bad);
      fits &= pt[dt] == (kNormal ? '/' : last);
    }
    if constexpr (kNormal) {
      const char* const pn = line + layout.at[c][2];
      const unsigned dn = layout.digits[c][2];
      if constexpr (!kTexture) fits &= pn[-1] == '/';
      n[c] = dn == dv && SameLayoutIndex(pv, pn, dv) ? v[c] : LayoutIndex(pn, dn, bad);
      fits &= pn[dn] == last;
    }
  }
  // 1-based, within the counts; 0 wraps past them.
  bool valid = fits & (bad == 0);
#pragma GCC unroll 4
  for (uint32_t c = 0; c < kCorners; ++c) {
    valid &= v[c] - 1 < counts.vertices;
    if constexpr (kTexture) valid &= t[c] - 1 < counts.textureCoords;
    if constexpr (kNormal) valid &= n[c] - 1 < counts.normals;
    for (uint32_t d = 0; d < c; ++d) valid &= v[d] != v[c];
  }
  if (!valid) return nullptr;
  const OBJVector* points[kCorners];
#pragma GCC unroll 4
  for (uint32_t c = 0; c < kCorners; ++c) points[c] = vertices(v[c] - 1);
  float sx = 0.0f, sy = 0.0f, sz = 0.0f;
#pragma GCC unroll 4
  for (uint32_t c = 0; c < kCorners; ++c) {
    sx += points[c]->x;
    sy += points[c]->y;
    sz += points[c]->z;
    face._vertexIndices[c] = v[c] - 1;
    face._textureIndices[c] = kTexture ? t[c] - 1 : 0;
    face._normalIndices[c] = kNormal ? n[c] - 1 : 0;
  }
  face._vertexCount = kCorners;
  face._hasTexture = kTexture;
  face._hasNormal = kNormal;
  SetNormalAndCenter(points, kCorners, sx, sy, sz, face);
  return line + layout.length;
}

template <uint32_t kCorners>
inline char* ReadFaceInLayoutOf(char* line, ElementCounts counts, VertexLocator const& vertices,
                                FaceLayout const& layout, WavefrontOBJ::OBJFace& face) {
  switch (layout.form) {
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
  // Every index's 8 bytes lie before `end`.
  if (end - line >= ptrdiff_t(layout.length) + 8) {
    char* next = nullptr;
    if (layout.corners == 3) {
      next = ReadFaceInLayoutOf<3>(line, counts, vertices, layout, face);
    } else if (layout.corners == 4) {
      next = ReadFaceInLayoutOf<4>(line, counts, vertices, layout, face);
    }
    if (next != nullptr) return next;
  }
  char* next = ReadPlainFace(line, end, counts, vertices, face, layout.form);
  if (next != nullptr) LearnFaceLayout(line, layout.form, layout);
  return next;
#else
  return ReadPlainFace(line, end, counts, vertices, face, layout.form);
#endif
}

}  // namespace qobj::obj
