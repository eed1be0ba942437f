#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "commands/CommandFrame_internal.h"
#include "commands/Mesh3DUtils.h"
#include "commands/Mesh3DUtils_internal.h"
#include "obj/OBJCount.h"
#include "obj/OBJModel.h"
#include "obj/OBJListedFaces.h"

using namespace qobj::command;
using WavefrontOBJ::OBJFace;
using WavefrontOBJ::OBJLinkArray;
using WavefrontOBJ::OBJLinks;
using WavefrontOBJ::OBJModel;
namespace layout = host_layout;

namespace {

using qobj::obj::CountOf;

uint32_t SmoothingGroupCount(const OBJModel& model) {
  return model._smoothingGroupCount < WavefrontOBJ::kOBJMaxSmoothingGroups ? model._smoothingGroupCount
                                                                            : WavefrontOBJ::kOBJMaxSmoothingGroups;
}

// Counts are kept wide and reported within the 32-bit result.
int32_t CountResult(int64_t count) { return count > INT32_MAX ? INT32_MAX : int32_t(count); }

// The face list of the group at `group`.
const std::vector<uint32_t>& GroupFaces(const OBJModel& model, uint32_t group) {
  return model.getGroupElements(model._groupNames[group])._elements;
}

// Every face, in index order, that carries the smoothing-group number.
template <typename Visit>
void ForEachSmoothingFace(OBJModel& model, uint32_t number, Visit&& visit) {
  const uint32_t faceCount = CountOf(model._faces);
  for (uint32_t f = 0; f < faceCount; ++f)
    if ((*model._faces)[f]._smoothingGroup == number) visit(f);
}

// The vertex attribute storage, or null for a record the mask cannot be
// written into: missing arrays, a negative count, or elements that are not
// the 8 bytes the mask byte's position assumes.
unsigned char* MaskStorage(AMash3D* mesh, int32_t& vertexCount) {
  if (mesh == nullptr) return nullptr;
  const AMeshArray* attribs = mesh->vertexAttribs();
  unsigned char* data = qobj::mesh::ElementData(attribs);
  if (data == nullptr) return nullptr;
  if (attribs->count() < 0 || attribs->elementSize() != int32_t(layout::vertex_attrib::kSize)) return nullptr;
  vertexCount = attribs->count();
  return data;
}

// Writes the mask value at every corner of the face whose vertex the mesh has.
int64_t MaskFace(const OBJFace& face, unsigned char* data, uint32_t vertexCount, uint8_t maskValue) {
  int64_t writes = 0;
  for (uint32_t j = 0; j < face._vertexCount; ++j) {
    const uint32_t v = face._vertexIndices[j];
    if (v < vertexCount) {
      data[size_t(v) * layout::vertex_attrib::kSize + layout::vertex_attrib::kMask] = maskValue;
      ++writes;
    }
  }
  return writes;
}

// The crease storage, or null for a record the creases cannot be written
// into; its element count must be the model's face count.
unsigned char* CreaseStorage(AMash3DDXF* mesh, const OBJModel& model) {
  if (mesh == nullptr) return nullptr;
  const AMeshArray* creases = mesh->faceCreases();
  if (creases == nullptr || creases->mem() == nullptr) return nullptr;
  if (creases->elementSize() != int32_t(layout::face_crease::kSize)) return nullptr;
  unsigned char* data = qobj::mesh::ElementData(creases);
  if (data == nullptr || int64_t(creases->count()) != int64_t(CountOf(model._faces))) return nullptr;
  return data;
}

// The faces of a selection, for the test whether a neighbour belongs to
// it. A selection of a good part of the model marks a byte per face; a
// small one keeps its faces in order and searches them, so that its cost
// follows the selection and not the model.
class FaceSet {
 public:
  FaceSet(std::vector<uint32_t> faces, uint32_t faceCount) {
    if (uint64_t(faces.size()) * kDenseShare >= faceCount) {
      marks_.assign(faceCount, 0);
      for (uint32_t f : faces) marks_[f] = 1;
      return;
    }
    if (!std::is_sorted(faces.begin(), faces.end())) std::sort(faces.begin(), faces.end());
    sorted_ = std::move(faces);
  }
  bool contains(uint32_t f) const {
    if (!marks_.empty()) return marks_[f] != 0;
    return std::binary_search(sorted_.begin(), sorted_.end(), f);
  }

