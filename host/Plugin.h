// The plug-in as the host sees it: a shared library whose commands are
// looked up by name.
#pragma once

#include <string>

#include "hostapi/CommandTable.h"

namespace kelvra {

class Plugin {
 public:
  Plugin() = default;
  Plugin(const Plugin&) = delete;
  Plugin& operator=(const Plugin&) = delete;
  ~Plugin();

  // Loads the library at `path`; on failure returns false and sets `error`.
  bool Load(const std::string& path, std::string& error);
  // The command of that name, or null.
  QOBJCommand Find(const std::string& name) const;
  // The address of the exported variable of that name, or null.
  void* FindData(const std::string& name) const;

 private:
  void* handle_ = nullptr;
};

// Where the host looks for the plug-in when no --plugin is given: beside
// its own executable, then in ../lib, then the loader's search path.
std::string DefaultPluginPath();

}  // namespace kelvra
