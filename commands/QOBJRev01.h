// The host command interface: the shared command signature, the library
// state kept between calls, and the version and file-system commands.
#pragma once

#include <dirent.h>

#include "platform/QOBJExport.h"

namespace WavefrontOBJ {
class OBJModel;
}

// Every command takes the same seven arguments and returns one float: a
// count or value of 0 or more, or a status (0 success, -1, -2, -3 failures).
#define QOBJ_COMMAND_ARGS                                                    \
  [[maybe_unused]] char *text, [[maybe_unused]] double value,               \
      [[maybe_unused]] char *buffer1, [[maybe_unused]] int buffer1Size,     \
      [[maybe_unused]] char *buffer2, [[maybe_unused]] int buffer2Size,     \
      [[maybe_unused]] char **hostData

// Declares or defines an exported, unmangled command.
#define QOBJ_COMMAND(name) QOBJ_EXTERN_C QOBJ_EXPORT float name(QOBJ_COMMAND_ARGS)

// The type of a command as the host looks it up by name.
using QOBJCommand = float (*)(char* text, double value, char* buffer1, int buffer1Size,
                              char* buffer2, int buffer2Size, char** hostData);

// The one loaded OBJ model, owned by the library (null when none).
QOBJ_EXPORT extern WavefrontOBJ::OBJModel* gOBJModel;
// The open folder listing of OpenFolder/GetFile/CloseFolder (null when closed).
QOBJ_EXPORT extern DIR* folder;

constexpr float kQOBJVersion = 1.55f;

QOBJ_COMMAND(Version);
QOBJ_COMMAND(FileDelete);
QOBJ_COMMAND(SetFolder);
QOBJ_COMMAND(OpenFolder);
QOBJ_COMMAND(GetFile);
QOBJ_COMMAND(CloseFolder);

// The OBJ model commands.
QOBJ_COMMAND(LoadOBJFile);
QOBJ_COMMAND(FreeOBJModel);
QOBJ_COMMAND(FlipOBJModel);
QOBJ_COMMAND(ReplaceOBJVertices);
QOBJ_COMMAND(GetOBJInfo);
QOBJ_COMMAND(GetOBJGroupInfo);
QOBJ_COMMAND(GetOBJSmoothGroupInfo);
QOBJ_COMMAND(ExportOBJGroup);
QOBJ_COMMAND(ExportOBJSmoothGroup);

// Greeting class exported for code that links the library; no command uses it.
class QOBJ_EXPORT QOBJRev01 {
 public:
  void HelloWorld(const char* text);
};
