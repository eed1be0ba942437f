// A face's corners, normal and centre as every reader and OBJFace itself
// work them out: inline, so that a reader's per-face loop makes no calls,
// with the element counts a face line's indices are checked against.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#include "obj/OBJBasic.h"
#include "obj/OBJVectorArray.h"
#include "obj/OBJ_internal.h"

namespace qobj::obj {

// Elements read before a line: what its face may refer to.
struct ElementCounts {
  uint32_t vertices = 0;
  uint32_t textureCoords = 0;
  uint32_t normals = 0;
};

// Where a face's corner finds its position.
using VertexLocator = ElementLocator<const WavefrontOBJ::OBJVectorArray>;

// OBJFace::addVertex, inline for the readers' loops: a corner that repeats
// a vertex is dropped (true), an 89th corner refused (false); the flags of
// the corner added last win.
inline bool AddCorner(WavefrontOBJ::OBJFace& face, uint32_t v, uint32_t t, uint32_t n, bool hasTexture,
                      bool hasNormal) {
  const uint32_t count = face._vertexCount;
  for (uint32_t i = 0; i < count; ++i) {
    if (face._vertexIndices[i] == v) return true;
  }
  if (count >= WavefrontOBJ::kOBJMaxFaceVertices) return false;
  face._vertexIndices[count] = v;
  face._textureIndices[count] = t;
  face._normalIndices[count] = n;
  face._hasTexture = hasTexture;
  face._hasNormal = hasNormal;
  face._vertexCount = count + 1;
  return true;
}

// The normal and the centre of a face from the positions of its first
// `count` corners, as OBJFace computes them: fewer than three corners (no
// corner for the centre) give the default vector.
inline WavefrontOBJ::OBJVector FaceNormal(const WavefrontOBJ::OBJVector* const* points, uint32_t count) {
  using WavefrontOBJ::OBJVector;
  if (count < 3) return OBJVector{};
  const OBJVector& p0 = *points[0];
  const OBJVector& p1 = *points[1];
  const OBJVector& p2 = *points[2];
  // OBJVector::cross and normalizeTo1 written out, the same operations in
  // the same order, so that the per-face loop makes no calls.
  const float ax = p1.x - p0.x, ay = p1.y - p0.y, az = p1.z - p0.z;
  const float bx = p2.x - p0.x, by = p2.y - p0.y, bz = p2.z - p0.z;
  const float cx = ay * bz - az * by, cy = az * bx - ax * bz, cz = ax * by - ay * bx;
  const float f = 1.0f / std::sqrt(cx * cx + cy * cy + cz * cz);
  return OBJVector{cx * f, cy * f, cz * f, 1.0f * f};
}

// Four floats, of which a position takes x, y and z: its lanes computed
// as the same floats would be one by one, with the same bits.
using Float4 = float __attribute__((vector_size(16)));

inline Float4 LoadFloat4(const WavefrontOBJ::OBJVector* v) {
  Float4 f;
  std::memcpy(&f, v, sizeof f);
  return f;
}

// The normal and centre of a face of `count` corners, three at least, the
// first three at p0, p1 and p2, whose positions sum to `sums` (in
// FaceCenter's order, lane by lane), as FaceNormal and FaceCenter give
// them: the cross product's lanes at once, and the normal's division with
// the centre's three.
inline void NormalAndCenter(Float4 p0, Float4 p1, Float4 p2, Float4 sums, uint32_t count, Float4& normal,
                            Float4& center) {
  const Float4 a = p1 - p0, b = p2 - p0;
  Float4 c = __builtin_shufflevector(a, a, 1, 2, 0, 3) * __builtin_shufflevector(b, b, 2, 0, 1, 3) -
             __builtin_shufflevector(a, a, 2, 0, 1, 3) * __builtin_shufflevector(b, b, 1, 2, 0, 3);
  const Float4 squares = c * c;
  const float n = float(count);
  sums[3] = 1.0f;
  center = sums / Float4{n, n, n, std::sqrt(squares[0] + squares[1] + squares[2])};
  c[3] = 1.0f;
  normal = c * center[3];
  center[3] = 1.0f;
}

// A face's normal (FaceNormal) and centre from the positions of its
// `count` corners, at least one, whose coordinates sum (in FaceCenter's
// order) to sx, sy and sz: the same bits, with the divisions made at once
// (NormalAndCenter), which a face's read otherwise waits on the divider
// for.
inline void SetNormalAndCenter(const WavefrontOBJ::OBJVector* const* points, uint32_t count, float sx, float sy,
                               float sz, WavefrontOBJ::OBJFace& face) {
  using WavefrontOBJ::OBJVector;
  if (count < 3) {
    const float n = float(count);
    face._normal = OBJVector{};
    face._center = OBJVector{sx / n, sy / n, sz / n, 1.0f};
    return;
  }
  Float4 normal, center;
  NormalAndCenter(LoadFloat4(points[0]), LoadFloat4(points[1]), LoadFloat4(points[2]), Float4{sx, sy, sz, 0.0f},
                  count, normal, center);
  static_assert(sizeof(OBJVector) == sizeof(Float4));
  std::memcpy(static_cast<void*>(&face._normal), &normal, sizeof normal);
  std::memcpy(static_cast<void*>(&face._center), &center, sizeof center);
}

inline WavefrontOBJ::OBJVector FaceCenter(const WavefrontOBJ::OBJVector* const* points, uint32_t count) {
  using WavefrontOBJ::OBJVector;
  if (count == 0) return OBJVector{};
  float sx = 0.0f, sy = 0.0f, sz = 0.0f;
  for (uint32_t i = 0; i < count; ++i) {
    sx += points[i]->x;
    sy += points[i]->y;
    sz += points[i]->z;
  }
  const float n = float(count);
  return OBJVector{sx / n, sy / n, sz / n, 1.0f};
}

}  // namespace qobj::obj
