// The OBJ line syntax: turns one line into its kind and its tokens
// (numbers, names, face corners as written). Touches no model, so it can
// run on any thread over any piece of a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "obj/OBJBasic.h"
#include "text/NumberScan_internal.h"

namespace qobj::obj {

using qobj::text::AsciiLower;
using qobj::text::IsCSpace;
using qobj::text::ParseInt32;
using qobj::text::SkipCSpace;
using qobj::text::SkipToCSpace;

// The first white-space separated word of [p, end), empty when there is none.
inline std::string_view FirstWord(const char* p, const char* end) {
  p = SkipCSpace(p, end);
  return std::string_view(p, size_t(SkipToCSpace(p, end) - p));
}

enum class LineKind {
  kSkipped,  // empty, a comment, an object name or a line starting with a space
  kVertex,
  kNormal,
  kTextureCoord,
  kGroup,
  kFace,
  kMtllib,
  kUsemtl,
  kSmoothing,
  kUnknown,
};

// Lower-cases the first word of the line in place, up to the first space
// (a tab does not end it), and tells what the line is. Inlined into the
// loops over lines, which pay for a call per line otherwise.
[[gnu::always_inline]] inline LineKind ClassifyLine(char* s, size_t length) {
  for (size_t i = 0; i < length && s[i] != ' '; ++i) s[i] = AsciiLower(s[i]);
  if (length == 0 || s[0] == '#') return LineKind::kSkipped;
  switch (s[0]) {
    case 'v':
      if (length >= 2 && s[1] == 'n') return LineKind::kNormal;
      if (length >= 2 && s[1] == 't') return LineKind::kTextureCoord;
      return LineKind::kVertex;
    case 'g':
      return LineKind::kGroup;
    case 'f':
      return LineKind::kFace;
    default:
      break;
  }
  const std::string_view text(s, length);
  if (text.substr(0, 6) == "mtllib") return LineKind::kMtllib;
  if (text.substr(0, 6) == "usemtl") return LineKind::kUsemtl;
  if (s[0] == 's') return LineKind::kSmoothing;
  if (s[0] == 'o' || s[0] == ' ') return LineKind::kSkipped;
  return LineKind::kUnknown;
}

// A face corner as written: 1-based or negative indices, not yet checked.
struct RawCorner {
  int32_t v = 0, t = 0, n = 0;
};

// The form of every corner of a face line comes from its first token.
struct CornerForm {
  bool hasTexture = false;
  bool hasNormal = false;
};

// One corner in `form` from p: v, then for the longer forms a separator (any
// single character) and t and/or another separator and n. The token ends at
// `end`, or also at white space when `spaceEnds`; it must be used up.
// Returns the end of the token, null when the corner does not parse.
inline const char* ParseCorner(const char* p, const char* end, CornerForm form, bool spaceEnds, RawCorner& out) {
  const auto atTokenEnd = [end, spaceEnds](const char* at) {
    return at == end || (spaceEnds && IsCSpace(static_cast<unsigned char>(*at)));
  };
  p = ParseInt32(p, end, out.v);
  if (p == nullptr) return nullptr;
  if (form.hasTexture || form.hasNormal) {
    if (atTokenEnd(p)) return nullptr;
    ++p;
  }
  if (form.hasTexture) {
    p = ParseInt32(p, end, out.t);
    if (p == nullptr) return nullptr;
  }
  if (form.hasNormal) {
    if (atTokenEnd(p)) return nullptr;
    ++p;
    p = ParseInt32(p, end, out.n);
    if (p == nullptr) return nullptr;
  }
  return atTokenEnd(p) ? p : nullptr;
}

struct FaceTokens {
  CornerForm form;
  // The corners before the first that does not parse: the first `count` of
  // `storage`, which is kept large enough for any line met so far.
  std::vector<RawCorner> storage;
  size_t count = 0;
  bool malformed = false;  // a corner did not parse
  bool empty() const { return count == 0 && !malformed; }
  const RawCorner* begin() const { return storage.data(); }
  const RawCorner* end() const { return storage.data() + count; }
};

// One tokenized line. Views point into the line.
struct TokenizedLine {
  LineKind kind = LineKind::kSkipped;
  std::string_view text;                // the whole line, first word lower-cased
  WavefrontOBJ::OBJVector vector;       // vector lines; components not given are 0, w is 1
  std::string_view name;                // mtllib, usemtl: the first word after the keyword
  std::vector<std::string_view> words;  // group lines: the names, none for the default group
  bool smoothingOff = false;            // smoothing lines: "off" or no number that fits 32 bits
  uint32_t smoothingNumber = 0;
  FaceTokens face;
};

class Tokenizer {
 public:
  // Keeps its buffers between lines; the views of the last result are valid
  // while the line is.
  // Room for the corners of a face line of `length` characters, so that
  // tokenizing such lines allocates nothing.
  void reserveFor(size_t length) {
    if (line_.face.storage.size() < length / 2 + 1) line_.face.storage.resize(length / 2 + 1);
  }

