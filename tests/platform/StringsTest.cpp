/*
 * Pins down the string helpers: length, copying, conversion to a counted string, letter case,
 * character classes, comparison and number formatting. Most tests run a table of cases and check
 * the returned pointer as well as the text, since callers can continue from that position. Where a
 * helper writes to a buffer, guard bytes behind the expected end reveal an overrun. The character
 * tests go through all 256 byte values, so bytes above 127 are covered too.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/KelvraPlugin.h"

namespace {

constexpr char kGuard = '\x7E';

// Above 32767 the result wraps: 40000 characters give -25536. Code that uses it as a size or loop
// bound has to allow for negative values.
TEST(Strings, LengthIsTakenAsSigned16Bit) {
  EXPECT_EQ(STR_Length(""), 0);
  EXPECT_EQ(STR_Length("abc"), 3);
  const std::string longest(32767, 'x');
  EXPECT_EQ(STR_Length(longest.c_str()), 32767);
  const std::string wrapped(40000, 'x');
  EXPECT_EQ(STR_Length(wrapped.c_str()), 40000 - 65536);
}

// The limit counts characters without the NUL, and zero or less stands for 255. Copying 300
// characters with limit 0 therefore writes 255 and a NUL.
TEST(Strings, CopyCString) {
  struct Case {
    std::string source;
    int limit;
    size_t copied;
  };
  const std::string long300(300, 'q');
  const std::vector<Case> cases = {
      {"abcdef", 3, 3}, {"abc", 10, 3},   {"", 5, 0},     {"abc", 3, 3},
      {long300, 0, 255}, {long300, -7, 255}, {long300, 299, 299}, {long300, 400, 300},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source.size());
    SCOPED_TRACE(c.limit);
    // The most the call may write, with one byte for the NUL; the four bytes after it must keep
    // the guard.
    const size_t room = size_t(c.limit <= 0 ? 255 : c.limit) + 1;
    std::vector<char> destination(room + 4, kGuard);
    char* end = STR_CopyCString(c.source.c_str(), destination.data(), c.limit);
    EXPECT_EQ(end, destination.data() + c.copied);
    EXPECT_EQ(*end, '\0');
    EXPECT_EQ(std::string(destination.data()), c.source.substr(0, c.copied));
    for (size_t i = room; i < destination.size(); ++i) ASSERT_EQ(destination[i], kGuard) << i;
  }
}

// The first byte holds the count, so at most 255 characters fit and 300 are cut to that. Line
// feeds are replaced one for one, which turns "\r\n" into two returns instead of one.
TEST(Strings, C2PStoresCountAndTurnsLineFeedsIntoReturns) {
  struct Case {
    std::string source;
    std::string stored;
  };
  const std::vector<Case> cases = {
      {"", ""},
      {"abc", "abc"},
      {"a\nb\r\n", "a\rb\r\r"},
      {std::string(300, 'z'), std::string(255, 'z')},
      {std::string(255, 'y'), std::string(255, 'y')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source.size());
    std::vector<unsigned char> destination(260, 0x7E);
    STR_C2P(c.source.c_str(), destination.data());
    EXPECT_EQ(destination[0], c.stored.size());
    EXPECT_EQ(std::string(destination.begin() + 1, destination.begin() + 1 + c.stored.size()), c.stored);
    // No NUL after the characters.
    EXPECT_EQ(destination[1 + c.stored.size()], 0x7E);
  }
}

TEST(Strings, LowerCaseTouchesOnlyAsciiCapitals) {
  for (int b = 0; b < 256; ++b) {
    const char c = char(b);
    const char expected = (b >= 'A' && b <= 'Z') ? char(b + 32) : c;
    ASSERT_EQ(STR_LowerCase(c), expected) << b;
  }
  // The punctuation holds the direct neighbours of A-Z and a-z in ASCII, where a range check that
  // is off by one would show. The two high bytes must pass through unchanged.
  char text[] = "MiXeD @[`{ \xC4\xD6 Z";
  STR_LowerCase(text);
  EXPECT_STREQ(text, "mixed @[`{ \xC4\xD6 z");
}

TEST(Strings, CharacterClassesAreAsciiOnly) {
  for (int b = 0; b < 256; ++b) {
    SCOPED_TRACE(b);
    const char c = char(b);
    const bool digit = b >= '0' && b <= '9';
    const bool letter = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z');
    const bool delimiter = b == ',' || b == ':' || b == '/' || b == '\\';
    EXPECT_EQ(STR_IsNumerical(c), digit);
    EXPECT_EQ(STR_IsAlpha(c), letter);
    EXPECT_EQ(STR_IsAlphaNumeic(c), digit || letter);
    EXPECT_EQ(STR_IsDelimiter(c), delimiter);
  }
}

// The pattern only has to match the start of the text. The result points just behind the last
// matched character, so text that could be skipped after it is not consumed: "ab" in "a \t b!"
// ends at 5, before the "!".
TEST(Strings, Compare) {
  struct Case {
    const char* pattern;
    const char* text;
    // Skips blanks and non-ASCII bytes in both pattern and text, so "a b" matches "ab".
    bool loose;
    // Lets digits be skipped as well, so "a1b" matches "a22b". Without it they must agree, and "ab
    // 12" no longer matches "ab".
    bool skipDigits;
    int after;  // offset into the text just after the match, -1 for no match
  };
  const Case cases[] = {
      {"file:", "fil", false, false, -1},
      {"file:", "file:/tmp/x", false, false, 5},
      {"file:", "File:/tmp/x", false, false, -1},
      {"", "abc", false, false, 0},
      {"abc", "abc", false, false, 3},
      {"a b", "ab", false, false, -1},
      {"a b", "ab", true, false, 2},
      {"ab", "a \t b!", true, false, 5},
      {"a\xE9" "b", "ab", true, false, 2},
      {"ab", "a\xE9" "b", true, false, 3},
      {"a1b", "a22b", true, true, 4},
      {"a1", "a22x", true, true, 1},
      {"a1b", "a22b", true, false, -1},
      {"abc", "abd", true, false, -1},
      {"ab  ", "ab", true, false, 2},
      {"ab 12", "ab", true, true, 2},
      {"ab 12", "ab", true, false, -1},
      {"", "", true, false, 0},
      {"x", "", true, false, -1},
      {"a", "abc", true, false, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " | " + c.text);
    SCOPED_TRACE(c.loose ? (c.skipDigits ? "loose, digits" : "loose") : "exact");
    const char* result = STR_Compare(c.pattern, c.text, c.loose, c.skipDigits);
    if (c.after < 0) {
      EXPECT_EQ(result, nullptr);
    } else {
      EXPECT_EQ(result, c.text + c.after);
    }
  }
}

// Both strings must end together, unlike STR_Compare, where a prefix is enough. A match returns
// the end of the second string, so two empty strings still give a non-null pointer.
TEST(Strings, CompareExact) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  };
  const Case cases[] = {
      {"", "", true},     {"abc", "abc", true}, {"abc", "abcd", false},
      {"abcd", "abc", false}, {"abc", "abC", false}, {"", "a", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " | " + c.b);
    const char* result = STR_CompareExact(c.a, c.b);
    EXPECT_EQ(result, c.equal ? c.b + std::strlen(c.b) : nullptr);
  }
}

// The width is a minimum filled with zeros, and the zeros go before the sign: -7 at width 3 gives
// "0-7". Longer numbers are not cut, but a negative number at width 1 yields just "-". The lowest
// int32_t is included because its magnitude does not fit the type, so simply negating it would
// overflow.
TEST(Strings, LongToString) {
  struct Case {
    int32_t number;
    int32_t width;
    const char* text;
  };
  const Case cases[] = {
      {42, 5, "00042"},
      {-7, 0, "-7"},
      {-7, 3, "0-7"},
      {-7, 2, "-7"},
      {-7, 1, "-"},
      {7, 1, "7"},
      {0, 0, "0"},
      {0, 3, "000"},
      {123456, 3, "123456"},
      {123456, 6, "123456"},
      {123456, -4, "123456"},
      {-123456, 1, "-"},
      {2147483647, 0, "2147483647"},
      {-2147483647 - 1, 0, "-2147483648"},
      {-2147483647 - 1, 12, "0-2147483648"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.number);
    SCOPED_TRACE(c.width);
    const size_t length = std::strlen(c.text);
    std::vector<char> buffer(length + 8, kGuard);
    char* end = STR_LongToString(c.number, buffer.data(), c.width);
    EXPECT_EQ(end, buffer.data() + length);
    EXPECT_EQ(std::string(buffer.data()), c.text);
    // Starts behind the NUL at index length, so the terminator is the last byte the call may
    // write.
    for (size_t i = length + 1; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], kGuard) << i;
  }
}

}  // namespace
