// What the model does to its vertex positions (mirroring, scaling,
// swapping with another model) and the texture-space tests on a face.
#include <bit>
#include <cmath>
#include <cstdint>
#include <utility>

#include "obj/OBJModel.h"
#include "obj/OBJ_internal.h"

namespace WavefrontOBJ {
namespace {

using qobj::obj::CountOf;

constexpr uint32_t kSignBit = 0x80000000u;

// Flips the sign bit itself, so 0 becomes -0 and a NaN keeps its payload.
void FlipSign(float& component) {
  component = std::bit_cast<float>(std::bit_cast<uint32_t>(component) ^ kSignBit);
}

// A face's texture polygon can be read only when it has texture indices and
// every one of them names a stored texture coordinate.
bool HasReadableTexturePolygon(const OBJFace& face, const OBJVectorArray* textureCoords) {
  // The corner count is bounded first, as it limits the loop over the face's index array.
  if (!face._hasTexture || face._vertexCount > kOBJMaxFaceVertices) return false;
  const uint32_t count = CountOf(textureCoords);
  for (uint32_t i = 0; i < face._vertexCount; ++i) {
    if (face._textureIndices[i] >= count) return false;
  }
  return true;
}

// Crossings of the ray from (u, v) towards growing u with the polygon's
// edges; the polygon has been checked to be readable.
bool InsidePolygon(const OBJFace& face, const OBJVectorArray& textureCoords, double u, double v) {
  const uint32_t m = face._vertexCount;
  uint32_t crossings = 0;
  for (uint32_t i = 0; i < m; ++i) {
    // Each edge runs from the previous corner to this one; corner 0 pairs with the last and closes
    // the outline.
    const uint32_t j = i == 0 ? m - 1 : i - 1;
    const OBJVector& a = textureCoords[face._textureIndices[j]];
    const OBJVector& b = textureCoords[face._textureIndices[i]];
    const double ay = a.y, by = b.y;
    // An edge includes its lower end but not its upper one, so a corner shared by two rising edges
    // counts once. Horizontal edges never pass, which keeps dy below from being zero.
    if (!((ay <= v && v < by) || (by <= v && v < ay))) continue;
    const float dy = b.y - a.y;
    const float dx = b.x - a.x;
    // The edge from (0, 0) to (2, 1) is at x = 1 for v = 0.5, so it counts for u = 0.5 but not for
    // u = 1.
    const double x = double(a.x) + (v - ay) / double(dy) * double(dx);
    if (x > u) ++crossings;
  }
  return (crossings & 1u) != 0;
}

}  // namespace

void OBJModel::FlipAxis(int axis) {
  if (_vertices != nullptr) {
    for (uint32_t i = 0; i < _vertices->_count; ++i) {
      OBJVector& p = (*_vertices)[i];
      FlipSign(axis == 0 ? p.x : axis == 1 ? p.y : p.z);
    }
  }
  // Done after the whole loop, since a face may use vertices from anywhere in the array.
  if (_faces != nullptr && _vertices != nullptr) _faces->ComputeNormalsAndCenters(*_vertices);
}

void OBJModel::ReSizeVerts(float factor) {
  if (_vertices == nullptr) return;
  for (uint32_t i = 0; i < _vertices->_count; ++i) {
    OBJVector& p = (*_vertices)[i];
    p.x *= factor;
    p.y *= factor;
    p.z *= factor;
  }
}

bool OBJModel::SwapVertices(OBJModel& other) {
  // Faces refer to vertices by index, so only arrays of equal length can change places.
  if (CountOf(_vertices) != CountOf(other._vertices)) return false;
  std::swap(_vertices, other._vertices);
  return true;
}

bool OBJModel::insideTexture(OBJFace& face, double u, double v) {
  if (!HasReadableTexturePolygon(face, _textureCoords)) return false;
  return InsidePolygon(face, *_textureCoords, u, v);
}

// Narrows the part [tEnter, tLeave] of the segment that lies left of every edge, which is the
// inside of a convex counter-clockwise polygon. In the unit square, (-1, 0.5) to (1, 0.5) enters
// at t = 0.5, giving q0 = (0, 0.5) and q1 = (1, 0.5). A segment that misses leaves q0 and q1
// unchanged.
bool OBJModel::intersectTexture(OBJVector& p0, OBJVector& p1, OBJFace& face, OBJVector& q0,
                                OBJVector& q1) {
  if (!HasReadableTexturePolygon(face, _textureCoords)) return false;
  const OBJVectorArray& coords = *_textureCoords;
  if (p0.x == p1.x && p0.y == p1.y && p0.z == p1.z && p0.w == p1.w) {
    q0 = p0;
    q1 = p1;
    return InsidePolygon(face, coords, p0.x, p0.y);
  }
  const float dx = p1.x - p0.x, dy = p1.y - p0.y, dz = p1.z - p0.z;
  float tEnter = 0.0f, tLeave = 1.0f;
  const uint32_t m = face._vertexCount;
  for (uint32_t i = 0; i < m; ++i) {
    const uint32_t j = i == 0 ? m - 1 : i - 1;
    const OBJVector& a = coords[face._textureIndices[j]];
    const OBJVector& b = coords[face._textureIndices[i]];
    const float ex = b.x - a.x, ey = b.y - a.y;
    // n > 0 when p0 lies left of the edge, inside a counter-clockwise polygon.
    const float n = (p0.y - a.y) * ex - (p0.x - a.x) * ey;
    const float d = dy * ex - ey * dx;
    // A segment parallel to the edge never crosses it: it is either wholly outside, or this edge
    // sets no limit. This also avoids dividing by almost zero.
    if (std::fabs(d) < 1e-30) {
      if (n < 0.0f) return false;
      continue;
    }
    const float t = n / -d;
    // The distance to the edge changes as n + t * d, so a negative d means the segment is going
    // out through this edge and a positive one that it is coming in.
    if (-d >= 0.0f) {
      if (t < tLeave) {
        if (t < tEnter) return false;
        tLeave = t;
      }
    } else if (t > tEnter) {
      if (t > tLeave) return false;
      tEnter = t;
    }
  }
  q0 = OBJVector{p0.x + tEnter * dx, p0.y + tEnter * dy, p0.z + tEnter * dz, 1.0f};
  q1 = OBJVector{p0.x + tLeave * dx, p0.y + tLeave * dy, p0.z + tLeave * dz, 1.0f};
  return true;
}

}  // namespace WavefrontOBJ
