// ReadPlainVector against ReadPlainVectorByCharacters, the reference it
// leaves every line it does not take: the same next line (or null) and
// the same bits in every component, for lines as files have them and for
// lines made to sit at every edge of the forms it takes. The loop of the
// vectors pass, which converts lines by the layouts of lines it read
// before, against the same reference line by line. And the byte classes
// the numbers are found by, against the loop that is their reference.
#include <gtest/gtest.h>

#include <cstdint>
#include <charconv>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "obj/OBJPlainLines_internal.h"
#include "obj/OBJTokenizer_internal.h"
#include "text/NumberBytes_internal.h"

namespace {

using qobj::obj::LineKind;
using qobj::obj::PlainVectorKind;
using qobj::obj::ReadPlainVector;
using qobj::obj::ReadPlainVectorByCharacters;
using WavefrontOBJ::OBJVector;

bool SameBits(OBJVector const& a, OBJVector const& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The line (which ends in a line feed) read both ways, with `slack` bytes
// of `fill` after it in the buffer; returns whether the reference took it.
bool ReadsAlike(std::string const& line, size_t slack = 64, char fill = '\n') {
  std::string buffer = line + std::string(slack, fill);
  char* begin = buffer.data();
  const char* end = begin + line.size() + slack;
  const char* numbers = nullptr;
  if (PlainVectorKind(begin, numbers) == LineKind::kSkipped) {
    ADD_FAILURE() << "not a vector line: " << line;
    return false;
  }
  OBJVector expected{-7.0f, -7.0f, -7.0f, -7.0f}, got = expected;
  const char* expectedNext = ReadPlainVectorByCharacters(begin, numbers, end, expected);
  const char* gotNext = ReadPlainVector(begin, numbers, end, got);
  EXPECT_EQ(gotNext, expectedNext) << line;
  if (expectedNext != nullptr && gotNext != nullptr) {
    EXPECT_TRUE(SameBits(got, expected)) << line << " gives " << got.x << " " << got.y << " " << got.z;
  }
  return expectedNext != nullptr;
}

TEST(PlainVector, EdgesOfTheFormsTaken) {
  struct Case {
    const char* line;
    bool taken;  // by the reference (and so by both)
  };
  const Case kCases[] = {
      {"v -7.312715 6.948675 5.275492\n", true},
      {"vt 0.255069 0.495435\n", true},
      {"vn -0.101018 -0.303186 -0.577447\n", true},
      {"v 0.0100 0.0000 0.0000\n", true},
      {"v 1 2 3\n", true},
      {"v 1\n", true},
      {"v \n", true},
      {"v 1 2 \n", true},
      {"v 1  2   3    \n", true},
      // Eight digits, nine; leading zeros; 19 digits and 20.
      {"v 1234.5678 12345678 -0.0000001\n", true},
      {"v 12345.6789 123456789 -0.00000001\n", true},
      {"v 00000001 000.5000 -00.00\n", true},
      {"v 0000000000000000001 1 1\n", true},
      {"v 00000000000000000001 1 1\n", false},
      {"v 0.000000000000000001 1 1\n", true},
      {"v 1234567890123456789 1 1\n", false},  // past 2^53: the core declines
      // Zeros, signs, points.
      {"v -0 0 -0.0\n", true},
      {"v 0. 5. -5.\n", true},
      {"v .5 -.5 .0\n", true},
      {"v . 1 2\n", false},
      {"v - 1 2\n", false},
      {"v -. 1 2\n", false},
      {"v +1 2 3\n", false},
      {"v --1 2 3\n", false},
      {"v 1.2.3 4 5\n", false},
      // Exponents are the general read's.
      {"v 1e5 2 3\n", false},
      {"v 1 2 3e5\n", false},
      {"v 1 2E-3 3\n", false},
      // Junk after digits; what follows the third number is ignored.
      {"v 1x 2 3\n", false},
      {"v 1 2 3x\n", false},
      {"v 1 2 3 4\n", true},
      {"v 1 2 3 junk and more\n", true},
      {"v 1 2 3 1.0 0.5 0.25\n", true},
      // Tabs, carriage returns and the other white space.
      {"v 1\t2\t3\n", true},
      {"v \t1 2 3\n", true},
      {"v 1 2 3\t\n", true},
      {"v 1 2\t\n", true},
      {"v 1 2 3\r\n", true},
      {"vt 0.5 0.25\r\n", false},
      {"v 1\r 2 3\n", false},
      {"v 1 2 3\v\n", true},
      {"v 1 2 3\f 4\n", true},
      {"v 1\f2 3\n", false},
      // Lines past the 32 bytes the classes cover, and numbers at its edge.
      {"v -7.312715 -6.948675 -5.2754921\n", true},
      {"v  -7.312715 -6.948675 -5.275492\n", true},
      {"v                             1\n", true},
      {"v                              1\n", true},
      {"v                               1\n", true},
      {"v                                1\n", true},
      {"v 1                              \n", true},
      {"v 1.000000 2.000000 3.000000 4.000000 5.000000\n", true},
      // At and near midpoints between floats, which the core declines.
      {"v 16777217 1 1\n", false},  // a midpoint between floats
      {"v 0.16777217 1 1\n", true},
      {"v 3.4028235 1 1\n", true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(ReadsAlike(c.line), c.taken);
    // With nothing after the line (the last of a buffer) and with digits
    // right after its line feed.
    EXPECT_EQ(ReadsAlike(c.line, 0), c.taken);
    EXPECT_EQ(ReadsAlike(c.line, 64, '7'), c.taken);
  }
}

TEST(PlainVector, TheCommonLinesAreTakenByTheShuffle) {
  if (!qobj::text::kShortDecimalsByShuffles) GTEST_SKIP() << "this CPU has no byte shuffle";
  for (const char* line : {"v -7.312715 6.948675 5.275492\n", "vt 0.255069 0.495435\n",
                           "vn -0.101018 -0.303186 -0.577447\n", "v 0.0100 0.0000 0.0000\n"}) {
    std::string buffer = line + std::string(64, '\n');
    const char* numbers = nullptr;
    ASSERT_NE(PlainVectorKind(buffer.data(), numbers), LineKind::kSkipped);
    OBJVector v;
    EXPECT_EQ(qobj::obj::ReadPlainVectorByShuffles(numbers, v), buffer.data() + std::strlen(line)) << line;
  }
}

// A number as writers and hand edits make them: mostly the fixed forms of
// the benchmark files, now and then a form at or past an edge.
std::string RandomNumber(std::mt19937& random) {
  std::string number;
  const uint32_t form = random() % 16;
  if (random() % 2 == 0) number += '-';
  if (form == 0) number += random() % 2 == 0 ? "+" : "";
  const int integer = form < 10 ? 1 + int(random() % 3) : int(random() % 12);
  const int fraction = form < 10 ? 4 + int(random() % 3) : int(random() % 12);
  for (int i = 0; i < integer; ++i) number += char('0' + random() % 10);
  if (form < 12 || random() % 2 == 0) number += '.';
  for (int i = 0; i < fraction; ++i) number += char('0' + random() % 10);
  if (form == 13) number += random() % 2 == 0 ? "e5" : "E-2";
  if (form == 14) number += "x.-"[random() % 3];
  return number;
}

std::string RandomLine(std::mt19937& random, size_t& numbers) {
  static const char* const kKeywords[] = {"v", "vt", "vn"};
  static const char* const kBlanks[] = {" ", " ", " ", " ", " ", " ", "  ", "\t", " \t", "\r"};
  // The keyword's own space, sometimes more blanks after it.
  std::string line = std::string(kKeywords[random() % 3]) + " ";
  const int count = random() % 8 == 0 ? int(random() % 6) : 3;
  for (int i = 0; i < count; ++i) {
    if (i > 0 || random() % 4 == 0) line += kBlanks[random() % 10];
    line += RandomNumber(random);
    ++numbers;
  }
  if (random() % 10 == 0) line += kBlanks[random() % 10];
  if (random() % 20 == 0) line += "\r";
  return line + "\n";
}

TEST(PlainVector, RandomLinesReadAlike) {
  std::mt19937 random(3030);
  size_t numbers = 0, taken = 0, lines = 0;
  while (numbers < 300000) {
    const std::string line = RandomLine(random, numbers);
    ++lines;
    taken += ReadsAlike(line, lines % 7 == 0 ? lines % 48 : 64, lines % 3 == 0 ? '5' : '\n');
    if (HasFailure()) return;
  }
  EXPECT_GT(taken, lines / 3) << "many lines are of the plain form";
}

// What the read makes of each vector line of `text` (whole lines): the
// reference's vector, or the tokenizer's for a line it declines; and what
// ReadPlainVectorLines stores, slot by slot, with the lines it hands on.
struct LinesRead {
  std::vector<OBJVector> expected, got;
  std::vector<std::string> lines, handedOn;
};

// With twoRuns, the lines before the one nearest the middle and the rest
// are read as two runs, each into its own slots. With byShuffles, by the
// loop of CPUs with SSSE3 or NEON but not AVX-512, whichever this one has.
LinesRead ReadLines(std::string const& text, bool twoRuns = false, bool byShuffles = false) {
  LinesRead read;
  std::string buffer = text;
  const size_t middle = twoRuns ? std::min(buffer.size(), buffer.find('\n', buffer.size() / 2) + 1) : buffer.size();
  size_t vectorsBefore = 0;
  qobj::obj::Tokenizer tokenizer;
  tokenizer.reserveFor(qobj::text::kMaxLine);
  for (size_t at = 0; at < buffer.size();) {
    const size_t lineFeed = buffer.find('\n', at);
    std::string line = buffer.substr(at, lineFeed - at + 1);
    const bool first = at < middle;
    at = lineFeed + 1;
    const char* numbers = nullptr;
    if (PlainVectorKind(line.data(), numbers) == LineKind::kSkipped) continue;
    OBJVector v{};
    std::string copy = line + std::string(64, '\n');
    if (ReadPlainVectorByCharacters(copy.data(), copy.data() + (numbers - line.data()), copy.data() + line.size(), v) ==
        nullptr) {
      v = tokenizer.tokenize(copy.data(), line.size() - 1).vector;
    }
    read.expected.push_back(v);
    read.lines.push_back(line);
    vectorsBefore += first;
  }
  // Each run's slots, a spare one past them so that a run that takes too
  // many shows in the counts and not as a write out of bounds.
  const OBJVector unread{-7.0f, -7.0f, -7.0f, -7.0f};
  std::vector<OBJVector> slots(read.expected.size() + 2, unread);
  struct Slots {
    OBJVector* at;
    OBJVector* limit;
    OBJVector* spare;
    size_t taken = 0;
    OBJVector* current() { return at < limit ? at : spare; }
    OBJVector* next() {
      ++taken;
      return at < limit ? at++ : spare;
    }
    Slots* operator()(LineKind) { return this; }
  };
  Slots first{slots.data(), slots.data() + vectorsBefore, slots.data() + read.expected.size()};
  Slots second{slots.data() + vectorsBefore, slots.data() + read.expected.size(), slots.data() + read.expected.size() + 1};
  char* const begin = buffer.data();
  auto general = [&](char* s, size_t length, Slots& run) {
    read.handedOn.emplace_back(s, length);
    const char* numbers = nullptr;
    if (PlainVectorKind(s, numbers) != LineKind::kSkipped) *run.next() = tokenizer.tokenize(s, length).vector;
  };
  if (byShuffles) {
    qobj::obj::ReadPlainVectorLinesByShapes(begin, begin + middle, begin + buffer.size(), first, second, general);
  } else {
    qobj::obj::ReadPlainVectorLines(begin, begin + middle, begin + buffer.size(), first, second, general);
  }
  EXPECT_EQ(first.taken, vectorsBefore);
  EXPECT_EQ(second.taken, read.expected.size() - vectorsBefore);
  read.got.assign(slots.begin(), slots.begin() + read.expected.size());
  return read;
}

void ExpectLinesReadAlike(std::string const& text, bool twoRuns = false) {
  for (const bool byShuffles : {false, true}) {
    if (byShuffles && !qobj::text::kShortDecimalsByShuffles) continue;
    SCOPED_TRACE(byShuffles ? "by shuffles" : "");
    const LinesRead read = ReadLines(text, twoRuns, byShuffles);
    ASSERT_EQ(read.got.size(), read.expected.size());
    for (size_t i = 0; i < read.got.size(); ++i) {
      ASSERT_TRUE(SameBits(read.got[i], read.expected[i]))
          << read.lines[i] << " gives " << read.got[i].x << " " << read.got[i].y << " " << read.got[i].z << " "
          << read.got[i].w << " for " << read.expected[i].x << " " << read.expected[i].y << " " << read.expected[i].z;
    }
  }
}

TEST(PlainVectorLines, LinesOfLayoutsReadBeforeReadAsTheReference) {
  // Each line after one of the same layout, which it is then converted
  // by, or after one whose layout has the same digits but another byte
  // elsewhere, which it is not.
  const char* const kPairs[][2] = {
      {"v -7.312715 6.948675 5.275492\n", "v -1.000001 9.999999 0.000000\n"},
      {"vt 0.255069 0.495435\n", "vt 9.999999 0.000001\n"},
      {"v 1 2 3\n", "v 7 8 9\n"},
      {"v 1\n", "v 0\n"},
      {"v \n", "v \n"},
      {"v 1 2 \n", "v 3 4 \n"},
      {"v 1  2   3    \n", "v 4  5   6    \n"},
      {"v 1 2 3 4\n", "v 5 6 7 8\n"},
      {"v 1 2 3 4.5 -6\n", "v 7 8 9 0.1 -2\n"},
      {"v -0 0 -0.0\n", "v -0 0 -0.0\n"},
      {"v 0. 5. -5.\n", "v 1. 2. -3.\n"},
      {"v .5 -.5 .0\n", "v .1 -.9 .7\n"},
      {"v 1234567 -123456.7 0.000001\n", "v 9999999 -999999.9 0.999999\n"},
      {"v 1234.5678 12345678 -0.0000001\n", "v 8765.4321 87654321 -0.0000009\n"},
      {"v 1.5 2 3\n", "v 1-5 2 3\n"},
      {"v 1.5 2 3\n", "v 1x5 2 3\n"},
      {"v 1 2 3\n", "v 1\t2 3\n"},
      {"v 1 -2 3\n", "v 1 --2 3\n"},
      {"v 1 2 3 junk\n", "v 1 2 3 junk\n"},
      {"v 1\t2\t3\n", "v 4\t5\t6\n"},
      {"v 1 2 3\r\n", "v 4 5 6\r\n"},
      {"v  -7.312715 -6.948675 -5.275492\n", "v  -1.312715 -2.948675 -3.275492\n"},
      {"v 1.000000 2.000000 3.000000 4.000000\n", "v 5.000000 6.000000 7.000000 8.000000\n"},
      // Near midpoints between floats, which the exact core declines;
      // divided as floats they are correctly rounded.
      {"v 0.1677722 1 1\n", "v 1677722.5 1 1\n"},
      {"v 3.402823 1 1\n", "v 0.0000001 1 1\n"},
  };
  for (auto const& pair : kPairs) {
    SCOPED_TRACE(std::string(pair[0]) + std::string(pair[1]));
    // The lines' layouts are kept only where 48 bytes follow their
    // numbers, as they do but near the end of a chunk.
    const std::string after = "# " + std::string(64, '-') + "\n";
    ExpectLinesReadAlike(std::string(pair[0]) + pair[1] + pair[0] + pair[1] + after);
    ExpectLinesReadAlike(std::string(pair[0]) + pair[1] + after + pair[0] + pair[1] + after, true);
    ExpectLinesReadAlike(std::string("# a comment\n") + pair[0] + "f 1 2 3\n" + pair[1] + pair[1] + after);
    // At the end of the buffer.
    ExpectLinesReadAlike(std::string(pair[0]) + pair[1]);
    if (HasFailure()) return;
  }
}

// Every number of up to seven digits, with the point anywhere among them,
// is divided as a float into what from_chars (correctly rounded, as the
// general read is) gives: lines of three, layouts repeating, digits drawn
// at random and at the ends of their range.
TEST(PlainVectorLines, ShortNumbersOfAKnownLayoutAreCorrectlyRounded) {
  std::mt19937 random(4711);
  std::string text;
  std::vector<float> expected;
  for (int line = 0; line < 60000; ++line) {
    text += line % 3 == 1 ? "vn" : "v";
    for (int n = 0; n < 3; ++n) {
      const int count = 1 + (line / 7 + n) % 7;
      const int point = (line / 49 + n) % (count + 1);
      std::string number = (line / 343 + n) % 2 == 0 ? "-" : "";
      for (int d = 0; d < count; ++d) {
        if (d == point && point != 0) number += '.';
        const uint32_t r = random();
        number += char('0' + (line % 5 == 0 ? (r % 2) * 9 : r % 10));
      }
      if (point == 0 && line % 2 == 0) number = number.substr(0, number[0] == '-') + "." + number.substr(number[0] == '-');
      float value = 0.0f;
      std::from_chars(number.data(), number.data() + number.size(), value);
      expected.push_back(value);
      text += " " + number;
    }
    text += "\n";
  }
  for (const bool byShuffles : {false, true}) {
    if (byShuffles && !qobj::text::kShortDecimalsByShuffles) continue;
    const LinesRead read = ReadLines(text, true, byShuffles);
    ASSERT_EQ(read.got.size(), expected.size() / 3);
    for (size_t i = 0; i < read.got.size(); ++i) {
      const OBJVector want{expected[3 * i], expected[3 * i + 1], expected[3 * i + 2], 1.0f};
      ASSERT_TRUE(SameBits(read.got[i], want)) << read.lines[i] << (byShuffles ? " by shuffles" : "");
    }
  }
}

TEST(PlainVectorLines, RandomLinesReadAsTheReference) {
  std::mt19937 random(5050);
  size_t numbers = 0;
  std::string text;
  // Runs of lines of few layouts, as files have them, and random lines.
  while (numbers < 200000) {
    if (random() % 4 == 0) {
      text += RandomLine(random, numbers);
    } else {
      char line[96];
      std::uniform_real_distribution<double> value(-10.0, 10.0);
      std::snprintf(line, sizeof line, "v %.6f %.6f %.6f\n", value(random), value(random), value(random));
      text += line;
      numbers += 3;
    }
  }
  ExpectLinesReadAlike(text);
  // As two runs, read side by side.
  ExpectLinesReadAlike(text, true);
}

TEST(NumberBytes, ClassesMatchTheLoop) {
  std::mt19937 random(77);
  const char kAlphabet[] = "0123456789.- \n\t\r+eE/x\x80\xff";
  char text[32];
  for (int i = 0; i < 20000; ++i) {
    for (char& c : text)
      c = i % 2 == 0 ? char(random()) : kAlphabet[random() % (sizeof kAlphabet - 1)];
    const qobj::text::NumberBytes fast = qobj::text::ClassifyNumberBytes(text);
    const qobj::text::NumberBytes loop = qobj::text::ClassifyNumberBytesByLoop(text);
    ASSERT_EQ(fast.digits, loop.digits);
    ASSERT_EQ(fast.dots, loop.dots);
    ASSERT_EQ(fast.spaces, loop.spaces);
    ASSERT_EQ(fast.lineFeeds, loop.lineFeeds);
  }
}

}  // namespace
