// The commands the host calls by name: one row per command, read by the
// plug-in (its declarations and its table of functions), the stand-in
// host (its contract checks), the command fuzz target and the checks of
// the exports and of docs/commands.md.
#pragma once

#include <cstddef>

// Every command takes the same seven arguments and returns one float: a
// count or value of 0 or more, or a status (0 success, -1, -2, -3 failures).
using QOBJCommand = float (*)(char* text, double value, char* buffer1, int buffer1Size,
                              char* buffer2, int buffer2Size, char** hostData);

constexpr float kQOBJVersion = 1.55f;

namespace host_api {

// What a command works on: the library frame (version, folders, files),
// the loaded OBJ model, OBJ files streamed line by line, the host's mesh.
enum class Family { kFrame, kModel, kStream, kMesh };

// X(name, result when every argument is null or zero and no model is
// loaded, family), in the order of docs/commands.md.
#define QOBJ_COMMAND_TABLE(X)                 \
  X(Version, kQOBJVersion, kFrame)            \
  X(FileDelete, -1, kFrame)                   \
  X(SetFolder, -1, kFrame)                    \
  X(OpenFolder, -1, kFrame)                   \
  X(GetFile, -1, kFrame)                      \
  X(CloseFolder, -1, kFrame)                  \
  X(LoadOBJFile, 0, kModel)                   \
  X(FreeOBJModel, 0, kModel)                  \
  X(FlipOBJModel, -1, kModel)                 \
  X(ReplaceOBJVertices, -1, kModel)           \
  X(GetOBJInfo, 0, kModel)                    \
  X(GetOBJGroupInfo, -1, kModel)              \
  X(GetOBJSmoothGroupInfo, -1, kModel)        \
  X(ExportOBJGroup, -1, kModel)               \
  X(ExportOBJSmoothGroup, -1, kModel)         \
  X(ScaleOBJModel, -1, kStream)               \
  X(SwapVertices, -2, kStream)                \
  X(SetMesh3DInfo, -1, kMesh)                 \
  X(GetMesh3DInfo, -1, kMesh)                 \
  X(SetMesh3DFromOBJGroup, -1, kMesh)         \
  X(SetMesh3DFromOBJSmoothGroup, -1, kMesh)

/// One row of the command table.
struct Command {
  const char* name;   ///< The exported, unmangled name the host looks up.
  float nullResult;   ///< The result when every argument is null.
  Family family;      ///< Which part of the library the command belongs to.
};

#define QOBJ_COMMAND_ROW(name, nullResult, family) {#name, float(nullResult), Family::family},
inline constexpr Command kCommands[] = {QOBJ_COMMAND_TABLE(QOBJ_COMMAND_ROW)};
#undef QOBJ_COMMAND_ROW
inline constexpr size_t kCommandCount = sizeof kCommands / sizeof kCommands[0];

}  // namespace host_api
