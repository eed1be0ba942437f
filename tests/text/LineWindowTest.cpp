#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "TempDir.h"
#include "text/LineReader_internal.h"
#include "text/LineWindow_internal.h"

namespace {

using namespace qobj::test;
using qobj::text::kMaxLine;

std::vector<std::string> ByLineReader(const std::string& path) {
  std::vector<std::string> lines;
  qobj::text::LineReader reader(kMaxLine, 4096);
  EXPECT_TRUE(reader.open(path));
  char* line = nullptr;
  size_t length = 0;
  while (reader.next(line, length)) lines.emplace_back(line, length);
  return lines;
}

std::vector<std::string> ByForEachLine(std::string text) {
  std::vector<std::string> lines;
  text.push_back('\n');  // the line feed a window keeps past its bytes
  char* begin = text.data();
  qobj::text::ForEachLine(begin, begin + text.size() - 1, [&](char* s, size_t length) {
    lines.emplace_back(s, length);
    return true;
  });
  return lines;
}

// The same lines through the count pass's scanner, none taken quickly.
std::vector<std::string> ByCountedLines(std::string text) {
  std::vector<std::string> lines;
  void* memory = std::aligned_alloc(64, (text.size() + 64 + 63) / 64 * 64);
  char* copy = static_cast<char*>(memory) + 3;  // off the 64-byte grid
  std::memcpy(copy, text.data(), text.size());
  copy[text.size()] = '\n';
  qobj::text::ForEachCountedLine(
      copy, copy + text.size(), [](const char*, size_t) { return false; },
      [&](char* s, size_t length) {
        lines.emplace_back(s, length);
        return true;
      });
  std::free(memory);
  return lines;
}

// Every reader of the OBJ text cuts a line at the same place: the line
// reader, a window's lines and the count pass's scanner.
TEST(LineWindow, LinesAreCutAsTheLineReaderCutsThem) {
  const std::string a(kMaxLine - 1, 'a'), b(kMaxLine, 'b'), c(kMaxLine + 1, 'c'), d(2 * kMaxLine + 5, 'd');
  const std::vector<std::string> texts = {
      "",
      "x",
      "x\n",
      "x\r\ny\n\nz",
      a + "\n" + b + "\n" + c + "\n" + d + "\n",
      b + "\n\n" + b,
      c,
      d + "\n" + a,
      std::string(3 * kMaxLine, 'e'),
  };
  TempDir dir;
  for (size_t i = 0; i < texts.size(); ++i) {
    const std::vector<std::string> expected = ByLineReader(dir.write("t" + std::to_string(i), texts[i]));
    EXPECT_EQ(ByForEachLine(texts[i]), expected) << "text " << i;
    EXPECT_EQ(ByCountedLines(texts[i]), expected) << "text " << i;
  }
}

TEST(LineWindow, ReadsSlicesAndFindsTheLastLineEnd) {
  TempDir dir;
  std::string text;
  for (int i = 0; i < 450000; ++i) text += "line " + std::to_string(i) + "\n";
  text += "tail";
  const std::string path = dir.write("w", text);
  const int fd = ::open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  qobj::text::LineWindow window;
  ASSERT_TRUE(window.map(text.size()));
  size_t slices = 0;
  const auto run = [&](size_t count, auto&& task) {
    slices = count;
    for (size_t k = count; k-- > 0;) task(k);
  };
  // A slice for each thread, but none below 1 MB: the text is 5.4 MB.
  const struct {
    unsigned threads;
    size_t slices;
  } cases[] = {{1, 1}, {2, 2}, {5, 5}, {64, 6}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.threads);
    std::memset(window.data(), 0, text.size());
    ASSERT_TRUE(window.read(fd, 0, text.size(), c.threads, run));
    EXPECT_EQ(std::string(window.data(), text.size()), text);
    EXPECT_EQ(slices, c.slices);
  }
  const size_t used = window.wholeLines(text.size());
  EXPECT_EQ(used, text.size() - 4);
  // A read past the file's end is short.
  EXPECT_FALSE(window.read(fd, 1, text.size(), 4, run));
  ::close(fd);
}

// Slices of a size given: each handed on once its bytes are in, with its
// bounds; none after a short pread.
TEST(LineWindow, HandsOnEachSliceReadWhole) {
  TempDir dir;
  const std::string text(100000, 'a');
  const std::string path = dir.write("w", text);
  const int fd = ::open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  qobj::text::LineWindow window;
  ASSERT_TRUE(window.map(text.size()));
  const auto run = [](size_t count, auto&& task) {
    for (size_t k = 0; k < count; ++k) task(k);
  };
  for (size_t slice : {size_t(1) << 14, size_t(30000), text.size(), 2 * text.size()}) {
    SCOPED_TRACE(slice);
    std::memset(window.data(), 0, text.size());
    std::vector<std::pair<size_t, size_t>> seen;
    ASSERT_TRUE(window.read(fd, 0, text.size(), slice, run, [&](size_t k, char* from, char* to) {
      EXPECT_EQ(std::string(from, to), text.substr(size_t(from - window.data()), size_t(to - from)));
      seen.emplace_back(size_t(from - window.data()), size_t(to - window.data()));
      EXPECT_EQ(size_t(from - window.data()), k * slice);
    }));
    const size_t slices = (text.size() + slice - 1) / slice;
    ASSERT_EQ(seen.size(), slices);
    EXPECT_EQ(seen.back().second, text.size());
    for (size_t k = 1; k < slices; ++k) EXPECT_EQ(seen[k].first, seen[k - 1].second);
  }
  size_t handed = 0;
  EXPECT_FALSE(window.read(fd, 50000, text.size() - 40000, 1 << 14, run, [&](size_t, char*, char*) { ++handed; }));
  // The slices of the file's first 50000 bytes are whole, the others short.
  EXPECT_EQ(handed, 50000u / (1 << 14));
  ::close(fd);
}

}  // namespace
