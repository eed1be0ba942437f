// The mesh record: the import laid out in the host's own record and array
// layouts, the mask and crease bytes read back from them, and the report.
#include "host/HostMesh.h"

#include <algorithm>
#include <cstring>
#include <sstream>

#include "hostapi/QStruct3.h"

namespace kelvra {

namespace layout = host_layout;

namespace {

// The size is kept as int32_t, the type of the descriptor's element size. The assert lets Load
// copy a Position whole: with padding or another field in the struct, the points would no longer
// lie three floats apart.
constexpr int32_t kPositionElementSize = 3 * sizeof(float);
static_assert(sizeof(ImportedMesh::Position) == kPositionElementSize);

// Writes at most `limit` items and marks a cut list with " ...", so 40 items with a limit of 32
// give 32 items and the mark. The caller prints the full count itself.
std::string JoinIndices(const std::vector<std::string>& items, size_t limit) {
  std::string out;
  for (size_t i = 0; i < items.size() && i < limit; ++i) {
    if (i > 0) out += ' ';
    out += items[i];
  }
  if (items.size() > limit) out += " ...";
  return out;
}

}  // namespace

// make_unique zeroes the block, which the callers rely on for every field they don't write. At
// least one byte is allocated, so an empty array still has storage of its own. blocks_ owns the
// memory; when the vector grows only the owning pointers move, so addresses already written into
// records stay valid.
unsigned char* HostMesh::NewBlock(size_t bytes) {
  blocks_.push_back(std::make_unique<unsigned char[]>(std::max<size_t>(bytes, 1)));
  return blocks_.back().get();
}

// An array of zeroed elements with its descriptor and storage record, hung
// off the mesh field at `field`; its storage is available.
unsigned char* HostMesh::AddArray(size_t field, int32_t count, int32_t elementSize) {
  // The chain built here is mesh field, descriptor, storage record, data, and arrayData() follows
  // the same links back.
  unsigned char* descriptor = NewBlock(layout::mesh_array::kSize);
  unsigned char* mem = NewBlock(layout::mem::kSize);
  // Both factors are widened before the product is taken: 300,000,000 points of 12 bytes are
  // 3,600,000,000 bytes, more than an int32_t holds.
  unsigned char* data = NewBlock(size_t(count) * size_t(elementSize));
  layout::Write<void*>(descriptor, layout::mesh_array::kMem, mem);
  layout::Write<int32_t>(descriptor, layout::mesh_array::kCount, count);
  layout::Write<int32_t>(descriptor, layout::mesh_array::kElementSize, elementSize);
  layout::Write<void*>(mem, layout::mem::kData, data);
  // record_ must already point at the new mesh record, so Load allocates that block before it adds
  // an array.
  layout::Write<void*>(record_, field, descriptor);
  return data;
}

// Gives null when there is no record or a link of the chain is null. The pointer belongs to
// blocks_ and is good until the next successful Load.
unsigned char* HostMesh::arrayData(size_t field) const {
  if (record_ == nullptr) return nullptr;
  const unsigned char* descriptor = layout::ReadPointer<unsigned char>(record_, field);
  if (descriptor == nullptr) return nullptr;
  const unsigned char* mem = layout::ReadPointer<unsigned char>(descriptor, layout::mesh_array::kMem);
  return mem != nullptr ? layout::ReadPointer<unsigned char>(mem, layout::mem::kData) : nullptr;
}

// Imports into a local mesh and checks its size before touching a member, which is how a failed
// load leaves the previous mesh in place.
bool HostMesh::Load(const std::string& path, std::string& error) {
  ImportedMesh mesh;
  if (!ImportObjFile(path, mesh, error)) return false;
  // The descriptors hold their counts as int32_t, so a larger count could not be stored.
  if (mesh.positions.size() > size_t(INT32_MAX) || mesh.faceGroup.size() > size_t(INT32_MAX)) {
    error = path + " is too large for a host mesh";
    return false;
  }

  // The old blocks live until this method returns, so the new record never gets the old one's
  // address. After that, pointers taken earlier from record() dangle.
  std::vector<std::unique_ptr<unsigned char[]>> oldBlocks = std::move(blocks_);
  blocks_.clear();
  record_ = NewBlock(layout::mesh::kSize);
  // Counts come from the local mesh, since mesh_ still holds the previous import at this point.
  const int32_t vertexCount = int32_t(mesh.positions.size());
  const int32_t faceCount = int32_t(mesh.faceGroup.size());
  // Mask and crease elements stay zeroed, so a fresh mesh starts with no marks.
  AddArray(layout::mesh::kVertexAttribs, vertexCount, int32_t(layout::vertex_attrib::kSize));
  AddArray(layout::mesh::kFaceCreases, faceCount, int32_t(layout::face_crease::kSize));
  unsigned char* points = AddArray(layout::mesh::kPointData, vertexCount, kPositionElementSize);
  for (size_t v = 0; v < mesh.positions.size(); ++v)
    std::memcpy(points + v * kPositionElementSize, &mesh.positions[v], kPositionElementSize);
  const std::vector<std::string>& groupNames = mesh.groupNames;
  // A slot takes at most 63 bytes of a name, and the zeroed block supplies the terminator. Longer
  // names are cut in the record only; groupNames() still gives them whole.
  unsigned char* names = AddArray(layout::mesh::kMeshGroupNames, int32_t(groupNames.size()), kGroupNameSlot);
  for (size_t g = 0; g < groupNames.size(); ++g)
    std::memcpy(names + g * kGroupNameSlot, groupNames[g].data(),
                std::min(groupNames[g].size(), size_t(kGroupNameSlot - 1)));
  // A zeroed scale would collapse the mesh, so the three scales are set to 1; the record's other
  // plain fields keep their zeros.
  for (size_t field : {layout::mesh::kImportScaleX, layout::mesh::kImportScaleY, layout::mesh::kImportScaleZ})
    layout::Write<float>(record_, field, 1.0f);

  mesh_ = std::move(mesh);
  const size_t slash = path.find_last_of('/');
  source_ = slash == std::string::npos ? path : path.substr(slash + 1);
  return true;
}

// Reads the record and not a copy, so a change made through record() shows up here. There is no
// check: the mesh must be loaded and `vertex` below vertexCount().
uint8_t HostMesh::maskByte(size_t vertex) const {
  const unsigned char* data = arrayData(layout::mesh::kVertexAttribs);
  return data[vertex * layout::vertex_attrib::kSize + layout::vertex_attrib::kMask];
}

uint8_t HostMesh::creaseByte(size_t face) const {
  const unsigned char* data = arrayData(layout::mesh::kFaceCreases);
  return data[face * layout::face_crease::kSize + layout::face_crease::kBits];
}

// Touches one byte in each element and leaves the element's other bytes as they are.
void HostMesh::ClearMarks() {
  if (!loaded()) return;
  unsigned char* attribs = arrayData(layout::mesh::kVertexAttribs);
  for (size_t v = 0; v < vertexCount(); ++v)
    attribs[v * layout::vertex_attrib::kSize + layout::vertex_attrib::kMask] = 0;
  unsigned char* creases = arrayData(layout::mesh::kFaceCreases);
  for (size_t f = 0; f < faceCount(); ++f) creases[f * layout::face_crease::kSize + layout::face_crease::kBits] = 0;
}

std::string HostMesh::VerticesWithMask(uint8_t value) const {
  std::string out;
  for (size_t v = 0; v < vertexCount(); ++v) {
    if (maskByte(v) != value) continue;
    if (!out.empty()) out += ' ';
    out += std::to_string(v);
  }
  return out;
}

std::string HostMesh::CreasedEdges() const {
  std::string out;
  for (size_t f = 0; f < faceCount(); ++f) {
    const uint8_t bits = creaseByte(f);
    // A face has as many edges as corners, but only the first kEdgesWithBits of them have bits in
    // the byte. A triangle is asked for edges 0 to 2 at most, so stray bits beyond its last edge
    // are not reported.
    const unsigned edges =
        std::min<unsigned>(mesh_.faceStart[f + 1] - mesh_.faceStart[f], layout::face_crease::kEdgesWithBits);
    for (unsigned j = 0; j < edges; ++j) {
      if ((bits & layout::face_crease::EdgeBits(j)) == 0) continue;
      if (!out.empty()) out += ' ';
      out += std::to_string(f) + "." + std::to_string(j);
    }
  }
  return out;
}

std::string HostMesh::Report() const {
  if (!loaded()) return "mesh: none\n";
  std::string out = "mesh " + source_ + ": " + std::to_string(vertexCount()) + " vertices, " +
                    std::to_string(faceCount()) + " faces, " + std::to_string(mesh_.groupNames.size()) + " groups\n";
  // One list for each value a byte can take, so a mask byte is always a valid index and the values
  // come out in ascending order.
  std::vector<std::vector<std::string>> byValue(256);
  for (size_t v = 0; v < vertexCount(); ++v) byValue[maskByte(v)].push_back(std::to_string(v));
  for (size_t value = 0; value < byValue.size(); ++value) {
    const auto& list = byValue[value];
    if (list.empty()) continue;
    out += "  mask " + std::to_string(value) + ": " + std::to_string(list.size()) + " vertices";
    // Unmasked vertices are only counted, as listing them would bury the marked ones.
    if (value != 0) out += ": " + JoinIndices(list, 32);
    out += '\n';
  }
  // The text is split back into pairs so that the count covers all of them while the list is cut
  // at 64.
  std::vector<std::string> edges;
  std::istringstream creased(CreasedEdges());
  for (std::string pair; creased >> pair;) edges.push_back(pair);
  out += "  creased: " + std::to_string(edges.size()) + " face edges";
  if (!edges.empty()) out += ": " + JoinIndices(edges, 64);
  out += '\n';
  return out;
}

}  // namespace kelvra
