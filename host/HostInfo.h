// `kelvra-host info FILE.obj`: what the plug-in makes of a file. The load,
// the counts, the groups and the smoothing groups come from its commands,
// as the host gets them; what no command reports (faces per group and per
// smoothing group, materials, the bounding box, warnings of a read that
// succeeded) from the model the plug-in exports as `gOBJModel`. Only the
// names of the material libraries are read from the file's own text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/Plugin.h"

namespace kelvra {

struct InfoOptions {
  bool json = false;
  bool all = false;  // every entry of every list, not the first kInfoListCut
};

constexpr size_t kInfoListCut = 20;

// FILE.obj with --json and --all in any order; false for anything else.
bool ParseInfoArguments(const std::vector<std::string>& words, std::string& path, InfoOptions& options);

constexpr int kInfoUnknownCommand = 4;

// Prints what the plug-in sees in `path`; 0 when it loads, 1 when not, and
// kInfoUnknownCommand when the plug-in lacks a command it needs.
int RunInfo(const Plugin& plugin, const std::string& path, const InfoOptions& options);

// What the exported model holds beyond the commands' answers.
struct ModelDetails {
  uint64_t vertexCount = 0;
  uint64_t faceCount = 0;
  std::vector<uint64_t> groupFaces;  // by group position - 1
  std::vector<std::string> materials;
  // Faces by smoothing-group number (0: outside every smoothing group),
  // for the numbers in `smoothingNumbers`.
  std::vector<uint32_t> smoothingNumbers;
  std::vector<uint64_t> smoothingFaces;
  uint64_t facesOutsideSmoothing = 0;
  // Over the vertices whose coordinates are all finite.
  bool hasBounds = false;
  float min[3] = {0, 0, 0};
  float max[3] = {0, 0, 0};
  uint64_t nonFiniteVertices = 0;
  std::string warnings;  // the model's error text after a read that succeeded
};

// Reads the details of the model at `model` (the value of `gOBJModel`, of a
// plug-in of this host's version); false when there is none.
bool ReadModelDetails(const void* model, ModelDetails& details);

}  // namespace kelvra
