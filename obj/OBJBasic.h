/// @file
/// The element records of the OBJ model: the four-component vector used for
/// positions, normals and texture coordinates, and the polygon face with its
/// corner lists stored inline.
#pragma once

#include <cstdint>

#include "platform/QOBJExport.h"

namespace WavefrontOBJ {

class OBJVectorArray;

/// A position, normal or texture coordinate of an OBJ file: x, y, z and the
/// weight w, in the file's units.
class QOBJ_EXPORT OBJVector {
 public:
  /// The x (or u) component.
  float x = 0.0f;
  /// The y (or v) component.
  float y = 0.0f;
  /// The z (or w texture) component.
  float z = 0.0f;
  /// The weight, 1 unless the file gives one.
  float w = 1.0f;

  /// Turns the vector about z by rz, then y by ry, then x by rx (radians).
  void rotate(float rx, float ry, float rz);
  /// The cross product of x, y and z with b's; w is 1.
  OBJVector cross(OBJVector const& b) const;
  /// Scaled copy of unit length; all four components are scaled.
  OBJVector normalizeTo1() const;
};

/// Corner slots of a face; the reader's message still says 8.
constexpr unsigned int kOBJMaxFaceVertices = 88;

/// One face of an OBJ file: its corners as 0-based indices into the model's
/// arrays, with its smoothing group, material and computed normal and centre.
/// The record is 1104 bytes, and the host reads it in place.
class QOBJ_EXPORT OBJFace {
 public:
  /// Corners, 0 to kOBJMaxFaceVertices.
  uint32_t _vertexCount;
  /// Vertex index of each corner. Only the first _vertexCount slots of the
  /// three lists are ever read, so they are left unset on construction and
  /// only those are copied.
  uint32_t _vertexIndices[kOBJMaxFaceVertices];
  /// Texture-coordinate index of each corner (when _hasTexture).
  uint32_t _textureIndices[kOBJMaxFaceVertices];
  /// Normal index of each corner (when _hasNormal).
  uint32_t _normalIndices[kOBJMaxFaceVertices];
  /// True when the corners name texture coordinates.
  bool _hasTexture;
  /// True when the corners name normals.
  bool _hasNormal;
  /// The smoothing-group number (s line), 0 for none.
  uint32_t _smoothingGroup;
  /// Index into the model's materials (usemtl), -1 for none.
  int32_t _materialIndex;
  /// The unit normal, from the first three corners (ComputeNormalAndCenter).
  OBJVector _normal;
  /// The mean of the corners' positions (ComputeNormalAndCenter).
  OBJVector _center;

  /// A face without corners, material or smoothing group.
  OBJFace();
  /// Copies every field except _normal and _center, which take their defaults.
  ///@{
  OBJFace(OBJFace const& other);
  OBJFace& operator=(OBJFace const& other);
  ///@}

  /// Adds a corner; a repeated vertex is dropped (true), an 89th corner is
  /// refused (false).
  bool addVertex(unsigned int v, unsigned int t, unsigned int n, bool hasTexture, bool hasNormal);
  /// The mean of the corners' positions in `vertices`.
  OBJVector getCenter(OBJVectorArray const& vertices) const;
  /// The unit normal of the first three corners in `vertices`; (0, 0, 0, 1)
  /// for fewer than three corners.
  OBJVector getNormal(OBJVectorArray const& vertices) const;
  /// Sets _normal and _center from `vertices`.
  void ComputeNormalAndCenter(OBJVectorArray const& vertices);
  /// Reverses the order of the vertex indices only.
  void ReverseFace();
  /// Nothing: there is no display to draw on.
  void RenderNormal(float length);
};

/// (0, 0, 0, 1), handed out where no vector exists.
QOBJ_EXPORT extern const OBJVector gZeroVector;
/// A face without corners, handed out where no face exists.
QOBJ_EXPORT extern const OBJFace gNullFace;

}  // namespace WavefrontOBJ
