// Conventions shared by every command: keyword matching, the index rule,
// text results and the exception boundary.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <string_view>

namespace qobj::command {

// A keyword matches only the whole text, byte for byte.
inline bool KeywordIs(const char* text, const char* keyword) {
  return text != nullptr && std::strcmp(text, keyword) == 0;
}

// The index rule: clamp to 0..4294967295, then truncate toward zero.
// A value that is not a number gives 4294967295.
inline uint32_t IndexFromValue(double value) {
  if (std::isnan(value)) return UINT32_MAX;
  if (value <= 0.0) return 0;
  if (value >= 4294967295.0) return UINT32_MAX;
  return static_cast<uint32_t>(value);
}

// Copies a text result into the caller's buffer with a terminating zero.
// With a positive size, at most `size` bytes are written (the text is cut
// short); with a size of 0 or less the host has not said how large the
// buffer is, and the whole text is copied as the host contract expects.
// Returns false when there is no buffer.
inline bool CopyTextResult(char* buffer, int size, std::string_view textResult) {
  if (buffer == nullptr) return false;
  size_t n = textResult.size();
  if (size > 0 && n > size_t(size) - 1) n = size_t(size) - 1;
  if (n > 0) std::memcpy(buffer, textResult.data(), n);
  buffer[n] = '\0';
  return true;
}

// Runs a command body; no exception may reach the host, which is not C++.
template <typename Body>
float Guarded(float failure, Body&& body) noexcept {
  try {
    return body();
  } catch (...) {
    return failure;
  }
}

}  // namespace qobj::command