 private:
  // A selection of at least one face in this many is marked.
  static constexpr uint64_t kDenseShare = 16;
  std::vector<unsigned char> marks_;
  std::vector<uint32_t> sorted_;
};

bool LinksContain(const OBJLinks& links, uint32_t face) {
  for (const OBJLinks* node = &links; node != nullptr; node = node->_next)
    for (uint32_t i = 0; i < node->_count; ++i)
      if (node->_faceIndices[i] == face) return true;
  return false;
}

// Marks, on face c, every edge shared with a face outside the selection;
// returns the number of (edge, outside face) pairs.
template <typename Selected>
int64_t CreaseFace(const OBJModel& model, uint32_t c, unsigned char* data, Selected&& selected) {
  const OBJFace& face = (*model._faces)[c];
  const uint32_t faceCount = CountOf(model._faces);
  const uint32_t linkCount = model._links->_count;
  const uint32_t m = face._vertexCount;
  unsigned char& bits = data[size_t(c) * layout::face_crease::kSize + layout::face_crease::kBits];
  int64_t found = 0;
  for (uint32_t j = 0; j < m; ++j) {
    const uint32_t a = face._vertexIndices[j];
    const uint32_t b = face._vertexIndices[j + 1 < m ? j + 1 : 0];
    if (a >= linkCount) continue;
    const OBJLinks* linksOfB = b < linkCount ? &(*model._links)[b] : nullptr;
    for (const OBJLinks* node = &(*model._links)[a]; node != nullptr; node = node->_next) {
      for (uint32_t i = 0; i < node->_count; ++i) {
        const uint32_t f = node->_faceIndices[i];
        if (f >= faceCount || f == c || selected(f)) continue;
        if (linksOfB != nullptr && LinksContain(*linksOfB, f)) {
          bits |= layout::face_crease::EdgeBits(j);
          ++found;
        }
      }
    }
  }
  return found;
}

}  // namespace

int32_t Mesh3D_MaskGroupFromOBJ(AMash3D* mesh, OBJModel* model, uint32_t group, uint8_t maskValue) {
  try {
    if (model == nullptr || group >= model->_groupNames.size()) return -1;
    int32_t vertexCount = 0;
    unsigned char* data = MaskStorage(mesh, vertexCount);
    if (data == nullptr) return -1;
    const std::vector<uint32_t>& faces = GroupFaces(*model, group);
    if (model->_faces == nullptr) return 0;
    // A group's faces may lie all over the model, and its vertices all over the mesh.
    int64_t writes = 0;
    const auto soon = [&](uint32_t, const OBJFace& face, const void** at) {
      uint32_t m = 0;
      for (uint32_t j = 0; j < face._vertexCount && m < qobj::obj::kSoonAddresses; ++j) {
        const uint32_t v = face._vertexIndices[j];
        if (v < uint32_t(vertexCount))
          at[m++] = &data[size_t(v) * layout::vertex_attrib::kSize + layout::vertex_attrib::kMask];
      }
      return m;
    };
    qobj::obj::ForEachListedFace<false>(*model->_faces, faces, soon, [&](uint32_t, const OBJFace& face) {
      writes += MaskFace(face, data, uint32_t(vertexCount), maskValue);
      return true;
    });
    return CountResult(writes);
  } catch (...) {
    return -1;
  }
}

int32_t Mesh3D_MaskSmoothingGroupFromOBJ(AMash3D* mesh, OBJModel* model, uint32_t smoothingGroup,
                                         uint8_t maskValue) {
  try {
    if (model == nullptr || smoothingGroup >= SmoothingGroupCount(*model)) return -1;
    int32_t vertexCount = 0;
    unsigned char* data = MaskStorage(mesh, vertexCount);
    if (data == nullptr) return -1;
    const uint32_t number = model->_smoothingGroups[smoothingGroup];
    int64_t writes = 0;
    ForEachSmoothingFace(*model, number, [&](uint32_t f) {
      writes += MaskFace((*model->_faces)[f], data, uint32_t(vertexCount), maskValue);
    });
    return CountResult(writes);
  } catch (...) {
    return -1;
  }
}

