// The validator's checks of paths a hostile user can hand the plug-in:
// pipes, links, and files that make endless error text.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "host/Plugin.h"

namespace kelvra {

struct FileCheck {
  const char* name;
  int level;
  // Runs in the validator's child for the check, in the scratch folder,
  // which holds box.obj; empty text: passed.
  std::string (*run)(const Plugin& plugin, const std::filesystem::path& work);
};

const std::vector<FileCheck>& FileChecks();

}  // namespace kelvra
