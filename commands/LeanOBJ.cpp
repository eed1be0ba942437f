#include "commands/LeanOBJ.h"

#include <cfloat>
#include <cmath>
#include <initializer_list>

#include "commands/CommandFrame_internal.h"
#include "commands/LeanOBJ_internal.h"

LeanLineList inOBJ;

namespace {

using namespace qobj::lean;

// Fills `lines` with the scaler's header and the file's lines, vertex lines
// rewritten. A vertex line whose numbers cannot all be read is kept as it
// is rather than written with numbers it does not have.
bool ReadScaled(const char* path, float scale, LeanLineList& lines) {
  LineReader reader(path);
  if (!reader.opened()) return false;
  lines.push_back(kScaleHeader);
  const bool scaled = scale > 0;
  char vertex[kVertexLineMax];
  const ReadStatus status = reader.ForEachLine([&](std::string_view line) {
    float xyz[3];
    if (IsVertexLine(line) && ParseVertex(line, xyz)) {
      if (scaled)
        for (float& c : xyz) c *= scale;
      lines.push_back(std::string_view(vertex, size_t(FormatVertexLine(vertex, xyz) - vertex)));
    } else {
      lines.push_back(line);
    }
  });
  // A read that fails part-way is a failure: writing what was read would
  // cut the file short.
  return status == ReadStatus::kDone;
}

bool WriteLists(const char* operation, const char* path, std::string_view header,
                std::initializer_list<const LeanLineList*> lists) {
  SafeFileWriter out;
  bool ok = out.Open(path);
  if (ok && !header.empty()) ok = out.Write(header) && out.Write("\n");
  for (const LeanLineList* list : lists) {
    if (!ok) break;
    ok = list->ForEachBlock([&](std::string_view block) { return out.Write(block); });
  }
  if (ok) ok = out.Commit();
  if (!ok) ReportCannotWrite(operation, path);
  return ok;
}

// The host's factor as a float; values beyond the float range become
// infinities rather than undefined conversions.
float ScaleFromValue(double value) {
  if (std::isnan(value)) return float(value);
  if (value > double(FLT_MAX)) return INFINITY;
  if (value < -double(FLT_MAX)) return -INFINITY;
  return float(value);
}

}  // namespace

bool LeanReadOBJ(const char* path, float scale) noexcept {
  inOBJ.clear();
  if (path == nullptr) return false;
  try {
    if (ReadScaled(path, scale, inOBJ)) return true;
  } catch (...) {
  }
  inOBJ.clear();
  return false;
}

bool LeanWriteOBJ(const char* path) noexcept {
  if (inOBJ.empty() || path == nullptr) return false;
  try {
    if (!WriteLists("LeanWriteOBJ", path, {}, {&inOBJ})) return false;
  } catch (...) {
    return false;
  }
  inOBJ.clear();
  return true;
}

bool LeanSwapVerts(const char* source, const char* destination) noexcept {
  if (source == nullptr || destination == nullptr) return false;
  try {
    LeanLineList sourceVertices;
    {
      LineReader reader(source);
      const ReadStatus status = reader.ForEachLine([&](std::string_view line) {
        if (IsVertexLine(line)) sourceVertices.push_back(line);
      });
      if (status != ReadStatus::kDone || sourceVertices.empty()) return false;
    }
    // The destination's own vertex lines are replaced, so only counted.
    size_t destinationVertices = 0;
    LeanLineList others;
    {
      LineReader reader(destination);
      const ReadStatus status = reader.ForEachLine([&](std::string_view line) {
        if (IsVertexLine(line))
          ++destinationVertices;
        else if (line.empty() || line[0] != '#')
          others.push_back(line);
      });
      if (status != ReadStatus::kDone || destinationVertices == 0) return false;
    }
    if (destinationVertices != sourceVertices.size() || others.empty()) return false;
    return WriteLists("LeanSwapVerts", destination, kSwapHeader, {&sourceVertices, &others});
  } catch (...) {
    return false;
  }
}

QOBJ_COMMAND(ScaleOBJModel) {
  return qobj::command::Guarded(-1, [&] {
    if (!LeanReadOBJ(text, ScaleFromValue(value))) return -1.0f;
    if (!LeanWriteOBJ(buffer1)) return -2.0f;
    return 0.0f;
  });
}

QOBJ_COMMAND(SwapVertices) {
  return qobj::command::Guarded(-1, [&] {
    if (text == nullptr || buffer1 == nullptr) return -2.0f;
    return LeanSwapVerts(text, buffer1) ? 0.0f : -1.0f;
  });
}
