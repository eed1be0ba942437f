#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "obj/OBJLineCount_internal.h"
#include "obj/OBJPlainLines_internal.h"
#include "obj/OBJTokenizer_internal.h"

namespace {

using qobj::obj::LineKind;
using qobj::obj::PlainLineCounts;
using qobj::text::kMaxLine;

// What a count pass keeps of a piece: the counts, and each line it leaves
// to the general test that is no vector or face line, with the faces
// before it.
struct Count {
  uint32_t vertices = 0, textureCoords = 0, normals = 0, faces = 0;
  size_t faceBytes = 0;
  std::vector<std::pair<std::string, uint32_t>> others;
  bool operator==(Count const&) const = default;
};

std::ostream& operator<<(std::ostream& out, Count const& c) {
  out << c.vertices << " v, " << c.textureCoords << " vt, " << c.normals << " vn, " << c.faces << " f of "
      << c.faceBytes << " bytes; others:";
  for (auto const& [line, faces] : c.others) out << " [" << line << "] after " << faces;
  return out;
}

// The general test the count pass gives the lines the quick one leaves.
void General(char* s, size_t length, PlainLineCounts& c, Count& count) {
  switch (qobj::obj::ClassifyLine(s, length)) {
    case LineKind::kVertex: ++c.vertices; break;
    case LineKind::kTextureCoord: ++c.textureCoords; break;
    case LineKind::kNormal: ++c.normals; break;
    case LineKind::kFace:
      c.faces += qobj::obj::FaceLineHasCorners(s, length);
      c.faceBytes += length + 1;
      break;
    case LineKind::kSkipped: break;
    default: count.others.emplace_back(std::string(s, length), c.faces);
  }
}

Count Finish(PlainLineCounts const& c, Count count) {
  count.vertices = c.vertices;
  count.textureCoords = c.textureCoords;
  count.normals = c.normals;
  count.faces = c.faces;
  count.faceBytes = c.faceBytes;
  return count;
}

// The reference: each line of at most kMaxLine characters that a line
// feed ends tried by its first characters one at a time, as the plain
// readers try it; the others, cut as the line reader cuts them, to the
// general test.
Count Reference(char* from, char* to) {
  PlainLineCounts c;
  Count count;
  char* line = from;
  while (line < to) {
    auto* lf = static_cast<char*>(std::memchr(line, '\n', size_t(to - line)));
    char* stop = lf != nullptr ? lf + 1 : to;
    const size_t length = size_t((lf != nullptr ? lf : to) - line);
    const char* numbers;
    bool plain = lf != nullptr && length <= kMaxLine;
    if (plain) {
      switch (qobj::obj::PlainVectorKind(line, numbers)) {
        case LineKind::kVertex: ++c.vertices; break;
        case LineKind::kTextureCoord: ++c.textureCoords; break;
        case LineKind::kNormal: ++c.normals; break;
        default:
          if (!qobj::obj::PlainFaceStart(line)) {
            plain = false;
            break;
          }
          ++c.faces;
          c.faceBytes += length + 1;
      }
    }
    if (!plain) {
      qobj::text::ForEachLine(line, stop, [&](char* s, size_t n) {
        General(s, n, c, count);
        return true;
      });
    }
    line = stop;
  }
  return Finish(c, count);
}

Count Counted(char* from, char* to) {
  PlainLineCounts c;
  Count count;
  qobj::obj::CountPlainLines(from, to, c, [&](char* s, size_t length, PlainLineCounts& now) {
    General(s, length, now, count);
    return true;
  });
  return Finish(c, count);
}

// The text at `offset` bytes past a 64-byte boundary, ending where the
// line feed a window keeps past its bytes would be; counted both ways on
// copies of their own (the general test lower-cases first words).
void ExpectSameCount(std::string const& text, size_t offset, std::string const& name) {
  const size_t room = (offset + text.size() + 1 + 63) / 64 * 64;
  char* a = static_cast<char*>(std::aligned_alloc(64, room));
  char* b = static_cast<char*>(std::aligned_alloc(64, room));
  std::memset(a, 'x', room);
  std::memcpy(a + offset, text.data(), text.size());
  a[offset + text.size()] = '\n';
  std::memcpy(b, a, room);
  EXPECT_EQ(Counted(a + offset, a + offset + text.size()), Reference(b + offset, b + offset + text.size()))
      << name << " at offset " << offset;
  std::free(a);
  std::free(b);
}

TEST(CountPlainLines, CountsAsTheLinesAreTriedOneCharacterAtATime) {
  const std::string longLine = "v " + std::string(kMaxLine, '1');
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"vectors", "v 1 2 3\nvt 0.5 0.5\nvn 0 0 1\n"},
      {"faces", "f 1 2 3\nf 1/1/1 2/2/2 3/3/3 4/4/4\nf -1 -2 -3\nf 1\n"},
      {"short lines", "\nv\nv \nvt\nvn\nf\nf \nf1\n#\ng\ns\n \n\n"},
      {"three characters", "v 1\nvt \nvn \nf 1\nf x\nvx \nvtx\nfff\n"},
      {"near misses", "V 1 2 3\nvT 1 2\nVN 0 0 1\nF 1 2 3\nvx 1\nv\t1 2 3\nf\t1 2 3\nfo 1\nvp 1 2\n"},
      {"state lines", "g a\nusemtl m\nf 1 2 3\ns 1\nmtllib x.mtl\no obj\nf 2 3 4\nbogus\n# note\nf 3 4 5\n"},
      {"carriage returns", "v 1 2 3\r\nf 1 2 3\r\ng x\r\n"},
      {"long lines", longLine + "\nf 1 2 3\n" + std::string(kMaxLine - 1, 'g') + "\n" + std::string(kMaxLine, 'g') +
                         "\n" + std::string(2 * kMaxLine + 3, 's') + "\nv 1 2 3\n"},
      {"no last line feed", "v 1 2 3\nf 1 2 3"},
      {"a last short line", "f 1 2 3\nv"},
      {"a last state line", "v 1 2 3\ng group"},
  };
  for (auto const& [name, text] : cases) {
    for (size_t offset = 0; offset < 64; ++offset) ExpectSameCount(text, offset, name);
  }
}

// Lines of every length across the blocks' bounds: each line's start and
// end meet every byte of a block.
TEST(CountPlainLines, CountsLinesOfEveryLengthAcrossBlocks) {
  std::string text;
  for (size_t length = 0; length < 140; ++length) {
    const char* starts[] = {"v ", "vt ", "vn ", "f 1", "g ", "x"};
    std::string line = starts[length % 6];
    line.resize(std::max(line.size(), length), '2');
    text += line + "\n";
  }
  for (size_t offset = 0; offset < 64; offset += 7) ExpectSameCount(text, offset, "every length");
}

}  // namespace
