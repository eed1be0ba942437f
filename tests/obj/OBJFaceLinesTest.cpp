// ReadFaceLine, which reads a face line in the layout of the line before
// where it fits, against ReadPlainFace, the reference it leaves every
// other line: lines read in turn from one buffer, the layout carried
// from each to the next, each giving the same next line (or null) and
// the same face record, bit for bit, as the reference reading it alone,
// with the normal and centre OBJFace works out.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "obj/OBJFaceLines_internal.h"
#include "obj/OBJVectorArray.h"

namespace {

using qobj::obj::ElementCounts;
using qobj::obj::FaceLayout;
using WavefrontOBJ::OBJFace;
using WavefrontOBJ::OBJVector;

constexpr uint32_t kPositions = 300;

struct Positions {
  std::unique_ptr<WavefrontOBJ::OBJVectorArray> array = std::make_unique<WavefrontOBJ::OBJVectorArray>(64);
  Positions() {
    std::mt19937 random(11);
    std::uniform_real_distribution<float> coordinate(-5.0f, 5.0f);
    for (uint32_t i = 0; i < kPositions; ++i) {
      // A few exact zeros of both signs, for the sums' signs.
      const float z = i % 7 == 0 ? -0.0f : i % 5 == 0 ? 0.0f : coordinate(random);
      array->push_back(OBJVector{coordinate(random), coordinate(random), z, 1.0f});
    }
  }
};

const Positions& TestPositions() {
  static const Positions positions;
  return positions;
}

// Texture coordinates and normals are never looked up: any count will do.
constexpr ElementCounts kCounts{kPositions, 1000000000, 1000000000};

std::string FaceBytes(OBJFace const& face) {
  std::string bytes;
  const auto add = [&](const void* p, size_t n) { bytes.append(static_cast<const char*>(p), n); };
  add(&face._vertexCount, sizeof face._vertexCount);
  const size_t n = std::min<size_t>(face._vertexCount, WavefrontOBJ::kOBJMaxFaceVertices) * sizeof(uint32_t);
  add(face._vertexIndices, n);
  add(face._textureIndices, n);
  add(face._normalIndices, n);
  add(&face._hasTexture, 1);
  add(&face._hasNormal, 1);
  add(&face._normal, sizeof face._normal);
  add(&face._center, sizeof face._center);
  return bytes;
}

// The lines (each ending in a line feed) read in turn from one buffer
// with `slack` line feeds after them, each against the reference; returns
// how many of them the reference took.
size_t ReadsAlike(std::vector<std::string> const& lines, ElementCounts counts = kCounts, size_t slack = 16) {
  std::string text;
  for (std::string const& line : lines) text += line;
  std::string buffer = text + std::string(slack, '\n');
  char* const begin = buffer.data();
  const char* const end = begin + text.size() + slack;
  const qobj::obj::VertexLocator vertices(*TestPositions().array);
  FaceLayout layout;
  size_t taken = 0;
  char* line = begin;
  for (std::string const& expectedLine : lines) {
    OBJFace expected, got;
    const char* expectedNext = qobj::obj::ReadPlainFace(line, end, counts, vertices, expected);
    const char* gotNext = qobj::obj::ReadFaceLine(line, end, counts, vertices, got, layout);
    EXPECT_EQ(gotNext, expectedNext) << expectedLine;
    if (expectedNext != nullptr && gotNext != nullptr) {
      EXPECT_EQ(FaceBytes(got), FaceBytes(expected)) << expectedLine;
      // And the normal and centre OBJFace itself works out.
      const OBJVector normal = got.getNormal(*TestPositions().array), center = got.getCenter(*TestPositions().array);
      EXPECT_EQ(std::memcmp(&got._normal, &normal, sizeof normal), 0) << expectedLine;
      EXPECT_EQ(std::memcmp(&got._center, &center, sizeof center), 0) << expectedLine;
    }
    taken += expectedNext != nullptr;
    line += expectedLine.size();
  }
  return taken;
}

std::string Corners(std::vector<std::string> const& corners) {
  std::string line = "f";
  for (std::string const& corner : corners) line += " " + corner;
  return line + "\n";
}

TEST(FaceLines, LinesOfOneLayoutAndTheLinesThatBreakIt) {
  struct Case {
    std::vector<std::string> lines;
    size_t taken;  // by the reference (and so by both)
  };
  const std::string triangle = "f 1/2/3 4/5/6 7/8/9\n", quad = "f 11/1/1 12/2/1 13/3/1 14/4/1\n";
  const Case kCases[] = {
      {{triangle, triangle, "f 2/3/4 5/6/7 8/9/1\n", triangle}, 4},
      {{quad, quad, "f 21/1/1 22/2/1 23/3/1 24/4/1\n"}, 3},
      // Every form, each line twice so that the second is read in the layout.
      {{"f 1 2 3\n", "f 4 5 6\n", "f 1 2 3 4\n", "f 5 6 7 8\n"}, 4},
      {{"f 1/1 2/2 3/3\n", "f 4/7 5/8 6/9\n", "f 1/1 2/2 3/3 4/4\n", "f 5/5 6/6 7/7 8/8\n"}, 4},
      {{"f 1//1 2//2 3//3\n", "f 4//7 5//8 6//9\n", "f 1//1 2//2 3//3 4//4\n", "f 5//5 6//6 7//7 8//8\n"}, 4},
      {{"f 1/1/1 2/2/2 3/3/3 4/4/4\n", "f 5/9/5 6/9/6 7/9/7 8/9/8\n"}, 2},
      // The same places, another form or other separators.
      {{"f 1/2/3 4/5/6 7/8/9\n", "f 1/2 3 4/5/6 7/8/9\n"}, 1},
      {{"f 1/2/3 4/5/6 7/8/9\n", "f 1/2/3 4/5/6 7/8/9 \n", "f 1/2/3 4/5/6 7/8/9\r\n", "f 1/2/3\t4/5/6 7/8/9\n"}, 4},
      {{"f 11/2/3 4/5/6 7/8/9\n", "f 1/2/3  4/5/6 7/8/9\n", "f 11/2/3 4/5/6 7/8/9\n"}, 3},
      {{"f 1//3 4//6 7//9\n", "f 1/23 4//6 7//9\n", "f 1//3 4/56 7//9\n"}, 1},
      {{"f 1/1/1 2/2/2 3/3/3\n", "f 1/1/1 2/2/2 3/3/3/\n", "f 1/1/1 2/2/2 3/3/34\n", "f 1/1/1 2/2/2 3/3/3 4\n"}, 2},
      {{"f 1/1/1 2/2/2 3/3/3\n", "f 1/1/1 2/x/2 3/3/3\n", "f 1/1/1 2/2/2 3/3/:\n", "f 1/1/1 2/2/2 3/3/\xb3\n"}, 1},
      {{"f 1/1/1 2/2/2 3/3/3\n", "f 1/1/1 2/2/2 3/3/3a\n", "f 1/1/1 2/2/2 3/3/3#\n"}, 1},
      // 0 and past the count of positions, texture coordinates, normals.
      {{"f 1/1/1 2/2/2 3/3/3\n", "f 0/1/1 2/2/2 3/3/3\n", "f 1/0/1 2/2/2 3/3/3\n", "f 1/1/1 2/2/2 3/3/0\n"}, 1},
      {{"f 299/1/1 300/2/2 298/3/3\n", "f 299/1/1 301/2/2 298/3/3\n", "f 300/1/1 299/2/2 298/3/3\n"}, 2},
      // Repeated vertices: dropped by the reference, in any corner.
      {{"f 1/1/1 2/2/2 3/3/3\n", "f 1/1/1 2/2/2 1/3/3\n", "f 1/1/1 1/2/2 3/3/3\n", "f 2/1/1 1/2/2 1/3/3\n"}, 4},
      {{"f 1 2 3 4\n", "f 1 2 3 1\n", "f 5 2 5 2\n", "f 5 6 7 8\n", "f 5 6 6 8\n"}, 5},
      // The same bytes of v and t or n at another place or length.
      {{"f 12/12/12 34/34/34 56/56/56\n", "f 12/13/12 34/34/35 56/65/56\n", "f 12/120/1 34/3/34 56/5/5\n"}, 3},
      {{"f 1/12/1 3/34/3 5/56/5\n", "f 12/1/1 34/3/3 56/5/5\n"}, 2},
  };
  for (Case const& c : kCases) EXPECT_EQ(ReadsAlike(c.lines), c.taken) << c.lines[0] << " ... " << c.lines.back();
}

TEST(FaceLines, OneTextureCoordinateOrNormalAtEveryCorner) {
  // Kept among the bytes a layout checks: a line with another is read as
  // the reference reads it, as is one past the count.
  EXPECT_EQ(ReadsAlike({"f 1/5/1 2/5/1 3/5/1\n", "f 4/5/1 5/5/1 6/5/1\n", "f 4/6/1 5/6/1 6/6/1\n", "f 4/6/2 5/6/2 6/6/2\n",
                        "f 4/6/2 5/6/2 6/6/3\n", "f 4/6/2 5/6/2 6/6/2\n", "f 7/6/2 8/6/2 9/6/2 10/6/2\n",
                        "f 7/6/2 8/6/2 9/6/2 10/6/2\n", "f 7/16/2 8/16/2 9/16/2 10/16/2\n"}),
            9u);
  EXPECT_EQ(ReadsAlike({"f 1//7 2//7 3//7\n", "f 1//7 2//7 3//7\n", "f 1//8 2//8 3//8\n", "f 1//8 2//8 3//8\n"}), 4u);
  const ElementCounts few{kPositions, 5, 5};
  EXPECT_EQ(ReadsAlike({"f 1/5/5 2/5/5 3/5/5\n", "f 4/5/5 5/5/5 6/5/5\n", "f 4/6/5 5/6/5 6/6/5\n", "f 4/5/6 5/5/6 6/5/6\n",
                        "f 4/5/5 5/5/5 6/5/5\n", "f 4/0/5 5/0/5 6/0/5\n"},
                       few),
            3u);
}

TEST(FaceLines, IndicesOfEveryDigitCount) {
  // Leading zeros give a position of any length; texture coordinates and
  // normals take their values, up to nine digits.
  for (int digits = 1; digits <= 10; ++digits) {
    for (int other = 1; other <= 10; ++other) {
      const std::string v = std::string(size_t(digits - 1), '0') + "1";
      const std::string w = std::string(size_t(digits - 1), '0') + "2";
      const std::string x = std::string(size_t(digits - 1), '0') + "3";
      const std::string t = "9" + std::string(size_t(other - 1), '8');
      // Each line twice, the second read in the layout of the first.
      std::vector<std::string> lines;
      for (std::string const& line : {Corners({v + "/" + t + "/" + v, w + "/" + w + "/" + t, x + "/" + t + "/" + t}),
                                      Corners({v + "/" + v + "/" + v, w + "/" + w + "/" + w, x + "/" + x + "/" + x, "4/4/4"}),
                                      Corners({v + "//" + t, w + "//" + t, x + "//" + t})}) {
        lines.push_back(line);
        lines.push_back(line);
      }
      ReadsAlike(lines);
    }
  }
}

TEST(FaceLines, EveryCountOfCorners) {
  for (uint32_t corners = 1; corners <= 90; ++corners) {
    std::vector<std::string> forms[2];
    for (uint32_t i = 0; i < corners; ++i) {
      const std::string v = std::to_string(1 + i % kPositions);
      forms[0].push_back(v + "/" + v + "/" + v);
      forms[1].push_back(v);
    }
    EXPECT_EQ(ReadsAlike({Corners(forms[0]), Corners(forms[0]), Corners(forms[1]), Corners(forms[1])}),
              corners <= WavefrontOBJ::kOBJMaxFaceVertices ? 4u : 0u)
        << corners;
  }
}

TEST(FaceLines, LinesAtTheBuffersEnd) {
  // However few bytes follow the last line, it is read as the reference
  // reads it, in its layout or not.
  const std::vector<std::string> kLines[] = {
      {"f 1/2/3 4/5/6 7/8/9\n", "f 1/2/3 4/5/6 7/8/9\n"},
      {"f 123/1/1 124/2/1 125/3/1 126/4/1\n", "f 223/1/1 224/2/1 225/3/1 226/4/1\n"},
      {"f 1 2 3\n", "f 4 5 6\n"},
      {"f 1 2 3\n", "f 4 5 6"},
  };
  for (std::vector<std::string> const& lines : kLines) {
    for (size_t slack = 0; slack <= 12; ++slack) ReadsAlike(lines, kCounts, slack);
  }
}

TEST(FaceLines, RandomLinesOfAFewLayouts) {
  std::mt19937 random(2027);
  const char* const kForms[] = {"%u/%u/%u", "%u/%u", "%u//%u", "%u"};
  for (int round = 0; round < 200; ++round) {
    std::vector<std::string> lines;
    const char* form = kForms[random() % 4];
    const uint32_t corners = 3 + random() % 3;
    // A few index ranges, so that layouts repeat and change.
    const uint32_t top = random() % 2 ? 9 : random() % 2 ? 99 : kPositions + 2;
    for (int k = 0; k < 20; ++k) {
      std::vector<std::string> cs;
      for (uint32_t c = 0; c < corners; ++c) {
        char corner[64];
        const unsigned v = unsigned(random() % (top + 1)), t = random() % 3 ? v : unsigned(random() % 100);
        std::snprintf(corner, sizeof corner, form, v, t, t);
        cs.push_back(corner);
      }
      lines.push_back(Corners(cs));
      if (random() % 4 == 0) form = kForms[random() % 4];
    }
    ReadsAlike(lines);
  }
}

TEST(FaceLines, LayoutsThatChangeFromLineToLineThenSettle) {
  // Where no layout lasts, one is looked for only now and then; a run of
  // one layout afterwards is read in it again.
  std::mt19937 random(7);
  std::vector<std::string> lines;
  for (int k = 0; k < 300; ++k) {
    std::vector<std::string> cs;
    for (int c = 0; c < 3; ++c) {
      const std::string v = std::to_string(1 + random() % (random() % 2 ? 9 : kPositions));
      cs.push_back(v + "/" + v + "/" + v);
    }
    lines.push_back(Corners(cs));
  }
  for (int k = 0; k < 300; ++k) {
    const std::string a = std::to_string(100 + k % 150), b = std::to_string(101 + k % 150), c = std::to_string(102 + k % 150);
    lines.push_back(Corners({a + "/" + a + "/" + a, b + "/" + b + "/" + b, c + "/" + c + "/" + c}));
  }
  ReadsAlike(lines);
}

}  // namespace
