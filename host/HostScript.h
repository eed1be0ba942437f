// Parsing of the stand-in host's call lines, shared by `call` and `run`.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/CommandCall.h"

namespace kelvra {

// One call of a command with its arguments and the checks to make after it.
struct CallLine : CallArguments {
  std::string command;
  std::optional<std::string> expect;      // expected result, as written
  std::optional<std::string> expectText;  // expected buffer1 text after the call
};

// Whether a call option takes a value (the word after it).
bool CallOptionTakesValue(const std::string& option);

// Splits a line into words: blanks separate, double quotes group (with \"
// and \\ inside), '#' outside quotes starts a comment. ${NAME} is replaced
// by the environment variable NAME. Returns false with a message on error.
bool SplitWords(const std::string& line, std::vector<std::string>& words, std::string& error);

// Builds a call from its words (command name first, then options).
bool ParseCall(const std::vector<std::string>& words, CallLine& call, std::string& error);

// The shortest text that reads back as the same float.
std::string FormatResult(float result);

// Whether a result equals the expected number (NaN matches "nan").
bool ResultMatches(float result, const std::string& expected, std::string& error);

}  // namespace kelvra
