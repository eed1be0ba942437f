// OBJFace's corners, normal and centre, through the inline forms the
// readers use, so that both give the same bits.
#include "obj/OBJFaceCorners_internal.h"

namespace WavefrontOBJ {

// Adding vertices 5, 7, 5 leaves two corners: the repeat's t, n and flags are discarded even where
// they differ.
bool OBJFace::addVertex(unsigned int v, unsigned int t, unsigned int n, bool hasTexture,
                        bool hasNormal) {
  return qobj::obj::AddCorner(*this, v, t, n, hasTexture, hasNormal);
}

OBJVector OBJFace::getCenter(OBJVectorArray const& vertices) const {
  const OBJVector* points[kOBJMaxFaceVertices];
  // Clamped so that a count past the limit cannot run the loop beyond points.
  const uint32_t n = _vertexCount < kOBJMaxFaceVertices ? _vertexCount : kOBJMaxFaceVertices;
  for (uint32_t i = 0; i < n; ++i) points[i] = &vertices[_vertexIndices[i]];
  return qobj::obj::FaceCenter(points, n);
}

OBJVector OBJFace::getNormal(OBJVectorArray const& vertices) const {
  // Tested before corners 0 to 2 are looked up below; FaceNormal's own test would come too late.
  if (_vertexCount < 3) return OBJVector{};
  const OBJVector* points[3] = {&vertices[_vertexIndices[0]], &vertices[_vertexIndices[1]],
                                &vertices[_vertexIndices[2]]};
  return qobj::obj::FaceNormal(points, 3);
}

// Stores results, so call it again after vertices change.
void OBJFace::ComputeNormalAndCenter(OBJVectorArray const& vertices) {
  _normal = getNormal(vertices);
  _center = getCenter(vertices);
}

}  // namespace WavefrontOBJ