int32_t Mesh3D_CreaseGroupsFromOBJ(AMash3DDXF* mesh, OBJModel* model, uint32_t group) {
  try {
    if (model == nullptr || group >= model->_groupNames.size()) return -1;
    unsigned char* data = CreaseStorage(mesh, *model);
    if (data == nullptr || !model->LinkVertsToFaces()) return -1;
    // Membership of the group, found without searching its face list for
    // every neighbour.
    const uint32_t faceCount = CountOf(model->_faces);
    std::vector<uint32_t> faces;
    for (uint32_t f : GroupFaces(*model, group))
      if (f < faceCount) faces.push_back(f);
    if (faces.empty()) return 0;
    const FaceSet inGroup(faces, faceCount);
    // What CreaseFace reads beside the face record: its crease bits and the
    // links of its corners.
    const OBJLinkArray& links = *model->_links;
    int64_t found = 0;
    const auto soon = [&](uint32_t c, const OBJFace& face, const void** at) {
      uint32_t m = 0;
      at[m++] = &data[size_t(c) * layout::face_crease::kSize + layout::face_crease::kBits];
      for (uint32_t j = 0; j < face._vertexCount && m < qobj::obj::kSoonAddresses; ++j)
        if (const OBJLinks* node = qobj::obj::ElementIfThere(links, face._vertexIndices[j])) at[m++] = node;
      return m;
    };
    qobj::obj::ForEachListedFace<false>(*model->_faces, faces, soon, [&](uint32_t c, const OBJFace&) {
      found += CreaseFace(*model, c, data, [&](uint32_t f) { return inGroup.contains(f); });
      return true;
    });
    return CountResult(found);
  } catch (...) {
    return -1;
  }
}

int32_t Mesh3D_CreaseSmoothingGroupFromOBJ(AMash3DDXF* mesh, OBJModel* model, uint32_t smoothingGroup) {
  try {
    if (model == nullptr || smoothingGroup >= SmoothingGroupCount(*model)) return -1;
    unsigned char* data = CreaseStorage(mesh, *model);
    if (data == nullptr || !model->LinkVertsToFaces()) return -1;
    const uint32_t number = model->_smoothingGroups[smoothingGroup];
    // One pass over the face records finds the selection; the neighbour
    // tests then read a byte per face instead of a whole face record.
    const uint32_t faceCount = CountOf(model->_faces);
    std::vector<unsigned char> inGroup(faceCount, 0);
    ForEachSmoothingFace(*model, number, [&](uint32_t f) { inGroup[f] = 1; });
    int64_t found = 0;
    for (uint32_t c = 0; c < faceCount; ++c)
      if (inGroup[c] != 0) found += CreaseFace(*model, c, data, [&](uint32_t f) { return inGroup[f] != 0; });
    return CountResult(found);
  } catch (...) {
    return -1;
  }
}

namespace {

enum class Selection { kGroup, kSmoothingGroup };

float TransferCommand(Selection selection, const char* text, double value, char** hostData) {
  OBJModel* model = gOBJModel;
  if (model == nullptr || text == nullptr || !(value > 0)) return -1;
  const uint32_t k = IndexFromValue(value);
  const uint64_t limit =
      selection == Selection::kGroup ? uint64_t(model->_groupNames.size()) : uint64_t(SmoothingGroupCount(*model));
  if (k > limit) return -1;
  // k = 0 wraps to a position that the transfer refuses.
  const uint32_t position = k - 1;
  const int64_t modelVertices = CountOf(model->_vertices);
  if (KeywordIs(text, "mask")) {
    AMash3D* mesh = qobj::mesh::CurrentMesh<AMash3D>(hostData);
    if (mesh == nullptr) return -1;
    if (modelVertices != Mesh3D_GetVertexAttribCount(mesh)) return -3;
    const uint8_t maskValue = qobj::mesh::sDefaultMaskValue;
    return float(selection == Selection::kGroup ? Mesh3D_MaskGroupFromOBJ(mesh, model, position, maskValue)
                                                : Mesh3D_MaskSmoothingGroupFromOBJ(mesh, model, position, maskValue));
  }
  if (KeywordIs(text, "crease")) {
    AMash3DDXF* mesh = qobj::mesh::CurrentMesh<AMash3DDXF>(hostData);
    if (mesh == nullptr) return -1;
    if (modelVertices != Mesh3D_GetVertexAttribCount(reinterpret_cast<AMash3D*>(mesh))) return -3;
    return float(selection == Selection::kGroup ? Mesh3D_CreaseGroupsFromOBJ(mesh, model, position)
                                                : Mesh3D_CreaseSmoothingGroupFromOBJ(mesh, model, position));
  }
  return -1;
}

}  // namespace

QOBJ_COMMAND(SetMesh3DFromOBJGroup) {
  return Guarded(-1, [&] { return TransferCommand(Selection::kGroup, text, value, hostData); });
}

QOBJ_COMMAND(SetMesh3DFromOBJSmoothGroup) {
  return Guarded(-1, [&] { return TransferCommand(Selection::kSmoothingGroup, text, value, hostData); });
}
