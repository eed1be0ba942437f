// The stand-in host's mesh: a mesh record built from an imported OBJ file
// the way the host lays it out (vertex attributes of 8 bytes, face crease
// elements of 4 bytes, group names in fixed-size slots, import scale and
// offset), the mask values and crease bits it carries, a report of them,
// and an SVG picture of them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/HostMeshImport.h"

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

  // The records and what they hold (HostMesh.cpp).

  // Imports the file and builds the records. On failure returns false with
  // a message and keeps the mesh it had.
  bool Load(const std::string& path, std::string& error);
  bool loaded() const { return record_ != nullptr; }

  // The mesh record, for the host data block's current mesh slot.
  char* record() const { return reinterpret_cast<char*>(record_); }

  size_t vertexCount() const { return mesh_.positions.size(); }
  size_t faceCount() const { return mesh_.faceCount(); }
  const std::vector<std::string>& groupNames() const { return mesh_.groupNames; }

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

  // The picture (HostMeshSvg.cpp).

  // Writes the picture; false with a message when the file cannot be written.
  bool WriteSvg(const std::string& path, MeshView view, std::string& error) const;

 private:
  unsigned char* NewBlock(size_t bytes);
  unsigned char* AddArray(size_t field, int32_t count, int32_t elementSize);
  unsigned char* arrayData(size_t field) const;

  ImportedMesh mesh_;
  std::string source_;  // the file's name, without its folder

  std::vector<std::unique_ptr<unsigned char[]>> blocks_;
  unsigned char* record_ = nullptr;
};

}  // namespace kelvra
