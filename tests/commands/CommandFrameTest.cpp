/*
 * Tests the helpers behind the host commands: turning a double into an index, matching keywords,
 * copying text results and converting an exception into a failure value. The version command is
 * called through its full argument list.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "commands/CommandFrame_internal.h"
#include "commands/QOBJRev01.h"

using namespace qobj::command;

namespace {

TEST(CommandFrame, IndexRule) {
  struct IndexCase {
    double value;
    uint32_t expected;
  };
  // Fractions are cut off, negatives become 0, and values too large saturate at 4294967295. NaN
  // goes to that top value as well, so it cannot pass for a small index.
  const IndexCase cases[] = {
      {-5, 0},         {0, 0},           {0.5, 0},        {1, 1},
      {2.9, 2},        {4294967294.9, 4294967294u},       {4294967295.0, 4294967295u},
      {1e12, 4294967295u}, {std::numeric_limits<double>::infinity(), 4294967295u},
      {-std::numeric_limits<double>::infinity(), 0},      {std::nan(""), 4294967295u},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(IndexFromValue(c.value), c.expected);
  }
}

TEST(CommandFrame, KeywordsMatchWholeTextOnly) {
  struct KeywordCase {
    const char* text;
    bool matches;
  };
  const KeywordCase cases[] = {{"vertexCount", true},  {"vertexcount", false}, {"vertexCount ", false},
                               {" vertexCount", false}, {"vertex", false},      {"", false},
                               {nullptr, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text ? c.text : "(null)");
    EXPECT_EQ(KeywordIs(c.text, "vertexCount"), c.matches);
  }
}

TEST(CommandFrame, TextResultIsCutToTheBufferSize) {
  char buffer[8];
  std::memset(buffer, 'x', sizeof buffer);
  ASSERT_TRUE(CopyTextResult(buffer, 4, "abcdef"));
  EXPECT_STREQ(buffer, "abc");
  // Size 4 holds three characters and the terminator, so the fifth byte must keep its fill.
  EXPECT_EQ(buffer[4], 'x') << "wrote past the stated size";

  ASSERT_TRUE(CopyTextResult(buffer, 1, "abcdef"));
  EXPECT_STREQ(buffer, "");
  // Only the terminator is written, so the "b" of the earlier "abc" survives.
  EXPECT_EQ(buffer[1], 'b');

  ASSERT_TRUE(CopyTextResult(buffer, 8, "abc"));
  EXPECT_STREQ(buffer, "abc");
}

TEST(CommandFrame, TextResultWithoutStatedSizeIsWhole) {
  char buffer[32];
  ASSERT_TRUE(CopyTextResult(buffer, 0, "a whole name"));
  EXPECT_STREQ(buffer, "a whole name");
  // A negative size counts as unstated, just like 0, so the caller's buffer must be large enough
  // for the whole text.
  ASSERT_TRUE(CopyTextResult(buffer, -1, "x"));
  EXPECT_STREQ(buffer, "x");
  EXPECT_FALSE(CopyTextResult(nullptr, 8, "x"));
}

TEST(CommandFrame, GuardTurnsExceptionsIntoFailure) {
  // The lambda needs its explicit return type: a body that only throws would otherwise be deduced
  // as void.
  EXPECT_EQ(Guarded(-1.0f, []() -> float { throw std::bad_alloc(); }), -1.0f);
  EXPECT_EQ(Guarded(-1.0f, [] { return 3.0f; }), 3.0f);
}

TEST(CommandFrame, VersionIgnoresItsArguments) {
  char text[] = "anything";
  char buffer[4] = "abc";
  EXPECT_EQ(Version(nullptr, 0, nullptr, 0, nullptr, 0, nullptr), 1.55f);
  EXPECT_EQ(Version(text, 42, buffer, 4, buffer, 4, nullptr), 1.55f);
  EXPECT_STREQ(buffer, "abc");
}

}  // namespace
