/// @file
/// The host command interface: the declarations of every command, the
/// library state kept between calls, and the greeting class.
#pragma once

#include <dirent.h>

#include "hostapi/CommandTable.h"
#include "platform/QOBJExport.h"

namespace WavefrontOBJ {
class OBJModel;
}

/// The seven arguments of every command, as the host passes them: a text, a
/// number, two buffers with their sizes in bytes, and the host data block.
#define QOBJ_COMMAND_ARGS                                                    \
  [[maybe_unused]] char *text, [[maybe_unused]] double value,               \
      [[maybe_unused]] char *buffer1, [[maybe_unused]] int buffer1Size,     \
      [[maybe_unused]] char *buffer2, [[maybe_unused]] int buffer2Size,     \
      [[maybe_unused]] char **hostData
/// Declares or defines an exported, unmangled command; the type of a command
/// as the host looks it up by name is QOBJCommand.
#define QOBJ_COMMAND(name) QOBJ_EXTERN_C QOBJ_EXPORT float name(QOBJ_COMMAND_ARGS)

/// The one loaded OBJ model, owned by the library (null when none).
QOBJ_EXPORT extern WavefrontOBJ::OBJModel* gOBJModel;
/// The open folder listing of OpenFolder/GetFile/CloseFolder (null when closed).
QOBJ_EXPORT extern DIR* folder;

/// Declares every command of the table.
#define QOBJ_DECLARE_COMMAND(name, nullResult, family) QOBJ_COMMAND(name);
QOBJ_COMMAND_TABLE(QOBJ_DECLARE_COMMAND)
#undef QOBJ_DECLARE_COMMAND

namespace host_api {
/// The function of one command, as a row of kCommandFunctions.
#define QOBJ_COMMAND_FUNCTION(name, nullResult, family) &name,
/// The function of each command, in the order of kCommands.
inline constexpr QOBJCommand kCommandFunctions[] = {QOBJ_COMMAND_TABLE(QOBJ_COMMAND_FUNCTION)};
#undef QOBJ_COMMAND_FUNCTION
static_assert(sizeof kCommandFunctions / sizeof kCommandFunctions[0] == kCommandCount);
}  // namespace host_api

/// Greeting class exported for code that links the library; no command uses it.
class QOBJ_EXPORT QOBJRev01 {
 public:
  /// Prints the text (nothing for null) and a line feed on standard output.
  void HelloWorld(const char* text);
};
