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
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "obj/OBJBasic.h"
#include "obj/OBJFaceCorners_internal.h"
#include "obj/OBJTokenizer_internal.h"
#include "text/LineWindow_internal.h"
#include "text/NumberBytes_internal.h"
#include "text/NumberLineShapes_internal.h"
#include "text/NumberScan_internal.h"
#include "text/ShortDecimals_internal.h"

namespace qobj::obj {

using qobj::text::kMaxLine;

// Whether the line at `line` is taken for a plain face line, "f " and a
// digit: the count of a read's faces takes every such line for one, and
// the readers try it with ReadPlainFace first.
inline bool PlainFaceStart(const char* line) {
  return line[0] == 'f' && line[1] == ' ' && unsigned(line[2] - '0') <= 9;
}

// One to nine digits at p as a number; null past anything else (no digits,
// more digits). A loop of digits is cheaper here than a word-wide
// conversion: the branches predict the index's length, where a conversion
// makes the next index's start wait for this one's.
[[gnu::always_inline]] inline const char* PlainIndex(const char* p, uint32_t& out) {
  uint32_t value = 0;
  const char* start = p;
  for (uint32_t d; (d = uint32_t(static_cast<unsigned char>(*p)) - uint32_t('0')) <= 9; ++p) value = value * 10 + d;
  if (p == start || p - start > 9) return nullptr;
  out = value;
  return p;
}

// A 1-based index among `count` elements, made 0-based; false for 0 or
// past the end (the general read reports those).
[[gnu::always_inline]] inline bool PlainResolve(uint32_t& index, uint32_t count) {
  if (index == 0 || index > count) return false;
  --index;
  return true;
}

// Whether the index at b has the `digits` digits of the one at a, where
// the 8 bytes at b lie before `end`: exporters that number positions,
// texture coordinates and normals alike write each corner's index two or
// three times, and a comparison costs less than reading the digits again.
// False for more than seven digits.
[[gnu::always_inline]] inline bool SameIndex(const char* a, const char* b, size_t digits, const char* end) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  if (digits > 7 || end - b < 8) return false;
  uint64_t x, y;
  std::memcpy(&x, a, 8);
  std::memcpy(&y, b, 8);
  return ((x ^ y) & ((uint64_t(1) << (8 * digits)) - 1)) == 0 && unsigned(b[digits] - '0') > 9;
#else
  (void)a, (void)b, (void)digits, (void)end;
  return false;
#endif
}

