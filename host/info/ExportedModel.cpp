// The model the plug-in exports as `gOBJModel`, read through the public
// fields of the toolkit's OBJ classes, as code that links the toolkit reads
// it. Only this file of the stand-in host knows those classes; it calls
// none of their functions, since the host does not link the plug-in.
#include <algorithm>
#include <cmath>
#include <map>

#include "host/HostInfo.h"
#include "obj/OBJModel.h"

namespace kelvra {

namespace {

using WavefrontOBJ::OBJModel;

// Element i of a block array: block i / size, slot i % size.
template <typename Array>
const auto& Element(const Array& array, uint64_t i) {
  return array._blocks[i / array._blockSize][i % array._blockSize];
}

void ReadBounds(const WavefrontOBJ::OBJVectorArray& vertices, ModelDetails& details) {
  for (uint64_t i = 0; i < vertices._count; ++i) {
    const WavefrontOBJ::OBJVector& v = Element(vertices, i);
    const float xyz[3] = {v.x, v.y, v.z};
    if (!std::isfinite(xyz[0]) || !std::isfinite(xyz[1]) || !std::isfinite(xyz[2])) {
      ++details.nonFiniteVertices;
      continue;
    }
    for (int axis = 0; axis < 3; ++axis) {
      if (!details.hasBounds || xyz[axis] < details.min[axis]) details.min[axis] = xyz[axis];
      if (!details.hasBounds || xyz[axis] > details.max[axis]) details.max[axis] = xyz[axis];
    }
    details.hasBounds = true;
  }
}

}  // namespace

bool ReadModelDetails(const void* exported, ModelDetails& details) {
  if (exported == nullptr) return false;
  const OBJModel* model = *static_cast<OBJModel* const*>(exported);
  if (model == nullptr) return false;

  details = ModelDetails{};
  details.vertexCount = model->_vertices != nullptr ? model->_vertices->_count : 0;
  details.faceCount = model->_faces != nullptr ? model->_faces->_count : 0;
  for (const std::string& name : model->_groupNames) {
    const auto group = model->_groups.find(name);
    details.groupFaces.push_back(group == model->_groups.end() ? 0 : group->second._elements.size());
  }
  for (const WavefrontOBJ::OBJMaterial& material : model->_materials) details.materials.push_back(material._name);

  std::map<uint32_t, uint64_t> facesByNumber;
  for (uint64_t f = 0; f < details.faceCount; ++f) ++facesByNumber[Element(*model->_faces, f)._smoothingGroup];
  details.facesOutsideSmoothing = facesByNumber[0];
  const uint32_t recorded = std::min(model->_smoothingGroupCount, WavefrontOBJ::kOBJMaxSmoothingGroups);
  for (uint32_t i = 0; i < recorded; ++i) {
    const uint32_t number = model->_smoothingGroups[i];
    details.smoothingNumbers.push_back(number);
    const auto found = facesByNumber.find(number);
    details.smoothingFaces.push_back(found == facesByNumber.end() ? 0 : found->second);
  }

  if (model->_vertices != nullptr) ReadBounds(*model->_vertices, details);
  details.warnings = model->_errorText;
  return true;
}

}  // namespace kelvra
