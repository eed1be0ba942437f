// The plain forms of the two lines that make up almost all of a large file,
// read straight from a buffer of whole lines: a face line "f " of unsigned
// corners with '/' between their indices, and a vector line "v ", "vt " or
// "vn " of numbers in the short decimal form. Each gives exactly what the
// tokenizer and FillFace give for such a line, in one pass and without
// looking for the line's end first. Anything else (another form, a sign,
// a bad index, a line over the line reader's length) is declined, and the
// caller reads the line the general way.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "obj/OBJBasic.h"
#include "obj/OBJFaceCorners_internal.h"
#include "obj/OBJTokenizer_internal.h"
#include "text/LineWindow_internal.h"
#include "text/NumberScan_internal.h"

namespace qobj::obj {

using qobj::text::kMaxLine;

// Whether the line at `line` is taken for a plain face line, "f " and a
// digit: the count of a read's faces takes every such line for one, and
// the readers try it with ReadPlainFace first.
inline bool PlainFaceStart(const char* line) {
  return line[0] == 'f' && line[1] == ' ' && unsigned(line[2] - '0') <= 9;
}

// One to nine digits at p as a number; null past anything else (no digits,
// more digits). The reference of PlainDigits.
[[gnu::always_inline]] inline const char* PlainIndex(const char* p, uint32_t& out) {
  uint32_t value = 0;
  const char* start = p;
  for (uint32_t d; (d = uint32_t(static_cast<unsigned char>(*p)) - uint32_t('0')) <= 9; ++p) value = value * 10 + d;
  if (p == start || p - start > 9) return nullptr;
  out = value;
  return p;
}

// PlainIndex with up to seven digits from one 8-byte load, where the 8
// bytes at p lie before `end`: the end of an index is where a loop of
// digits mispredicts, and index lengths vary from corner to corner. Eight
// or more digits, and the last bytes before `end`, go the reference way.
[[gnu::always_inline]] inline const char* PlainDigits(const char* p, const char* end, uint32_t& out) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  if (end - p >= 8) {
    uint64_t x;
    std::memcpy(&x, p, 8);
    constexpr uint64_t kHigh = 0xF0F0F0F0F0F0F0F0u, kThree = 0x3030303030303030u;
    // A byte is a digit when its high nibble is 3 before and after adding
    // 6; a carry out of a byte of 0xFA or more only reaches bytes after
    // the first that is not a digit.
    const uint64_t other = ((x & kHigh) ^ kThree) | (((x + 0x0606060606060606u) & kHigh) ^ kThree);
    if (other != 0) {
      const unsigned bits = unsigned(__builtin_ctzll(other)) & ~7u;  // 8 per digit
      if (bits == 0) return nullptr;
      // The digits moved to the top bytes, zeros before them, then paired
      // up: 2, 4, then 8 digits to a lane.
      uint64_t d = (x & 0x0F0F0F0F0F0F0F0Fu) << (64 - bits);
      d = (d * 2561) >> 8;
      d = ((d & 0x00FF00FF00FF00FFu) * 6553601) >> 16;
      out = uint32_t(((d & 0x0000FFFF0000FFFFu) * 42949672960001u) >> 32);
      return p + bits / 8;
    }
  }
#endif
  return PlainIndex(p, out);
}

// A 1-based index among `count` elements, made 0-based; false for 0 or
// past the end (the general read reports those).
[[gnu::always_inline]] inline bool PlainResolve(uint32_t& index, uint32_t count) {
  if (index == 0 || index > count) return false;
  --index;
  return true;
}

// Past the digits at p.
[[gnu::always_inline]] inline const char* SkipPlainDigits(const char* p, const char* end) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  if (end - p >= 8) {
    uint64_t x;
    std::memcpy(&x, p, 8);
    constexpr uint64_t kHigh = 0xF0F0F0F0F0F0F0F0u, kThree = 0x3030303030303030u;
    const uint64_t other = ((x & kHigh) ^ kThree) | (((x + 0x0606060606060606u) & kHigh) ^ kThree);
    if (other != 0) return p + (__builtin_ctzll(other) >> 3);
  }
#endif
  while (unsigned(*p - '0') <= 9) ++p;
  return p;
}