// Past the digits at p.
[[gnu::always_inline]] inline const char* SkipPlainDigits(const char* p) {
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
  float sx = 0.0f, sy = 0.0f, sz = 0.0f;
  for (;;) {
    uint32_t v, t = 0, n = 0;
    const char* const at = p;
    p = PlainIndex(p, v);
    if (p == nullptr) return nullptr;
    const uint32_t written = v;
    const size_t digits = size_t(p - at);
    if (!PlainResolve(v, counts.vertices)) return nullptr;
    if constexpr (kTexture) {
      if (*p != '/') return nullptr;
      if (SameIndex(at, p + 1, digits, end)) {
        t = written;
        p += 1 + digits;
      } else if ((p = PlainIndex(p + 1, t)) == nullptr) {
        return nullptr;
      }
      if (!PlainResolve(t, counts.textureCoords)) return nullptr;
    }
    if constexpr (kNormal) {
      if (*p != '/' || (!kTexture && p[1] != '/')) return nullptr;
      p += kTexture ? 1 : 2;
      if (SameIndex(at, p, digits, end)) {
        n = written;
        p += digits;
      } else if ((p = PlainIndex(p, n)) == nullptr) {
        return nullptr;
      }
      if (!PlainResolve(n, counts.normals)) return nullptr;
    }
    bool repeats = false;
    for (uint32_t i = 0; i < count && !repeats; ++i) repeats = face._vertexIndices[i] == v;
    if (!repeats) {
      if (count >= WavefrontOBJ::kOBJMaxFaceVertices) return nullptr;
      const OBJVector* position = vertices(v);
      points[count] = position;
      sx += position->x;
      sy += position->y;
      sz += position->z;
      face._vertexIndices[count] = v;
      face._textureIndices[count] = t;
      face._normalIndices[count] = n;
      ++count;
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
  SetNormalAndCenter(points, count, sx, sy, sz, face);
  return const_cast<char*>(p) + 1;
}

// The corner forms of a plain face line, as its first corner shows it.
enum class PlainForm : uint8_t { kV, kVT, kVN, kVTN, kUnknown };

// The form of the corner at p: v, v/t, v//n or v/t/n.
inline PlainForm PlainCornerForm(const char* p, const char* end) {
  const char* q = SkipPlainDigits(p);
  if (*q != '/') return PlainForm::kV;
  if (q[1] == '/') return PlainForm::kVN;
  const size_t digits = size_t(q - p);
  q = SameIndex(p, q + 1, digits, end) ? q + 1 + digits : SkipPlainDigits(q + 1);
  return *q == '/' ? PlainForm::kVTN : PlainForm::kVT;
}

inline char* ReadPlainCornersOf(PlainForm form, const char* line, const char* end, ElementCounts counts,
                                VertexLocator const& vertices, WavefrontOBJ::OBJFace& face) {
  const char* p = line + 2;
  switch (form) {
    case PlainForm::kV: return ReadPlainCorners<false, false>(line, p, end, counts, vertices, face);
    case PlainForm::kVT: return ReadPlainCorners<true, false>(line, p, end, counts, vertices, face);
    case PlainForm::kVN: return ReadPlainCorners<false, true>(line, p, end, counts, vertices, face);
    case PlainForm::kVTN: return ReadPlainCorners<true, true>(line, p, end, counts, vertices, face);
    default: return nullptr;
  }
}

// The face line at `line` (PlainFaceStart), filled into the constructed
// `face`. `end` is the end of the buffer, which holds whole lines ending in
// a line feed, except perhaps the last: a line feed must stand at `end` so
// that every scan stops there. Returns the start of the next line, or null
// when the line is not of the plain form or needs a message (the face is
// then to be constructed again).
// `last` is the form of the face line read before, which a file's lines
// nearly always share: the line is first read in it. A line of another
// form fails at its first corner, whose indices it then writes again when
// it is read in its own form, which `last` becomes (the corner count,
// flags, normal and centre are set only once a line is read).
inline char* ReadPlainFace(char* line, const char* end, ElementCounts counts, VertexLocator const& vertices,
                           WavefrontOBJ::OBJFace& face, PlainForm& last) {
  if (last != PlainForm::kUnknown) {
    if (char* next = ReadPlainCornersOf(last, line, end, counts, vertices, face)) return next;
  }
  const PlainForm form = PlainCornerForm(line + 2, end);
  // The same form again fails again.
  if (form == last) return nullptr;
  last = form;
  return ReadPlainCornersOf(form, line, end, counts, vertices, face);
}

inline char* ReadPlainFace(char* line, const char* end, ElementCounts counts, VertexLocator const& vertices,
                           WavefrontOBJ::OBJFace& face) {
  PlainForm form = PlainForm::kUnknown;
  return ReadPlainFace(line, end, counts, vertices, face, form);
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
// form. One character at a time: the reference for ReadPlainVector, which
// leaves it every line it does not take itself.
inline char* ReadPlainVectorByCharacters(char* line, const char* numbers, const char* end,
                                         WavefrontOBJ::OBJVector& out) {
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

// Where the number that starts at `start` stands in the 32 classified
// bytes (start 32 and past: no number), and whether it has the form
// ReadPlainVectorByShuffles takes: at most eight digits, the point among
// or after them, and then a byte of `ends`, which are among the 32 (so
// that a number running past them has none). Each test is a bit, none a
// branch.
[[gnu::always_inline]] inline bool PlaceShortDecimal(const char* numbers, qobj::text::NumberBytes const& bytes,
                                                     unsigned start, uint64_t ends, qobj::text::ShortDecimalPlace& place,
                                                     unsigned& end) {
  // Past the 32 bytes nothing is a digit, so every scan stops at 32.
  const uint64_t others = ~uint64_t(bytes.digits);
  const unsigned negative = numbers[start] == '-';
  const unsigned first = start + negative;
  const unsigned point = first + unsigned(std::countr_zero(others >> first));
  const unsigned dot = unsigned((uint64_t(bytes.dots) >> point) & 1);
  end = point + dot + unsigned(std::countr_zero(others >> (point + dot)));
  const unsigned integer = point - first, fraction = end - point - dot;
  place = qobj::text::PlaceOf(first, integer, fraction, negative);
  return (integer + fraction - 1 < 8) & (((ends >> end) & 1) != 0);
}

// ReadPlainVector for a line that ends within the 32 bytes from `numbers`
// (of 48 that may be read): the bytes are classified once, the numbers
// found among them at once and converted together. It takes the common
// lines, numbers of at most eight digits, one space before each and one
// space or the line's end after it (any white space after the third);
// null for any other line (out is then as it was). The layout of a line
// it takes is kept in `shapes` when there are those.
[[QOBJ_SHUFFLES_TARGET]] inline char* ReadPlainVectorByShuffles(const char* numbers, WavefrontOBJ::OBJVector& out,
                                                               qobj::text::NumberLineShapes* shapes = nullptr) {
  using qobj::text::ShortDecimalPlace;
  const qobj::text::NumberBytes bytes = qobj::text::ClassifyNumberBytes(numbers);
  if (bytes.lineFeeds == 0) return nullptr;
  const unsigned lineFeed = unsigned(std::countr_zero(bytes.lineFeeds));
  // A number starts after a space (numbers[0] is the space after the
  // keyword); a line feed there is the line's end.
  const uint32_t starts = ~bytes.spaces & (bytes.spaces << 1) & ((uint32_t(1) << lineFeed) - 1);
  const uint32_t second = starts & (starts - 1), third = second & (second - 1);
  if (starts == 0) return nullptr;
  // Before the next number a space; after the line's last the line feed,
  // or spaces before it; after the third any white space (what follows is
  // ignored).
  const uint64_t spaces = bytes.spaces, last = uint64_t(bytes.spaces | bytes.lineFeeds);
  ShortDecimalPlace places[3];
  unsigned end = 0;
  bool taken =
      PlaceShortDecimal(numbers, bytes, unsigned(std::countr_zero(starts)), second != 0 ? spaces : last, places[0], end);
  if (second != 0) {
    taken &= PlaceShortDecimal(numbers, bytes, unsigned(std::countr_zero(second)), third != 0 ? spaces : last, places[1], end);
  }
  if (third != 0) {
    taken &= PlaceShortDecimal(numbers, bytes, unsigned(std::countr_zero(third)), uint64_t(UINT32_MAX), places[2], end);
    taken &= qobj::text::IsCSpace(static_cast<unsigned char>(numbers[end]));
  }
  static_assert(sizeof(WavefrontOBJ::OBJVector) == 4 * sizeof(float));
  if (!taken) return nullptr;
  if (shapes != nullptr) shapes->learn(numbers, lineFeed, places);
  float xyzw[4];
  if (!qobj::text::ConvertShortDecimals(numbers, places, 1.0f, xyzw)) return nullptr;
  std::memcpy(static_cast<void*>(&out), xyzw, sizeof out);
  return const_cast<char*>(numbers) + lineFeed + 1;
}

// The vector line at `line` (which starts "v ", "vt " or "vn "; numbers
// from `numbers`) into `out`, as ReadPlainVectorByCharacters reads it.
// The layout of a line the shuffle path takes is kept in `shapes` when
// there are those.
inline char* ReadPlainVector(char* line, const char* numbers, const char* end, WavefrontOBJ::OBJVector& out,
                             qobj::text::NumberLineShapes* shapes = nullptr) {
  if (qobj::text::kShortDecimalsByShuffles && end - numbers >= 48) {
    if (char* next = ReadPlainVectorByShuffles(numbers, out, shapes)) return next;
  }
  return ReadPlainVectorByCharacters(line, numbers, end, out);
}

// What ReadPlainVectorLines does with a line it does not read itself:
// hands it to `general` and returns the next line's start, or null past
// the last.
template <class General, class SlotsOf>
char* HandPlainVectorLine(char* p, char* end, General& general, SlotsOf& slotsOf) {
  size_t length = 0;
  bool lineFeed = false;
  if (!qobj::text::CutLine(p, size_t(end - p), kMaxLine, length, lineFeed)) {
    general(p, size_t(end - p), slotsOf);
    return nullptr;
  }
  general(p, length, slotsOf);
  return p + length + lineFeed;
}

// How the vectors pass converts a line: as ReadPlainVector does, or first
// by the layout of a line read before (NumberLineShapes::convert, or its
// AVX-512 form convertByPermutes).
enum class VectorLinePath { kPlain, kShapes, kPermutes };

// One line from p (below end) as ReadPlainVectorLines reads it in `kPath`;
// the layout of a line the shuffle path takes is kept in `shapes`. Returns
// the next line's start, or null past the last.
template <VectorLinePath kPath, class SlotsOf, class General>
[[gnu::always_inline]] inline char* ReadVectorLine(char* p, char* end, SlotsOf& slotsOf, General& general,
                                                   qobj::text::NumberLineShapes& shapes) {
  const char* numbers = nullptr;
  const LineKind kind = PlainVectorKind(p, numbers);
  if (kind != LineKind::kSkipped) {
    auto* slots = slotsOf(kind);
    if constexpr (kPath != VectorLinePath::kPlain) {
      if (end - numbers >= 48) {
        float* const out = reinterpret_cast<float*>(slots->current());
        const unsigned length =
            kPath == VectorLinePath::kPermutes ? shapes.convertByPermutes(numbers, out) : shapes.convert(numbers, out);
        if (length != 0) {
          slots->next();
          return const_cast<char*>(numbers) + length;
        }
      }
    }
    if (char* next = ReadPlainVector(p, numbers, end, *slots->current(), &shapes)) {
      slots->next();
      return next;
    }
  }
  return HandPlainVectorLine(p, end, general, slotsOf);
}

// The lines of [begin, middle) and of [middle, end) (middle a line's start
// or end), each run into slots of its own, a line of each in turn: where a
// line starts waits for the line before it to be read, so two runs keep
// the CPU busier than one. (Three or four runs measured no faster.)
template <VectorLinePath kPath, class SlotsOf, class General>
[[gnu::always_inline]] inline void ReadVectorLines(char* begin, char* middle, char* end, SlotsOf& firstSlots,
                                                   SlotsOf& secondSlots, General& general) {
  qobj::text::NumberLineShapes shapes;
  char* first = begin;
  char* second = middle;
  while (first != nullptr && first < middle && second != nullptr && second < end) {
    first = ReadVectorLine<kPath>(first, middle, firstSlots, general, shapes);
    second = ReadVectorLine<kPath>(second, end, secondSlots, general, shapes);
  }
  while (first != nullptr && first < middle) first = ReadVectorLine<kPath>(first, middle, firstSlots, general, shapes);
  while (second != nullptr && second < end) second = ReadVectorLine<kPath>(second, end, secondSlots, general, shapes);
}

template <class SlotsOf, class General>
[[QOBJ_SHUFFLES_TARGET]] void ReadPlainVectorLinesByShapes(char* begin, char* middle, char* end, SlotsOf& firstSlots,
                                                          SlotsOf& secondSlots, General& general) {
  ReadVectorLines<VectorLinePath::kShapes>(begin, middle, end, firstSlots, secondSlots, general);
}

#if defined(QOBJ_SHUFFLES_SSSE3)
// Whether the CPU has the byte permutes and mask compares of AVX-512
// (VBMI, BW, VL) that convert a line of a known layout in fewer steps.
inline const bool kVectorLinesByPermutes = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512vl") &&
         __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("bmi2");
}();

template <class SlotsOf, class General>
[[QOBJ_PERMUTES_TARGET]] void ReadPlainVectorLinesByPermutes(
    char* begin, char* middle, char* end, SlotsOf& firstSlots, SlotsOf& secondSlots, General& general) {
  ReadVectorLines<VectorLinePath::kPermutes>(begin, middle, end, firstSlots, secondSlots, general);
}
#endif

// The lines of [begin, middle) and of [middle, end) (a line feed before
// middle, which starts a line or is end, and at end) as ForEachLine hands
// them out, for the vectors pass, in two runs: a plain vector line of the
// first run is read straight into the slot firstSlots(its kind) gives,
// whose current() it fills and next() takes, one of the second run into
// secondSlots'; the others go to general(line, length, the run's slots).
template <class SlotsOf, class General>
void ReadPlainVectorLines(char* begin, char* middle, char* end, SlotsOf& firstSlots, SlotsOf& secondSlots,
                          General&& general) {
#if defined(QOBJ_SHUFFLES_SSSE3)
  if (kVectorLinesByPermutes) {
    ReadPlainVectorLinesByPermutes(begin, middle, end, firstSlots, secondSlots, general);
    return;
  }
#endif
  if (qobj::text::kShortDecimalsByShuffles) {
    ReadPlainVectorLinesByShapes(begin, middle, end, firstSlots, secondSlots, general);
    return;
  }
  ReadVectorLines<VectorLinePath::kPlain>(begin, middle, end, firstSlots, secondSlots, general);
}

// The lines of [begin, end) (a line feed at end) in one run.
template <class SlotsOf, class General>
void ReadPlainVectorLines(char* begin, char* end, SlotsOf&& slotsOf, General&& general) {
  using Slots = std::remove_reference_t<SlotsOf>;
  ReadPlainVectorLines(begin, end, end, slotsOf, slotsOf, [&](char* line, size_t length, Slots&) { general(line, length); });
}

}  // namespace qobj::obj