  [[gnu::always_inline]] TokenizedLine const& tokenize(char* s, size_t length) {
    line_.kind = ClassifyLine(s, length);
    line_.text = std::string_view(s, length);
    switch (line_.kind) {
      case LineKind::kVertex:
      case LineKind::kNormal:
      case LineKind::kTextureCoord:
        vectorLine();
        break;
      case LineKind::kFace:
        faceLine();
        break;
      case LineKind::kGroup:
        groupLine();
        break;
      case LineKind::kMtllib:
      case LineKind::kUsemtl:
        line_.name = FirstWord(s + 6, s + length);
        break;
      case LineKind::kSmoothing:
        smoothingLine();
        break;
      case LineKind::kSkipped:
      case LineKind::kUnknown:
        break;
    }
    return line_;
  }

 private:
  void vectorLine();
  void faceLine();
  void groupLine();
  void smoothingLine();

  TokenizedLine line_;
};

// Whether a face line (LineKind::kFace) gives corners, or a message: one
// that does not adds nothing. The count of a read's faces and the faces
// it parses both go by this.
inline bool FaceLineHasCorners(const char* s, size_t length) { return SkipCSpace(s + 1, s + length) != s + length; }

// Inline: the loop over a file of faces spends most of its time here.
inline void Tokenizer::faceLine() {
  FaceTokens& face = line_.face;
  face.count = 0;
  face.malformed = false;
  face.form = CornerForm{};
  const char* end = line_.text.data() + line_.text.size();
  if (!FaceLineHasCorners(line_.text.data(), line_.text.size())) return;
  const char* p = SkipCSpace(line_.text.data() + 1, end);
  // Only the first two slashes of the first token are looked at.
  const char* firstEnd = SkipToCSpace(p, end);
  if (const void* slash1 = std::memchr(p, '/', size_t(firstEnd - p))) {
    const char* afterSlash = static_cast<const char*>(slash1) + 1;
    if (afterSlash < firstEnd && *afterSlash == '/') {
      face.form.hasNormal = true;
    } else {
      face.form.hasTexture = true;
      face.form.hasNormal = std::memchr(afterSlash, '/', size_t(firstEnd - afterSlash)) != nullptr;
    }
  }
  // Every token takes at least one character and one space.
  const size_t most = size_t(end - p) / 2 + 1;
  if (face.storage.size() < most) face.storage.resize(most);
  RawCorner* corners = face.storage.data();
  size_t count = 0;
  while (p < end) {
    const char* tokenEnd = ParseCorner(p, end, face.form, true, corners[count]);
    if (tokenEnd == nullptr) {
      face.malformed = true;
      break;
    }
    ++count;
    p = SkipCSpace(tokenEnd, end);
  }
  face.count = count;
}

}  // namespace qobj::obj