// The corners of a plain face line from the first at p, all of one form
// (v, v/t, v//n or v/t/n as kTexture and kNormal say), into the constructed
// `face`, as AddCorner, FaceNormal and FaceCenter give them: a corner that
// repeats a vertex is dropped, an 89th declines the line. The positions are
// fetched as their corners are read, so that the normal and the centre do
// not wait for them; the centre's sums are FaceCenter's, in its order.
template <bool kTexture, bool kNormal>
inline char* ReadPlainCorners(const char* line, const char* p, const char* end, ElementCounts counts,
                              VertexLocator const& vertices, WavefrontOBJ::OBJFace& face) {
  using WavefrontOBJ::OBJVector;
  const OBJVector* points[WavefrontOBJ::kOBJMaxFaceVertices];
  uint32_t count = 0;
  // The last four vertices added, for the repeat check of a face of a few
  // corners without a loop; no resolved index is UINT32_MAX.
  uint32_t last0 = UINT32_MAX, last1 = UINT32_MAX, last2 = UINT32_MAX, last3 = UINT32_MAX;
  float sx = 0.0f, sy = 0.0f, sz = 0.0f;
  for (;;) {
    uint32_t v, t = 0, n = 0;
    p = PlainDigits(p, end, v);
    if (p == nullptr || !PlainResolve(v, counts.vertices)) return nullptr;
    if constexpr (kTexture) {
      if (*p != '/' || (p = PlainDigits(p + 1, end, t)) == nullptr || !PlainResolve(t, counts.textureCoords)) {
        return nullptr;
      }
    }
    if constexpr (kNormal) {
      if (*p != '/' || (!kTexture && p[1] != '/')) return nullptr;
      p += kTexture ? 1 : 2;
      if ((p = PlainDigits(p, end, n)) == nullptr || !PlainResolve(n, counts.normals)) return nullptr;
    }
    bool repeats = (v == last0) | (v == last1) | (v == last2) | (v == last3);
    for (uint32_t i = 4; i < count && !repeats; ++i) repeats = face._vertexIndices[i - 4] == v;
    if (!repeats) {
      if (count >= WavefrontOBJ::kOBJMaxFaceVertices) return nullptr;
      const OBJVector* at = vertices(v);
      points[count] = at;
      sx += at->x;
      sy += at->y;
      sz += at->z;
      face._vertexIndices[count] = v;
      face._textureIndices[count] = t;
      face._normalIndices[count] = n;
      ++count;
      last3 = last2;
      last2 = last1;
      last1 = last0;
      last0 = v;
    }
    // Blanks, then the next corner or the line's end.
    if (*p == ' ' && unsigned(p[1] - '0') <= 9) {
      ++p;
      continue;
    }
    while (*p == ' ' || *p == '\t') ++p;
    if (*p == '\r' && p[1] == '\n') ++p;
    if (*p == '\n') break;
    if (unsigned(*p - '0') > 9) return nullptr;
  }
  if (size_t(p - line) > kMaxLine || p >= end) return nullptr;
  face._vertexCount = count;
  face._hasTexture = kTexture;
  face._hasNormal = kNormal;
  face._normal = FaceNormal(points, count);
  const float c = float(count);
  face._center = OBJVector{sx / c, sy / c, sz / c, 1.0f};
  return const_cast<char*>(p) + 1;
}

// The face line at `line` (PlainFaceStart), filled into the constructed
// `face`. `end` is the end of the buffer, which holds whole lines ending in
// a line feed, except perhaps the last: a line feed must stand at `end` so
// that every scan stops there; no byte from `end` on is read. Returns the
// start of the next line, or null when the line is not of the plain form
// or needs a message (the face is then to be constructed again).
inline char* ReadPlainFace(char* line, const char* end, ElementCounts counts, VertexLocator const& vertices,
                           WavefrontOBJ::OBJFace& face) {
  const char* p = line + 2;
  // The form from the first corner: v, v/t, v//n or v/t/n.
  const char* q = SkipPlainDigits(p, end);
  if (*q != '/') return ReadPlainCorners<false, false>(line, p, end, counts, vertices, face);
  if (q[1] == '/') return ReadPlainCorners<false, true>(line, p, end, counts, vertices, face);
  q = SkipPlainDigits(q + 1, end);
  if (*q == '/') return ReadPlainCorners<true, true>(line, p, end, counts, vertices, face);
  return ReadPlainCorners<true, false>(line, p, end, counts, vertices, face);
}

// The kind of a line that starts "v ", "vt " or "vn ", with `numbers` set
// to where its numbers start; LineKind::kSkipped for any other line.
inline LineKind PlainVectorKind(const char* line, const char*& numbers) {
  if (line[0] != 'v') return LineKind::kSkipped;
  if (line[1] == ' ') {
    numbers = line + 1;
    return LineKind::kVertex;
  }
  // line[2] is looked at only past a 't' or 'n', which are not the line's end.
  numbers = line + 2;
  if (line[1] == 't' && line[2] == ' ') return LineKind::kTextureCoord;
  if (line[1] == 'n' && line[2] == ' ') return LineKind::kNormal;
  return LineKind::kSkipped;
}

// The vector line at `line` (which starts "v ", "vt " or "vn "; numbers
// from `numbers`) into `out`: up to three numbers in the short decimal
// form, what follows them ignored as the general read ignores it. Returns
// the start of the next line, or null when the line is not of the plain
// form.
inline char* ReadPlainVector(char* line, const char* numbers, const char* end, WavefrontOBJ::OBJVector& out) {
  float xyz[3] = {0.0f, 0.0f, 0.0f};
  const char* p = numbers;
  for (int i = 0; i < 3; ++i) {
    while (*p == ' ' || *p == '\t') ++p;
    if (*p == '\n') break;
    p = qobj::text::ScanShortDecimal<qobj::text::Syntax::kScanf>(p, end, xyz[i]);
    if (p == nullptr) return nullptr;
  }
  if (*p != '\n') {
    if (size_t(p - line) > kMaxLine) return nullptr;
    const size_t most = kMaxLine + 1 - size_t(p - line);
    p = static_cast<const char*>(std::memchr(p, '\n', std::min(most, size_t(end - p))));
    if (p == nullptr) return nullptr;
  }
  if (size_t(p - line) > kMaxLine || p >= end) return nullptr;
  out = WavefrontOBJ::OBJVector{xyz[0], xyz[1], xyz[2], 1.0f};
  return const_cast<char*>(p) + 1;
}

}  // namespace qobj::obj
