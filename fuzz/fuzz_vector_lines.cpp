// Arbitrary bytes as the numbers of vector lines, read by ReadPlainVector
// and by ReadPlainVectorByCharacters, its reference: the first byte picks
// the keyword ("v ", "vt ", "vn ") and how much of the buffer follows the
// line, the rest up to its first line feed is the text after the keyword.
// Stops the process where the two differ in the line they take or in any
// bit of a component. Then the line and the next one of the input (after
// its first line feed, with the same keyword), twice over, through the
// vectors pass's loop, which converts a line of a layout it read before by
// that layout: each vector must be the reference's, or for a line the
// reference declines, the tokenizer's.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "obj/OBJPlainLines_internal.h"
#include "obj/OBJTokenizer_internal.h"

namespace {

using WavefrontOBJ::OBJVector;

void ReadTwoLinesTwice(const char* keyword, const char* first, size_t firstLength, const char* second,
                       size_t secondLength) {
  std::string text;
  for (int i = 0; i < 2; ++i) {
    text.append(keyword).append(first, firstLength).append(1, '\n');
    text.append(keyword).append(second, secondLength).append(1, '\n');
  }
  text += "# " + std::string(64, '-') + "\n";
  qobj::obj::Tokenizer tokenizer;
  tokenizer.reserveFor(qobj::text::kMaxLine);
  // The references, each line read alone.
  OBJVector expected[4];
  size_t at = 0;
  for (OBJVector& v : expected) {
    const size_t lineFeed = text.find('\n', at);
    std::string line = text.substr(at, lineFeed + 1 - at) + std::string(64, '\n');
    const char* numbers = nullptr;
    if (qobj::obj::PlainVectorKind(line.data(), numbers) == qobj::obj::LineKind::kSkipped) std::abort();
    if (qobj::obj::ReadPlainVectorByCharacters(line.data(), numbers, line.data() + (lineFeed + 1 - at), v) == nullptr)
      v = tokenizer.tokenize(line.data(), lineFeed - at).vector;
    at = lineFeed + 1;
  }
  char* buffer = static_cast<char*>(std::malloc(text.size()));
  if (buffer == nullptr) std::abort();
  std::memcpy(buffer, text.data(), text.size());
  struct Slots {
    OBJVector got[5];
    size_t count = 0;
    OBJVector* current() { return &got[count < 4 ? count : 4]; }
    OBJVector* next() { return &got[count < 4 ? count++ : 4]; }
    Slots* operator()(qobj::obj::LineKind) { return this; }
  };
  const auto general = [&](char* s, size_t length, Slots& slots) {
    const char* numbers = nullptr;
    if (qobj::obj::PlainVectorKind(s, numbers) != qobj::obj::LineKind::kSkipped)
      *slots.next() = tokenizer.tokenize(s, length).vector;
  };
  // As the read has it on this CPU, and by the loop of CPUs with shuffles
  // but not AVX-512; one run, the lines read again from the same buffer.
  for (int pass = 0; pass < 2; ++pass) {
    if (pass == 1 && !qobj::text::kShortDecimalsByShuffles) break;
    std::memcpy(buffer, text.data(), text.size());
    Slots slots;
    char* const end = buffer + text.size();
    if (pass == 0) {
      qobj::obj::ReadPlainVectorLines(buffer, end, end, slots, slots, general);
    } else {
      qobj::obj::ReadPlainVectorLinesByShapes(buffer, end, end, slots, slots, general);
    }
    if (slots.count != 4 || std::memcmp(slots.got, expected, sizeof expected) != 0) std::abort();
  }
  std::free(buffer);
}

}  // namespace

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
  if (lineFeed != nullptr) {
    const char* second = lineFeed + 1;
    const size_t left = size_t(rest + length - second);
    const auto* secondEnd = static_cast<const char*>(std::memchr(second, '\n', left));
    const size_t firstLength = size_t(lineFeed - rest), secondLength = secondEnd != nullptr ? size_t(secondEnd - second) : left;
    // Longer lines are cut by the line reader's rule, which is not what is
    // looked at here.
    if (firstLength < 256 && secondLength < 256)
      ReadTwoLinesTwice(kKeywords[choice % 3], rest, firstLength, second, secondLength);
  }
  return 0;
}
