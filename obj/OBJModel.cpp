// OBJModel: its arrays made and freed, faces, groups and materials added,
// lookups by name, the vertex-to-face links, and the folder of a path.
#include "obj/OBJModel.h"

#include "obj/OBJ_internal.h"
#include "platform/MemoryBudget_internal.h"
#include "platform/Sanitizers_internal.h"

#include <algorithm>
#include <memory>
#include <new>
#include <stdexcept>
#include <vector>

namespace WavefrontOBJ {

namespace {

struct BlockSizes {
  unsigned long vertices, normals, textureCoords, faces;
};
constexpr BlockSizes kSmallBlocks{4000, 4000, 8000, 4000};
constexpr BlockSizes kLargeBlocks{16000, 16000, 32000, 16000};
// A model whose arrays held this much had lists and names in the heap
// worth giving back; for a smaller one the trim would cost more than it gains.
constexpr double kTrimAfterBytes = double(4 << 20);
// A list this large has its pages given back with the arrays' before it is
// freed.
constexpr size_t kReleasedListBytes = size_t(1) << 20;

// The pages of the arrays' blocks and of the large lists given back from
// several threads, when there are enough of them: the unmapping and the
// freeing after then have little left to do.
void GiveBackPages(OBJModel& model) noexcept {
  try {
    std::vector<qobj::obj::PageRange> ranges;
    qobj::obj::AddBlockRanges(model._faces->_blockSize, model._faces->_blocks, ranges);
    for (const OBJVectorArray* array : {model._vertices, model._normals, model._textureCoords}) {
      qobj::obj::AddBlockRanges(array->_blockSize, array->_blocks, ranges);
    }
    // Under AddressSanitizer the lists stay as its allocator keeps them.
    const auto addList = [&](OBJElementList& list) {
      const size_t bytes = list._elements.capacity() * sizeof(uint32_t);
      if (!qobj::platform::kAddressSanitized && bytes >= kReleasedListBytes) {
        ranges.push_back({list._elements.data(), bytes});
      }
    };
    for (auto& [name, list] : model._groups) addList(list);
    for (OBJElementList& list : model._materialFaces) addList(list);
    qobj::obj::ReleaseFromThreads(ranges);
  } catch (std::bad_alloc const&) {
    // The pages go with the blocks and lists, on this thread.
  }
}

}  // namespace

OBJModel::OBJModel(bool smallBlocks)
    : _vertices(nullptr),
      _normals(nullptr),
      _textureCoords(nullptr),
      _faces(nullptr),
      _links(nullptr),
      _smoothingGroupCount(0),
      _smoothingGroups{} {
  const BlockSizes& sizes = smallBlocks ? kSmallBlocks : kLargeBlocks;
  auto vertices = std::make_unique<OBJVectorArray>(sizes.vertices);
  auto normals = std::make_unique<OBJVectorArray>(sizes.normals);
  auto textureCoords = std::make_unique<OBJVectorArray>(sizes.textureCoords);
  auto faces = std::make_unique<OBJFaceArray>(sizes.faces);
  _vertices = vertices.release();
  _normals = normals.release();
  _textureCoords = textureCoords.release();
  _faces = faces.release();
}

OBJModel::~OBJModel() {
  const double bytes = double(qobj::obj::CountOf(_faces)) * sizeof(OBJFace) +
                       double(uint64_t(qobj::obj::CountOf(_vertices)) + qobj::obj::CountOf(_normals) +
                              qobj::obj::CountOf(_textureCoords)) *
                           sizeof(OBJVector);
  if (bytes >= kTrimAfterBytes) GiveBackPages(*this);
  delete _faces;
  delete _vertices;
  delete _normals;
  delete _textureCoords;
  delete _links;
  // The arrays were mapped and are gone; the group and material lists and
  // the names are in the heap, which keeps what is freed unless told, so
  // they go first.
  if (bytes >= kTrimAfterBytes) {
    _groups.clear();
    std::vector<std::string>().swap(_groupNames);
    std::vector<OBJElementList>().swap(_materialFaces);
    std::vector<OBJMaterial>().swap(_materials);
    qobj::platform::ReleaseFreeHeap();
  }
}

void OBJModel::addFace(OBJFace& face) {
  face.ComputeNormalAndCenter(*_vertices);
  if (!_faces->push_back(face)) return;
  // A material index that names no material is filed nowhere rather than
  // written past the lists.
  const int32_t material = face._materialIndex;
  if (material >= 0 && size_t(material) < _materialFaces.size()) {
    _materialFaces[size_t(material)].addFace(_faces->_count - 1);
  }
}

void OBJModel::addFaceToGroup(std::string const& name, unsigned int faceIndex) {
  auto [it, made] = _groups.try_emplace(name);
  // An empty entry that a lookup left is not a group yet: the name gets its
  // place in _groupNames with the first face.
  if (made || (it->second._elements.empty() && std::find(_groupNames.begin(), _groupNames.end(), name) ==
                                                    _groupNames.end())) {
    _groupNames.push_back(name);
  }
  it->second.addFace(faceIndex);
}

void OBJModel::addMaterial(OBJMaterial const& material) {
  _materials.push_back(material);
  _materialFaces.emplace_back();
}

int OBJModel::getMaterialIndex(std::string const& name) {
  for (size_t i = 0; i < _materials.size(); ++i) {
    if (_materials[i]._name == name) return int(i);
  }
  return -1;
}

OBJMaterial& OBJModel::getMaterial(std::string const& name) {
  const int index = getMaterialIndex(name);
  return _materials.at(index < 0 ? _materials.size() : size_t(index));
}

bool OBJModel::LinkVertsToFaces() {
  if (_links != nullptr) return true;
  auto links = std::make_unique<OBJLinkArray>(_vertices->_blockSize);
  if (!links->reserve(_vertices->_count)) return false;
  const uint32_t vertexCount = _vertices->_count;
  for (uint32_t f = 0; f < _faces->_count; ++f) {
    const OBJFace& face = (*_faces)[f];
    for (uint32_t c = 0; c < face._vertexCount; ++c) {
      const uint32_t v = face._vertexIndices[c];
      if (v < vertexCount) (*links)[v].push_back(f);
    }
  }
  _links = links.release();
  return true;
}

std::string OBJModel::getPath(std::string const& path) const {
  const size_t slash = path.find_last_of("/\\");
  if (slash == std::string::npos) return std::string();
  return path.substr(0, slash + 1);
}

}  // namespace WavefrontOBJ
