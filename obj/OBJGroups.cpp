// The model's queries by group and smoothing group: vertex spans, face
// counts, membership, and a group extracted as a model of its own.
#include <algorithm>
#include <memory>
#include <stdexcept>

#include "obj/OBJListedFaces.h"
#include "obj/OBJModel.h"
#include "obj/OBJ_internal.h"

namespace WavefrontOBJ {
namespace {

// Answers queries over the faces of a group or smoothing group and builds a separate model from
// one group. The span queries fold the corners of the chosen faces into a lowest and a highest
// vertex index; ExtractGroup copies that whole span and shifts the corners to match. Group numbers
// index _groupNames, whose names in turn key the face lists in _groups. The vertex-to-face queries
// read _links, so LinkVertsToFaces has to run first; until then they answer 0 or -1.
constexpr uint32_t kSmallBlockVertexLimit = 64000;

using qobj::obj::CountOf;

// Widens [first, max] by the face's corners; unsigned comparisons.
void WidenSpan(const OBJFace& face, uint32_t& first, uint32_t& max) {
  for (uint32_t c = 0; c < face._vertexCount; ++c) {
    const uint32_t v = face._vertexIndices[c];
    if (v < first) first = v;
    if (v > max) max = v;
  }
}

}  // namespace

unsigned int OBJModel::GetGroupVertexRange(unsigned int group, unsigned int& first) {
  const uint32_t vertexCount = CountOf(_vertices);
  // Starting at the vertex count lets any valid corner lower it, and it is also what the caller
  // gets in first when the group is unknown or empty.
  first = vertexCount;
  if (vertexCount == 0 || group >= _groupNames.size()) return 0;
  const auto found = _groups.find(_groupNames[group]);
  if (found == _groups.end()) return 0;
  uint32_t max = 0;
  if (_faces != nullptr) {
    qobj::obj::ForEachListedFace<false>(*_faces, found->second._elements, qobj::obj::NothingSoon{},
                                        [&](uint32_t, const OBJFace& face) {
                                          WidenSpan(face, first, max);
                                          return true;
                                        });
  }
  // With no corner visited, first is still the vertex count and max 0, so the test also keeps the
  // unsigned subtraction from wrapping. Corners 7, 5 and 9 give first 5 and a count of 5, which
  // includes vertices in the span that no face of the group uses.
  return max > first ? max - first + 1 : 0;
}

unsigned int OBJModel::GetSmoothingGroupVertexRange(unsigned int number, unsigned int& first) {
  first = CountOf(_vertices);
  const uint32_t faceCount = CountOf(_faces);
  uint32_t max = 0, count = 0;
  for (uint32_t f = 0; f < faceCount; ++f) {
    const OBJFace& face = (*_faces)[f];
    if (face._smoothingGroup != number) continue;
    WidenSpan(face, first, max);
    // first only falls and max only rises, so the value left by the last matching face covers them
    // all.
    if (max > first) count = max - first + 1;
  }
  return count;
}

unsigned int OBJModel::GetSmoothingGroupFaceCount(unsigned int number) {
  const uint32_t faceCount = CountOf(_faces);
  uint32_t count = 0;
  for (uint32_t f = 0; f < faceCount; ++f) {
    if ((*_faces)[f]._smoothingGroup == number) ++count;
  }
  return count;
}

bool OBJModel::IsFaceInGroup(unsigned int face, std::string const& name) {
  const auto found = _groups.find(name);
  if (found == _groups.end()) return false;
  const std::vector<uint32_t>& faces = found->second._elements;
  return std::find(faces.begin(), faces.end(), face) != faces.end();
}

std::string OBJModel::GetFaceGroupName(unsigned int face) {
  // Names are tried in the order in which the groups got their first face, so a face listed in
  // several groups reports the earliest of them.
  for (const std::string& name : _groupNames) {
    if (IsFaceInGroup(face, name)) return name;
  }
  return "default";
}

OBJElementList const& OBJModel::getGroupElements(std::string name) const {
  const auto found = _groups.find(name);
  if (found == _groups.end()) throw std::out_of_range("Out of bounds");
  return found->second;
}

unsigned int OBJModel::GetFaceForVertexIndex(unsigned int vertex, int k) {
  if (_links == nullptr || vertex >= _links->_count) return 0;
  const OBJLinks& links = (*_links)[vertex];
  // The cast turns a negative k into a huge number, so one comparison rejects both ends. The 0
  // returned is also a valid face index; GetVertToFaceCount tells the cases apart.
  if (static_cast<unsigned int>(k) >= links.size()) return 0;
  return static_cast<unsigned int>(links[static_cast<unsigned int>(k)]);
}

int OBJModel::GetVertToFaceCount(unsigned int vertex) {
  if (_links == nullptr || vertex >= _links->_count) return -1;
  return static_cast<int>((*_links)[vertex].size());
}

bool OBJModel::IsSubsetOf(OBJModel const& other) const {
  if (_vertices == nullptr || other._vertices == nullptr) return false;
  return _vertices->IsSubsetOf(*other._vertices);
}

// The new model gets copies of all the materials, so every face keeps its
// material and each material index still names a material of the new model.
OBJModel* OBJModel::ExtractGroup(unsigned int group) {
  uint32_t first = 0;
  const uint32_t count = GetGroupVertexRange(group, first);
  if (count == 0) return nullptr;
  const std::string name = _groupNames[group];
  const std::vector<uint32_t> faces = _groups.at(name)._elements;

  auto extracted = std::make_unique<OBJModel>(count <= kSmallBlockVertexLimit);
  for (uint32_t v = 0; v < count; ++v) {
    // Returning early frees the partly built model through the unique_ptr.
    if (!extracted->_vertices->push_back((*_vertices)[first + v])) return nullptr;
  }
  // Materials go in before the faces, because addFace files a face under its material only when
  // that material's list already exists.
  for (const OBJMaterial& material : _materials) extracted->addMaterial(material);

  const uint32_t faceCount = CountOf(_faces);
  const auto materialCount = _materials.size();
  for (uint32_t k = 0; k < faces.size(); ++k) {
    if (faces[k] >= faceCount) return nullptr;
    OBJFace face = (*_faces)[faces[k]];
    // first is the lowest corner of the group, so this cannot wrap: with first 5, corner 9 becomes
    // 4. It has to precede addFace, which computes the normal and centre from the new model's
    // vertices.
    for (uint32_t c = 0; c < face._vertexCount; ++c) face._vertexIndices[c] -= first;
    // Only positions were copied, so texture and normal indices would refer to arrays that are
    // empty in the new model.
    face._hasTexture = false;
    face._hasNormal = false;
    if (face._materialIndex < 0 || size_t(face._materialIndex) >= materialCount) face._materialIndex = -1;
    extracted->addFace(face);
    // addFace returns nothing, so a failed append shows only in the count. The check also keeps k
    // equal to the new face's index, which the next line files in the group.
    if (extracted->_faces->_count != k + 1) return nullptr;
    extracted->addFaceToGroup(name, k);
  }
  return extracted.release();
}

}  // namespace WavefrontOBJ
