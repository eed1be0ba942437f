// The stand-in host's mesh: a mesh record built from an OBJ file the way
// the host lays it out after an import (vertex attributes of 8 bytes, face
// crease elements of 4 bytes, group names in fixed-size slots, import
// scale and offset), a report of the mask values and crease bits it
// carries, and an SVG picture of them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kelvra {

// Orthographic views of the picture: looking down z, along y, along x, or
// from the (1, 1, 1) corner.
enum class MeshView { kXY, kXZ, kYZ, kIso };
bool ParseMeshView(const std::string& name, MeshView& view);

class HostMesh {
 public:
  static constexpr int32_t kGroupNameSlot = 64;

  HostMesh() = default;
  HostMesh(const HostMesh&) = delete;
  HostMesh& operator=(const HostMesh&) = delete;

  // Reads the file's positions, faces and groups and builds the records.
  // On failure returns false with a message and keeps the mesh it had.
  bool Load(const std::string& path, std::string& error);
  bool loaded() const { return record_ != nullptr; }

  // The mesh record, for the host data block's current mesh slot.
  char* record() const { return reinterpret_cast<char*>(record_); }

  size_t vertexCount() const { return positions_.size(); }
  size_t faceCount() const { return faceStart_.empty() ? 0 : faceStart_.size() - 1; }
  const std::vector<std::string>& groupNames() const { return groupNames_; }

  // The mask byte of a vertex and the crease byte of a face, as stored.
  uint8_t maskByte(size_t vertex) const;
  uint8_t creaseByte(size_t face) const;
  // Sets every mask byte and crease byte to 0.
  void ClearMarks();

  // Vertices whose mask byte is `value`, as "4 5 6 7".
  std::string VerticesWithMask(uint8_t value) const;
  // Face edges with crease bits, as "face.edge" pairs: "1.2 2.2".
  std::string CreasedEdges() const;
  // A few lines telling how many vertices carry each mask value and which
  // face edges carry crease bits.
  std::string Report() const;
  // Writes the picture; false with a message when the file cannot be written.
  bool WriteSvg(const std::string& path, MeshView view, std::string& error) const;

 private:
  struct Position {
    float x, y, z;
  };

  unsigned char* NewBlock(size_t bytes);
  unsigned char* AddArray(size_t field, int32_t count, int32_t elementSize);
  unsigned char* arrayData(size_t field) const;

  std::vector<Position> positions_;
  std::vector<uint32_t> faceStart_;    // face f's corners are corners_[faceStart_[f] .. faceStart_[f + 1])
  std::vector<uint32_t> corners_;
  std::vector<uint32_t> faceGroup_;    // index into groupNames_ of the face's first group
  std::vector<std::string> groupNames_;
  std::string source_;

  std::vector<std::unique_ptr<unsigned char[]>> blocks_;
  unsigned char* record_ = nullptr;
};

}  // namespace kelvra

namespace kelvra {

struct HostData;

// One "@mesh ..." line of a script:
//   @mesh load FILE                  build the mesh from an OBJ file and make it current
//   @mesh unload                     leave the host without a current mesh
//   @mesh clear                      set every mask and crease byte to 0
//   @mesh report                     print the mask values and creased edges
//   @mesh svg FILE [--view V]        draw the mesh (V: xy, xz, yz or iso)
//   @mesh expect mask VALUE LIST     the vertices whose mask byte is VALUE are LIST
//   @mesh expect creased LIST        the creased face edges are LIST ("face.edge" pairs)
enum class DirectiveResult { kOk, kFailed, kBadLine };
DirectiveResult RunMeshDirective(HostMesh& mesh, HostData& host, const std::vector<std::string>& words,
                                 std::string& message);

}  // namespace kelvra
