// The element records: OBJVector's arithmetic, and OBJFace's construction,
// copying and reversal (its corners, normal and centre are in
// OBJFaceCorners.cpp).
#include "obj/OBJBasic.h"

#include <cmath>
#include <cstring>

namespace WavefrontOBJ {

const OBJVector gZeroVector{};
const OBJFace gNullFace{};

// The z turn yields x1 and y1, the y turn takes x1 and the old z, and the x turn takes y1 and z1.
// Turning (1, 0, 0) by rz = pi/2 gives about (0, 1, 0). The weight w stays as it is.
void OBJVector::rotate(float rx, float ry, float rz) {
  // Sines and cosines in double; every new coordinate is rounded to float
  // before it is used again.
  const double sz = std::sin(double(rz)), cz = std::cos(double(rz));
  const double sy = std::sin(double(ry)), cy = std::cos(double(ry));
  const double sx = std::sin(double(rx)), cx = std::cos(double(rx));
  const float x1 = float(double(x) * cz - double(y) * sz);
  const float y1 = float(double(x) * sz + double(y) * cz);
  const float x2 = float(double(x1) * cy + double(z) * sy);
  const float z1 = float(-double(x1) * sy + double(z) * cy);
  const float y2 = float(double(y1) * cx - double(z1) * sx);
  const float z2 = float(double(y1) * sx + double(z1) * cx);
  // The members are written only now because the lines above still read the old x, y and z.
  x = x2;
  y = y2;
  z = z2;
}

// Order matters: (1, 0, 0) with b = (0, 1, 0) gives (0, 0, 1), and swapping the two negates it.
// The result is not scaled to unit length.
OBJVector OBJVector::cross(OBJVector const& b) const {
  return OBJVector{y * b.z - z * b.y, z * b.x - x * b.z, x * b.y - y * b.x, 1.0f};
}

// The length is taken from x, y and z alone, which must not all be 0, or f is infinite. For (3, 0,
// 4, 1) f is 0.2 and the result (0.6, 0, 0.8, 0.2).
OBJVector OBJVector::normalizeTo1() const {
  const float f = 1.0f / std::sqrt(x * x + y * y + z * z);
  return OBJVector{x * f, y * f, z * f, w * f};
}

OBJFace::OBJFace()
    : _vertexCount(0), _hasTexture(false), _hasNormal(false), _smoothingGroup(0), _materialIndex(-1) {}

OBJFace::OBJFace(OBJFace const& other)
    : _vertexCount(other._vertexCount),
      _hasTexture(other._hasTexture),
      _hasNormal(other._hasNormal),
      _smoothingGroup(other._smoothingGroup),
      _materialIndex(other._materialIndex) {
  // For a triangle this is 12 bytes from each list.
  const size_t bytes = size_t(_vertexCount) * sizeof(uint32_t);
  std::memcpy(_vertexIndices, other._vertexIndices, bytes);
  std::memcpy(_textureIndices, other._textureIndices, bytes);
  std::memcpy(_normalIndices, other._normalIndices, bytes);
}

OBJFace& OBJFace::operator=(OBJFace const& other) {
  // The memcpy calls below must not be given overlapping ranges, which self-assignment would do.
  if (this == &other) return *this;
  _vertexCount = other._vertexCount;
  const size_t bytes = size_t(_vertexCount) * sizeof(uint32_t);
  std::memcpy(_vertexIndices, other._vertexIndices, bytes);
  std::memcpy(_textureIndices, other._textureIndices, bytes);
  std::memcpy(_normalIndices, other._normalIndices, bytes);
  _hasTexture = other._hasTexture;
  _hasNormal = other._hasNormal;
  _smoothingGroup = other._smoothingGroup;
  _materialIndex = other._materialIndex;
  // Unlike the copy constructor, assignment carries the computed normal and centre along;
  // OBJFaceArray::push_back relies on this.
  _normal = other._normal;
  _center = other._center;
  return *this;
}

void OBJFace::ReverseFace() {
  const uint32_t n = _vertexCount;
  // Swaps pairs from both ends inwards, so {5, 6, 7} takes one swap to become {7, 6, 5} and an odd
  // middle entry stays put.
  for (uint32_t i = 0; i < n / 2; ++i) {
    const uint32_t swap = _vertexIndices[i];
    _vertexIndices[i] = _vertexIndices[n - 1 - i];
    _vertexIndices[n - 1 - i] = swap;
  }
}

void OBJFace::RenderNormal(float) {}

}  // namespace WavefrontOBJ
