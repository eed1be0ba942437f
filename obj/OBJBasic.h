/// @file
/// The element records of the OBJ model: the four-component vector used for
/// positions, normals and texture coordinates, and the polygon face with its
/// corner lists stored inline.
#pragma once

#include <cstdint>

#include "platform/QOBJExport.h"

namespace WavefrontOBJ {

class OBJVectorArray;

class QOBJ_EXPORT OBJVector {
 public:
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
  float w = 1.0f;

  /// Turns the vector about z by rz, then y by ry, then x by rx (radians).
  void rotate(float rx, float ry, float rz);
  OBJVector cross(OBJVector const& b) const;
  /// Scaled copy of unit length; all four components are scaled.
  OBJVector normalizeTo1() const;
};

/// Corner slots of a face; the reader's message still says 8.
constexpr unsigned int kOBJMaxFaceVertices = 88;

class QOBJ_EXPORT OBJFace {
 public:
  uint32_t _vertexCount;
  /// Only the first _vertexCount slots of the three lists are ever read, so
  /// they are left unset on construction and only those are copied.
  uint32_t _vertexIndices[kOBJMaxFaceVertices];
  uint32_t _textureIndices[kOBJMaxFaceVertices];
  uint32_t _normalIndices[kOBJMaxFaceVertices];
  bool _hasTexture;
  bool _hasNormal;
  uint32_t _smoothingGroup;
  int32_t _materialIndex;
  OBJVector _normal;
  OBJVector _center;

  OBJFace();
  /// Copies every field except _normal and _center, which take their defaults.
  OBJFace(OBJFace const& other);
  OBJFace& operator=(OBJFace const& other);

  /// Adds a corner; a repeated vertex is dropped (true), an 89th corner is
  /// refused (false).
  bool addVertex(unsigned int v, unsigned int t, unsigned int n, bool hasTexture, bool hasNormal);
  OBJVector getCenter(OBJVectorArray const& vertices) const;
  OBJVector getNormal(OBJVectorArray const& vertices) const;
  void ComputeNormalAndCenter(OBJVectorArray const& vertices);
  /// Reverses the order of the vertex indices only.
  void ReverseFace();
  void RenderNormal(float length);
};

QOBJ_EXPORT extern const OBJVector gZeroVector;
QOBJ_EXPORT extern const OBJFace gNullFace;

}  // namespace WavefrontOBJ
