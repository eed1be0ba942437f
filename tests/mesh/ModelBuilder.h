// Small OBJ models put together face by face, the way the reader fills a
// model: every face is added with addFace and filed under its groups.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "obj/OBJModel.h"

namespace qobj::test {

struct TestFace {
  std::vector<uint32_t> corners;  // 0-based vertex indices
  std::vector<std::string> groups;
  uint32_t smoothing = 0;
};

inline std::unique_ptr<WavefrontOBJ::OBJModel> MakeModel(uint32_t vertexCount, const std::vector<TestFace>& faces) {
  auto model = std::make_unique<WavefrontOBJ::OBJModel>(true);
  for (uint32_t v = 0; v < vertexCount; ++v) {
    WavefrontOBJ::OBJVector p;
    p.x = float(v % 7);
    p.y = float(v / 7);
    model->_vertices->push_back(p);
  }
  for (const TestFace& spec : faces) {
    WavefrontOBJ::OBJFace face;
    for (uint32_t v : spec.corners) face.addVertex(v, 0, 0, false, false);
    face._smoothingGroup = spec.smoothing;
    model->addFace(face);
    for (const std::string& group : spec.groups) model->addFaceToGroup(group, model->_faces->_count - 1);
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
