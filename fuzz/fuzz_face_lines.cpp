// Arbitrary bytes as face lines, read in turn by ReadFaceLine (in the
// layout of the line before where they fit it) and each alone by
// ReadPlainFace, its reference: the first byte picks the element counts
// and how much of the buffer follows the last line, the rest is the lines.
// Each that starts as a plain face line is read both ways; the process
// stops where the two differ in the line they take or in any byte of the
// face record. A line the reference declines is skipped to its line feed.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "obj/OBJFaceLines_internal.h"
#include "obj/OBJVectorArray.h"

namespace {

using WavefrontOBJ::OBJFace;
using WavefrontOBJ::OBJVector;

constexpr uint32_t kPositions = 600;

const WavefrontOBJ::OBJVectorArray& Positions() {
  static const auto* positions = [] {
    auto* array = new WavefrontOBJ::OBJVectorArray(128);
    for (uint32_t i = 0; i < kPositions; ++i) {
      const float f = float(i);
      array->push_back(OBJVector{f * 0.5f - 7.0f, float(i % 13) - 6.0f, i % 5 == 0 ? -0.0f : f * 0.25f, 1.0f});
    }
    return array;
  }();
  return *positions;
}

bool SameFace(OBJFace const& a, OBJFace const& b) {
  if (a._vertexCount != b._vertexCount || a._hasTexture != b._hasTexture || a._hasNormal != b._hasNormal) return false;
  const size_t n = size_t(a._vertexCount) * sizeof(uint32_t);
  return std::memcmp(a._vertexIndices, b._vertexIndices, n) == 0 &&
         std::memcmp(a._textureIndices, b._textureIndices, n) == 0 &&
         std::memcmp(a._normalIndices, b._normalIndices, n) == 0 &&
         std::memcmp(&a._normal, &b._normal, sizeof a._normal) == 0 &&
         std::memcmp(&a._center, &b._center, sizeof a._center) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const unsigned choice = data[0];
  static const uint32_t kCounts[] = {kPositions, 9, 99, 0};
  const qobj::obj::ElementCounts counts{kCounts[choice % 3], kCounts[(choice / 3) % 4], kCounts[(choice / 12) % 4]};
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  // What follows the last line: nothing or enough for every load, and
  // the line feed that must stand at the end.
  text.append((choice / 48) % 2 == 0 ? 0 : 130, '7');
  // Its own copy, so that a read past the end shows under AddressSanitizer.
  char* buffer = static_cast<char*>(std::malloc(text.size() + 1));
  if (buffer == nullptr) std::abort();
  std::memcpy(buffer, text.data(), text.size());
  char* const end = buffer + text.size();
  *end = '\n';
  const qobj::obj::VertexLocator vertices(Positions());
  qobj::obj::FaceLayout layout;
  for (char* line = buffer; line < end;) {
    char* next = nullptr;
    if (qobj::obj::PlainFaceStart(line)) {
      OBJFace expected, got;
      next = qobj::obj::ReadPlainFace(line, end, counts, vertices, expected);
      if (qobj::obj::ReadFaceLine(line, end, counts, vertices, got, layout) != next) std::abort();
      if (next != nullptr && !SameFace(expected, got)) std::abort();
    }
    if (next == nullptr) {
      next = static_cast<char*>(std::memchr(line, '\n', size_t(end - line) + 1)) + 1;
    }
    line = next;
  }
  std::free(buffer);
  return 0;
}
