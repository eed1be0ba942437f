/*
 * Checks that LeanLineList keeps lines as one text, each ended by a line feed, and gives the same
 * content back by iteration and by blocks. Lines go in singly through push_back or as whole runs
 * through append; the helpers Lines and Text read them out in the two ways, and the large tests
 * compare both with a plain vector and string built alongside.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LeanTestSupport.h"
#include "commands/LeanOBJ.h"

namespace {

using namespace qobj::test;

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
  // The size counts one line feed per line: 7 + 1 for the first, 0 + 1 for the empty one, 8 + 1
  // for the last with its CR, 18 in all.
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
  // Appending nothing adds no line, whereas push_back("") above adds an empty one.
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
      // Runs 1, 5 and 9 carry a 3 MiB line in their middle, with short lines before and after it.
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

}  // namespace
