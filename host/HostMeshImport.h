// The stand-in host's own import of an OBJ file's text: positions, faces
// and groups, as the host has them after importing the file itself. It
// shares no code with the plug-in's reader, so that a mesh command's test
// does not lean on the code it checks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kelvra {

struct ImportedMesh {
  struct Position {
    float x, y, z;
  };

  std::vector<Position> positions;
  std::vector<uint32_t> faceStart{0};  // face f's corners are corners[faceStart[f] .. faceStart[f + 1])
  std::vector<uint32_t> corners;
  std::vector<uint32_t> faceGroup;     // index into groupNames of the face's first group
  std::vector<std::string> groupNames;

  size_t faceCount() const { return faceStart.empty() ? 0 : faceStart.size() - 1; }
};

// Reads the `v`, `f` and `g` lines of the file; the rest is skipped. A face
// that names a vertex not yet read is dropped, and a vertex named twice in
// one face is kept once. False with a message when the file cannot be read.
bool ImportObjFile(const std::string& path, ImportedMesh& mesh, std::string& error);

}  // namespace kelvra
