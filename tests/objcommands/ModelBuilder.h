// Small in-memory models for the query, geometry and writer tests.
#pragma once

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "obj/OBJModel.h"

namespace qobj::test {

using WavefrontOBJ::OBJFace;
using WavefrontOBJ::OBJMaterial;
using WavefrontOBJ::OBJModel;
using WavefrontOBJ::OBJVector;

struct Corner {
  uint32_t v, t = 0, n = 0;
};

struct FaceSpec {
  std::vector<uint32_t> vertices;  // 0-based
  std::vector<std::string> groups = {};
  int32_t material = -1;
  uint32_t smoothing = 0;
  std::vector<uint32_t> texture = {};  // empty: no texture indices
  std::vector<uint32_t> normal = {};   // empty: no normal indices
};

inline std::unique_ptr<OBJModel> NewModel() { return std::make_unique<OBJModel>(true); }

inline void AddVertex(OBJModel& m, float x, float y, float z) { m._vertices->push_back(OBJVector{x, y, z, 1}); }
inline void AddTexture(OBJModel& m, float u, float v, float w = 0) {
  m._textureCoords->push_back(OBJVector{u, v, w, 1});
}
inline void AddNormal(OBJModel& m, float x, float y, float z) { m._normals->push_back(OBJVector{x, y, z, 1}); }
inline void AddMaterial(OBJModel& m, const std::string& name) {
  OBJMaterial material;
  material._name = name;
  m.addMaterial(material);
}
// A row of n vertices (i, 0, 0).
inline void AddVertices(OBJModel& m, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) AddVertex(m, float(i), float(i % 7), 0);
}

inline OBJFace MakeFace(const FaceSpec& spec) {
  OBJFace face;
  for (size_t c = 0; c < spec.vertices.size(); ++c) {
    face.addVertex(spec.vertices[c], spec.texture.empty() ? 0 : spec.texture[c],
                   spec.normal.empty() ? 0 : spec.normal[c], !spec.texture.empty(), !spec.normal.empty());
  }
  face._materialIndex = spec.material;
  face._smoothingGroup = spec.smoothing;
  return face;
}

// Adds the face and files it in its groups, as the reader does.
inline uint32_t AddFace(OBJModel& m, const FaceSpec& spec) {
  OBJFace face = MakeFace(spec);
  m.addFace(face);
  const uint32_t index = m._faces->_count - 1;
  for (const std::string& g : spec.groups) m.addFaceToGroup(g, index);
  return index;
}

}  // namespace qobj::test
