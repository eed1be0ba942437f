// Private helpers of the streaming OBJ tools: the line kinds and the short
// number form of their vertex lines.
#pragma once

#include <cstddef>
#include <string_view>

#include "text/NumberFormat_internal.h"

namespace qobj::lean {

constexpr std::string_view kScaleHeader = "# Resized by Trelmont plugin for Kelvra";
constexpr std::string_view kSwapHeader = "# written by Ombrel plugin for Kelvra";

// "v" followed by a space; "vt", "vn" and "v<tab>" are not vertex lines.
inline bool IsVertexLine(std::string_view line) {
  return line.size() >= 2 && line[0] == 'v' && line[1] == ' ';
}

// The three leading numbers of a vertex line, read as single-precision
// floats after optional white space each. False when one of them is
// missing, is not written as a decimal number, or lies outside the float
// range; the caller then keeps the line as it is.
bool ParseVertex(std::string_view line, float xyz[3]);

// "v x y z" in the short form, at most kVertexLineMax bytes; returns the end.
constexpr size_t kVertexLineMax = 2 + 3 * qobj::text::kShortNumberMax + 2;
char* FormatVertexLine(char* out, const float xyz[3]);

// The size of the pieces the scaler reads and rewrites on several threads
// (0: the default, a megabyte). Tests make them small, so that every line
// form meets a piece boundary.
void SetScalePieceBytes(size_t bytes);

}  // namespace qobj::lean
