// The count pass's loop over a chunk's lines: the plain vector and face
// lines, nearly all of a large file, counted by their first bytes, every
// other line handed on as the line-by-line read cuts it.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "text/LineWindow_internal.h"

namespace qobj::obj {

// The plain lines counted: vector lines of each kind, face lines and their
// bytes with their line feeds.
struct PlainLineCounts {
  uint32_t vertices = 0;
  uint32_t textureCoords = 0;
  uint32_t normals = 0;
  uint32_t faces = 0;
  size_t faceBytes = 0;
};

namespace detail {

constexpr uint32_t Bytes(char a, char b, char c = 0) {
  return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16;
}

}  // namespace detail

// Counts the line of `length` characters at s (its line feed at s[length];
// 3 at least, as ForEachCountedLine hands them to its quick test) when it
// starts "v ", "vt " or "vn ", or "f " and a digit, the lines the plain
// readers try; false for any other. Its first four bytes in one load.
[[gnu::always_inline]] inline bool CountPlainLine(const char* s, size_t length, PlainLineCounts& counts) {
  if constexpr (std::endian::native == std::endian::little) {
    uint32_t word;
    std::memcpy(&word, s, sizeof word);
    const uint32_t two = word & 0xffff, three = word & 0xffffff;
    if (two == detail::Bytes('v', ' ')) return ++counts.vertices, true;
    if (three == detail::Bytes('v', 't', ' ')) return ++counts.textureCoords, true;
    if (three == detail::Bytes('v', 'n', ' ')) return ++counts.normals, true;
    if (two != detail::Bytes('f', ' ') || uint8_t((word >> 16) - '0') > 9) return false;
  } else {
    if (s[0] == 'v' && s[2] == ' ' && (s[1] == 't' || s[1] == 'n')) {
      ++(s[1] == 't' ? counts.textureCoords : counts.normals);
      return true;
    }
    if (s[0] == 'v' && s[1] == ' ') return ++counts.vertices, true;
    if (s[0] != 'f' || s[1] != ' ' || unsigned(s[2] - '0') > 9) return false;
  }
  ++counts.faces;
  counts.faceBytes += length + 1;
  return true;
}

// The lines of [from, to) as ForEachCountedLine hands them out: the plain
// ones counted into `counts`, every other one to other(s, length, counts)
// with the counts of the lines before it; other returns false to stop.
// The counts are kept in registers along the loop.
template <class Other>
bool CountPlainLines(char* from, char* to, PlainLineCounts& counts, Other&& other) {
  PlainLineCounts local = counts;
  const bool ok = qobj::text::ForEachCountedLine(
      from, to, [&](const char* s, size_t length) { return CountPlainLine(s, length, local); },
      [&](char* s, size_t length) {
        PlainLineCounts before = local;
        const bool goOn = other(s, length, before);
        local = before;
        return goOn;
      });
  counts = local;
  return ok;
}

}  // namespace qobj::obj
