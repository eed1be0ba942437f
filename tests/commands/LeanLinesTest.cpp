#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "LeanTestSupport.h"
#include "commands/LeanOBJ.h"
#include "commands/LeanOBJ_internal.h"

namespace {

using namespace qobj::test;
using qobj::lean::LineReader;
using qobj::lean::ReadStatus;
using qobj::lean::SafeFileWriter;

std::vector<std::string> Lines(const LeanLineList& list) { return {list.begin(), list.end()}; }

std::string Text(const LeanLineList& list) {
  std::string text;
  list.ForEachBlock([&](std::string_view block) {
    text += block;
    return true;
  });
  return text;
}

TEST(LeanLineList, HoldsLinesAsOneText) {
  LeanLineList list;
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(list.begin(), list.end());
  list.push_back("v 1 2 3");
  list.push_back("");
  list.push_back("f 1 2 3\r");
  EXPECT_EQ(list.size(), 3u);
  EXPECT_EQ(list.textSize(), 18u);
  EXPECT_EQ(Lines(list), (std::vector<std::string>{"v 1 2 3", "", "f 1 2 3\r"}));
  EXPECT_EQ(Text(list), "v 1 2 3\n\nf 1 2 3\r\n");
  list.clear();
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(list.textSize(), 0u);
  EXPECT_EQ(list.begin(), list.end());
}

TEST(LeanLineList, LineFeedInsideEndsALine) {
  LeanLineList list;
  list.push_back("a\nb");
  EXPECT_EQ(list.size(), 2u);
  EXPECT_EQ(Lines(list), (std::vector<std::string>{"a", "b"}));
}

TEST(LeanLineList, LinesAcrossManyBlocks) {
  // Lines never straddle blocks, including lines larger than a block.
  LeanLineList list;
  std::vector<std::string> expected;
  std::string text;
  for (int i = 0; i < 200000; ++i) {
    std::string line = i % 50000 == 7 ? std::string(3 << 20, char('a' + i % 26)) : "v " + std::to_string(i);
    list.push_back(line);
    text += line + "\n";
    expected.push_back(std::move(line));
  }
  EXPECT_EQ(list.size(), expected.size());
  EXPECT_EQ(Lines(list), expected);
  EXPECT_EQ(Text(list), text);
  EXPECT_EQ(list.textSize(), text.size());
}

TEST(LeanLineList, AppendsWholeLines) {
  LeanLineList list;
  list.append("");
  EXPECT_TRUE(list.empty());
  list.append("a\n\nb\n");
  list.append("c\nd");
  list.append("e");
  EXPECT_EQ(Lines(list), (std::vector<std::string>{"a", "", "b", "c", "d", "e"}));
  EXPECT_EQ(Text(list), "a\n\nb\nc\nd\ne\n");
}

TEST(LeanLineList, AppendedRunsSplitAtLinesBetweenBlocks) {
  // Runs larger than a block, and lines larger than a block inside them.
  LeanLineList list;
  std::vector<std::string> expected;
  std::string text;
  for (int run = 0; run < 12; ++run) {
    std::string chunk;
    for (int i = 0; i < 40000; ++i) {
      std::string line = i == 20000 && run % 4 == 1 ? std::string(3 << 20, 'L') : "vt " + std::to_string(run * i);
      chunk += line + "\n";
      expected.push_back(std::move(line));
    }
    list.append(chunk);
    list.push_back("v " + std::to_string(run));
    expected.push_back("v " + std::to_string(run));
    text += chunk + expected.back() + "\n";
  }
  EXPECT_EQ(list.size(), expected.size());
  EXPECT_EQ(Lines(list), expected);
  EXPECT_EQ(Text(list), text);
}

std::vector<std::string> ReadAll(const std::string& path, ReadStatus& status) {
  std::vector<std::string> lines;
  LineReader reader(path.c_str());
  status = reader.ForEachChunk([&](std::string_view chunk) {
    EXPECT_EQ(chunk.back(), '\n');
    qobj::lean::ForEachLineOf(chunk, [&](std::string_view line) { lines.emplace_back(line); });
  });
  return lines;
}

TEST(LeanLineReader, SplitsAtLineFeedsOnly) {
  TempDir dir;
  ReadStatus status;
  EXPECT_EQ(ReadAll(dir.write("a", "x\r\ny\n\nz"), status), (std::vector<std::string>{"x\r", "y", "", "z"}));
  EXPECT_EQ(status, ReadStatus::kDone);
  EXPECT_TRUE(ReadAll(dir.write("b", ""), status).empty());
  EXPECT_EQ(status, ReadStatus::kDone);
  EXPECT_EQ(ReadAll(dir.write("c", "\n"), status), (std::vector<std::string>{""}));
  EXPECT_TRUE(ReadAll(dir.file("missing"), status).empty());
  EXPECT_EQ(status, ReadStatus::kCannotOpen);
  EXPECT_TRUE(ReadAll(dir.path().string(), status).empty());
  EXPECT_EQ(status, ReadStatus::kReadError);
}

TEST(LeanLineReader, LinesAcrossReadBlocks) {
  // Line lengths around the read block's size, so that line feeds fall on
  // and next to every block edge.
  TempDir dir;
  std::vector<std::string> expected;
  std::string text;
  for (size_t n : {size_t(1) << 20, (size_t(1) << 20) - 1, (size_t(1) << 20) + 1, size_t(0), size_t(5),
                   size_t(5) << 20, size_t(1)}) {
    expected.emplace_back(n, 'q');
    text += expected.back() + "\n";
  }
  ReadStatus status;
  EXPECT_EQ(ReadAll(dir.write("big", text), status), expected);
  EXPECT_EQ(status, ReadStatus::kDone);
}

TEST(LeanSafeFileWriter, NothingChangesUntilCommit) {
  TempDir dir;
  const std::string path = dir.write("f.obj", "old\n");
  {
    SafeFileWriter out;
    ASSERT_TRUE(out.Open(path.c_str()));
    ASSERT_TRUE(out.Write("new\n"));
    ASSERT_TRUE(out.Write(std::string(1 << 17, 'n')));
    EXPECT_EQ(ReadFile(path), "old\n");
    EXPECT_EQ(EntryCount(dir.path()), 1u) << "the new file has no name until it is complete";
  }
  EXPECT_EQ(ReadFile(path), "old\n") << "abandoned";
  EXPECT_EQ(EntryCount(dir.path()), 1u);
  SafeFileWriter out;
  ASSERT_TRUE(out.Open(path.c_str()));
  ASSERT_TRUE(out.Write("new\n"));
  ASSERT_TRUE(out.Commit());
  EXPECT_EQ(ReadFile(path), "new\n");
  EXPECT_EQ(EntryCount(dir.path()), 1u);
}

TEST(LeanSafeFileWriter, DevicesAreWrittenInPlace) {
  SafeFileWriter toNull;
  ASSERT_TRUE(toNull.Open("/dev/null"));
  ASSERT_TRUE(toNull.Write("x\n"));
  EXPECT_TRUE(toNull.Commit());
  struct stat st;
  ASSERT_EQ(stat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode)) << "still the device";

  SafeFileWriter toFull;
  ASSERT_TRUE(toFull.Open("/dev/full"));
  toFull.Write("x\n");
  EXPECT_FALSE(toFull.Commit()) << "the disk is full";
}

TEST(LeanSafeFileWriter, RelativePath) {
  TempDir dir;
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  SafeFileWriter out;
  const bool opened = out.Open("here.obj");
  const bool written = opened && out.Write("x\n") && out.Commit();
  std::filesystem::current_path(before);
  EXPECT_TRUE(written);
  EXPECT_EQ(ReadFile(dir.file("here.obj")), "x\n");
  EXPECT_EQ(EntryCount(dir.path()), 1u);
}

}  // namespace
