// Arbitrary bytes as the numbers of vector lines, read by ReadPlainVector
// and by ReadPlainVectorByCharacters, its reference: the first byte picks
// the keyword ("v ", "vt ", "vn ") and how much of the buffer follows the
// line, the rest up to its first line feed is the text after the keyword.
// Stops the process where the two differ in the line they take or in any
// bit of a component.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "obj/OBJPlainLines_internal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const char* const kKeywords[] = {"v ", "vt ", "vn "};
  const unsigned choice = data[0];
  std::string text(kKeywords[choice % 3]);
  const auto* rest = reinterpret_cast<const char*>(data + 1);
  const size_t length = size - 1;
  const auto* lineFeed = static_cast<const char*>(std::memchr(rest, '\n', length));
  text.append(rest, lineFeed != nullptr ? size_t(lineFeed - rest) : length);
  text += '\n';
  const size_t line = text.size();
  // What follows the line in the buffer: nothing, a few bytes or enough
  // for every load, of line feeds or digits.
  static const size_t kSlack[] = {0, 1, 17, 64};
  text.append(kSlack[(choice / 3) % 4], (choice / 12) % 2 == 0 ? '\n' : '5');
  // Its own copy, so that a read past the end shows under AddressSanitizer.
  char* buffer = static_cast<char*>(std::malloc(text.size()));
  if (buffer == nullptr) std::abort();
  std::memcpy(buffer, text.data(), text.size());
  const char* end = buffer + text.size();
  const char* numbers = nullptr;
  if (qobj::obj::PlainVectorKind(buffer, numbers) == qobj::obj::LineKind::kSkipped) std::abort();
  WavefrontOBJ::OBJVector expected{}, got{};
  const char* expectedNext = qobj::obj::ReadPlainVectorByCharacters(buffer, numbers, end, expected);
  const char* gotNext = qobj::obj::ReadPlainVector(buffer, numbers, end, got);
  if (gotNext != expectedNext) std::abort();
  if (expectedNext != nullptr && std::memcmp(&expected, &got, sizeof got) != 0) std::abort();
  if (expectedNext != nullptr && expectedNext != buffer + line) std::abort();
  std::free(buffer);
  return 0;
}
