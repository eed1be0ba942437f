// The tokenizer's lines that are not inline: vectors (with the number
// scanner inlined), groups and smoothing groups.
#include <charconv>
#include <cstring>

#include "obj/OBJTokenizer_internal.h"

namespace qobj::obj {

// The numbers' scanner inlined here: a vector line is little else, and a
// call per number costs more than the scan of a short one.
[[gnu::flatten]] void Tokenizer::vectorLine() {
  const std::string_view text = line_.text;
  const char* numbers = text.data() + (line_.kind == LineKind::kVertex ? 1 : 2);
  // Components that the line does not give are 0 (a texture line with two
  // numbers has w = 0 as its third), w is 1.
  float xyz[3] = {0.0f, 0.0f, 0.0f};
  qobj::text::ScanNumbers<qobj::text::Syntax::kScanf>(numbers, text.data() + text.size(), xyz, 3);
  line_.vector = WavefrontOBJ::OBJVector{xyz[0], xyz[1], xyz[2], 1.0f};
}

void Tokenizer::groupLine() {
  std::vector<std::string_view>& words = line_.words;
  words.clear();
  const char* p = line_.text.data() + 1;
  const char* end = line_.text.data() + line_.text.size();
  for (;;) {
    p = SkipCSpace(p, end);
    if (p == end) break;
    const char* wordEnd = SkipToCSpace(p, end);
    words.emplace_back(p, size_t(wordEnd - p));
    p = wordEnd;
  }
}

void Tokenizer::smoothingLine() {
  const std::string_view word = FirstWord(line_.text.data() + 1, line_.text.data() + line_.text.size());
  line_.smoothingOff = true;
  line_.smoothingNumber = 0;
  if (word.size() == 3 && AsciiLower(word[0]) == 'o' && AsciiLower(word[1]) == 'f' && AsciiLower(word[2]) == 'f') {
    return;
  }
  // Only a plain unsigned decimal number that fits in 32 bits names a
  // group; anything else (or nothing) reads as "off".
  uint32_t number = 0;
  const auto r = std::from_chars(word.data(), word.data() + word.size(), number);
  if (word.empty() || r.ec != std::errc() || r.ptr != word.data() + word.size()) return;
  line_.smoothingOff = false;
  line_.smoothingNumber = number;
}

}  // namespace qobj::obj
