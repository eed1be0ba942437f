// Small in-memory OBJ models for the query, geometry, writer and transfer
// tests, put together face by face the way the reader fills a model: every
// face is added with addFace and filed under its groups.
#pragma once

#include <cstdint>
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

// A model of vertexCount vertices (v % 7, v / 7, 0) and the faces given,
// each with its smoothing group recorded as the reader records it.
struct TestFace {
  std::vector<uint32_t> corners;  // 0-based vertex indices
  std::vector<std::string> groups;
  uint32_t smoothing = 0;
};

inline std::unique_ptr<OBJModel> MakeModel(uint32_t vertexCount, const std::vector<TestFace>& faces) {
  auto model = NewModel();
  for (uint32_t v = 0; v < vertexCount; ++v) AddVertex(*model, float(v % 7), float(v / 7), 0);
  for (const TestFace& spec : faces) {
    AddFace(*model, {.vertices = spec.corners, .groups = spec.groups, .smoothing = spec.smoothing});
    bool known = false;
    for (uint32_t i = 0; i < model->_smoothingGroupCount; ++i) known |= model->_smoothingGroups[i] == spec.smoothing;
    if (!known) model->_smoothingGroups[model->_smoothingGroupCount++] = spec.smoothing;
  }
  return model;
}

// A grid of w x h quads over (w + 1) x (h + 1) vertices, row by row; the
// quad at column x, row y has corners (x, y), (x + 1, y), (x + 1, y + 1),
// (x, y + 1) and is face y * w + x.
inline std::vector<TestFace> GridQuads(uint32_t w, uint32_t h, const std::string& group) {
  std::vector<TestFace> faces;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const uint32_t v = y * (w + 1) + x;
      faces.push_back({{v, v + 1, v + w + 2, v + w + 1}, {group}, 1});
    }
  return faces;
}

}  // namespace qobj::test
