/*
 * Converts vertex lines to three floats and back, leaving the number syntax to the text helpers.
 */
#include <cstring>

#include "commands/LeanOBJ_internal.h"
#include "text/NumberScan_internal.h"

namespace qobj::lean {

// Skips the leading 'v', so the line must not be empty; xyz changes only when all three numbers
// are read.
bool ParseVertex(std::string_view line, float xyz[3]) {
  const char* p = line.data() + 1;
  const char* end = line.data() + line.size();
  float parsed[3];
  if (text::ScanNumbers<text::Syntax::kDecimal>(p, end, parsed, 3) != 3) return false;
  std::memcpy(xyz, parsed, sizeof parsed);
  return true;
}

char* FormatVertexLine(char* out, const float xyz[3]) {
  *out++ = 'v';
  for (int i = 0; i < 3; ++i) {
    *out++ = ' ';
    out = text::FormatShort(double(xyz[i]), out);
  }
  return out;
}

}  // namespace qobj::lean
