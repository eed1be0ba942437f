// One call of a host command from a test, a fuzz target or a benchmark.
// Commands take `char*`; the texts go in as writable copies, so a command
// that wrote into its text would be caught writing into a copy, not into
// a string literal.
#pragma once

#include <string>

#include "hostapi/CommandTable.h"

namespace qobj::test {

inline float CallCommand(QOBJCommand command, const char* text = nullptr, double value = 0,
                         char* buffer1 = nullptr, int buffer1Size = 0, char** hostData = nullptr) {
  std::string copy = text != nullptr ? text : "";
  return command(text != nullptr ? copy.data() : nullptr, value, buffer1, buffer1Size, nullptr, 0, hostData);
}

// For ScaleOBJModel and SwapVertices, whose buffer1 is a second path.
inline float CallWithPath(QOBJCommand command, const char* text, double value, const char* path) {
  std::string copy = path != nullptr ? path : "";
  return CallCommand(command, text, value, path != nullptr ? copy.data() : nullptr);
}

}  // namespace qobj::test
