/*
 * Checks the text side of the host without loading a plug-in. A script line is split into words,
 * the words become a call, and the call's result is printed and compared with the expected text.
 * Failures come back as false with an error string, and the output objects are reused from one
 * check to the next.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "host/HostScript.h"

namespace {

using namespace kelvra;

TEST(HostScript, SplitsQuotesCommentsAndVariables) {
  // The value holds a space, so the check below proves that an expanded variable stays one word.
  setenv("QOBJ_SPLIT_TEST", "/tmp/x y", 1);
  std::vector<std::string> words;
  std::string error;
  ASSERT_TRUE(SplitWords(R"(LoadOBJFile --text "a \"b\" c" --value 2 # note)", words, error)) << error;
  EXPECT_EQ(words, (std::vector<std::string>{"LoadOBJFile", "--text", "a \"b\" c", "--value", "2"}));
  ASSERT_TRUE(SplitWords("Cmd --text ${QOBJ_SPLIT_TEST}/f.obj\r", words, error));
  EXPECT_EQ(words, (std::vector<std::string>{"Cmd", "--text", "/tmp/x y/f.obj"}));
  ASSERT_TRUE(SplitWords("   # only a comment", words, error));
  EXPECT_TRUE(words.empty());
  ASSERT_TRUE(SplitWords(R"(Cmd --text "")", words, error));
  EXPECT_EQ(words.back(), "");
  // An unset variable and an unclosed brace are errors; neither turns into empty text.
  EXPECT_FALSE(SplitWords("Cmd ${QOBJ_NOT_SET_ANYWHERE}", words, error));
  EXPECT_FALSE(SplitWords("Cmd ${OPEN", words, error));
}

TEST(HostScript, ParsesCallOptions) {
  CallLine call;
  std::string error;
  ASSERT_TRUE(ParseCall({"GetOBJGroupInfo", "--text", "name", "--value", "nan", "--buffer1-size", "4",
                         "--expect", "-2", "--expect-text", "ab"},
                        call, error))
      << error;
  EXPECT_EQ(call.command, "GetOBJGroupInfo");
  EXPECT_EQ(*call.text, "name");
  EXPECT_TRUE(std::isnan(call.value));
  EXPECT_EQ(call.buffer1Size, 4);
  EXPECT_EQ(*call.expect, "-2");
  EXPECT_EQ(*call.expectText, "ab");

  // The same call object still holds "name" from the parse above, so this passes only if ParseCall
  // resets earlier fields.
  ASSERT_TRUE(ParseCall({"Version"}, call, error));
  EXPECT_FALSE(call.text.has_value()) << "no --text means a null text";
  EXPECT_FALSE(ParseCall({"Version", "--value", "2x"}, call, error));
  EXPECT_FALSE(ParseCall({"Version", "--buffer1-size", "-4"}, call, error));
  EXPECT_FALSE(ParseCall({}, call, error));
}

// 1.55 has no exact float, and 1.55f widened to double differs from the double 1.55. Comparing as
// float makes the printed form match again, and nan has to match although NaN never equals itself.
TEST(HostScript, ResultsPrintShortestAndCompareAsFloat) {
  EXPECT_EQ(FormatResult(1.55f), "1.55");
  EXPECT_EQ(FormatResult(-3.0f), "-3");
  EXPECT_EQ(FormatResult(std::nanf("")), "nan");
  std::string error;
  EXPECT_TRUE(ResultMatches(1.55f, "1.55", error));
  EXPECT_FALSE(ResultMatches(1.55f, "1.5", error));
  EXPECT_TRUE(ResultMatches(std::nanf(""), "nan", error));
}

}  // namespace
