// A call line's words and options, and the result's printing and check.
#include "host/HostScript.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace kelvra {

namespace {

// The whole word must be a number, so "1.5x" is refused. `out` may already have been written when
// the answer is false.
bool ParseDouble(const std::string& word, double& out) {
  if (word == "nan" || word == "NaN") {
    out = std::nan("");
    return true;
  }
  const char* first = word.data();
  const char* last = first + word.size();
  // from_chars takes no leading plus sign, so it is skipped here.
  if (first != last && *first == '+') ++first;
  auto [ptr, ec] = std::from_chars(first, last, out);
  return ec == std::errc() && ptr == last;
}

// Refuses "12k", "1e3", a leading plus sign and values outside int.
bool ParseInt(const std::string& word, int& out) {
  auto [ptr, ec] = std::from_chars(word.data(), word.data() + word.size(), out);
  return ec == std::errc() && ptr == word.data() + word.size();
}

}  // namespace

// A word ends at a blank outside quotes, and quoted and plain parts that touch form one word: ab"c
// d" gives `abc d`. Empty quotes give an empty word. On failure `words` keeps the words finished
// before the error.
bool SplitWords(const std::string& line, std::vector<std::string>& words, std::string& error) {
  words.clear();
  size_t i = 0;
  const size_t n = line.size();
  while (i < n) {
    while (i < n && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
    // A # starts a comment only where a word would begin; in a#b it is an ordinary character.
    if (i >= n || line[i] == '#') break;
    std::string word;
    bool quoted = false;
    while (i < n) {
      const char c = line[i];
      // Tested before the quote state, so variables are expanded inside quotes as well.
      if (c == '$' && i + 1 < n && line[i + 1] == '{') {
        const size_t close = line.find('}', i + 2);
        if (close == std::string::npos) {
          error = "unterminated ${...}";
          return false;
        }
        const std::string name = line.substr(i + 2, close - i - 2);
        const char* env = std::getenv(name.c_str());
        if (env == nullptr) {
          error = "environment variable " + name + " is not set";
          return false;
        }
        // The value is appended as it stands: blanks in it don't split the word, and quotes in it
        // open or close nothing.
        word += env;
        i = close + 1;
      } else if (quoted) {
        if (c == '"') {
          quoted = false;
          ++i;
        } else if (c == '\\' && i + 1 < n && (line[i + 1] == '"' || line[i + 1] == '\\')) {
          word += line[i + 1];
          i += 2;
        } else {
          word += c;
          ++i;
        }
      } else if (c == ' ' || c == '\t' || c == '\r') {
        break;
      } else if (c == '"') {
        quoted = true;
        ++i;
      } else {
        word += c;
        ++i;
      }
    }
    if (quoted) {
      error = "unterminated quoted text";
      return false;
    }
    words.push_back(std::move(word));
  }
  return true;
}

// ParseCall treats the last of these as its final else, so an option added here needs a branch
// there, or its value would land in expectText.
bool CallOptionTakesValue(const std::string& option) {
  for (const char* known : {"--text", "--value", "--buffer1", "--buffer1-size", "--expect", "--expect-text"}) {
    if (option == known) return true;
  }
  return false;
}

bool ParseCall(const std::vector<std::string>& words, CallLine& call, std::string& error) {
  if (words.empty()) {
    error = "no command name";
    return false;
  }
  // Starts from the defaults, so nothing of an earlier call is left over. If an option is
  // repeated, the last one counts.
  call = CallLine{};
  call.command = words[0];
  for (size_t i = 1; i < words.size(); ++i) {
    const std::string& option = words[i];
    if (option == "--null-buffer1") {
      call.nullBuffer1 = true;
      continue;
    }
    if (!CallOptionTakesValue(option)) {
      error = "unknown option " + option;
      return false;
    }
    if (i + 1 >= words.size()) {
      error = "option " + option + " needs a value";
      return false;
    }
    // The next word is taken whatever it looks like: `--text --value` sets the text to "--value".
    const std::string& arg = words[++i];
    if (option == "--text") {
      call.text = arg;
    } else if (option == "--value") {
      if (!ParseDouble(arg, call.value)) {
        error = "--value: not a number: " + arg;
        return false;
      }
    } else if (option == "--buffer1") {
      call.buffer1 = arg;
    } else if (option == "--buffer1-size") {
      // The largest size accepted is 1 << 26, that is 67,108,864.
      if (!ParseInt(arg, call.buffer1Size) || call.buffer1Size < 0 || call.buffer1Size > (1 << 26)) {
        error = "--buffer1-size: not a size: " + arg;
        return false;
      }
    } else if (option == "--expect") {
      // Parsed only to report a bad number before the call is run; the text itself is kept, and
      // ResultMatches parses it again.
      double probe;
      if (!ParseDouble(arg, probe)) {
        error = "--expect: not a number: " + arg;
        return false;
      }
      call.expect = arg;
    } else {
      call.expectText = arg;
    }
  }
  return true;
}

// Gives the shortest text that reads back as the same float, so 0.1f prints as 0.1 and can be
// pasted after --expect.
std::string FormatResult(float result) {
  if (std::isnan(result)) return "nan";
  char text[64];
  auto [ptr, ec] = std::to_chars(text, text + sizeof text, result);
  return ec == std::errc() ? std::string(text, ptr) : std::string("?");
}

// A plain mismatch returns false and leaves `error` alone; it is set only when `expected` is not a
// number.
bool ResultMatches(float result, const std::string& expected, std::string& error) {
  double wanted = 0;
  if (!ParseDouble(expected, wanted)) {
    error = "not a number: " + expected;
    return false;
  }
  // NaN compares unequal even to itself, so it needs its own test.
  if (std::isnan(wanted)) return std::isnan(result);
  // The wanted value is narrowed first: 0.1 as a double differs from 0.1f, and without the cast
  // such a result would not match. There is no tolerance.
  return result == static_cast<float>(wanted);
}

}  // namespace kelvra
