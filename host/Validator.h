// `kelvra-host validate`: contract checks run against a built plug-in,
// each in a child process so that a crashing plug-in cannot take the
// validator down.
#pragma once

#include <cstdint>
#include <string>

namespace kelvra {

struct ValidateOptions {
  int level = 1;       // 1 quick, 2 hostile arguments, 3 random sequences
  uint64_t seed = 1;   // for the random sequences of level 3
  bool verbose = false;
};

// Runs every check up to the level; prints one line per check and the
// closing "N passed, N failed" line. Returns the process exit status.
int RunValidator(const std::string& pluginPath, const ValidateOptions& options);

}  // namespace kelvra
