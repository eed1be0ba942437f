// Runs a piece of a test in a child process, so that a call that would
// block for ever fails the test instead of hanging it; starts the programs
// of the build through the emulator that a cross build's tests run under.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <string>

#ifndef QOBJ_TEST_EMULATOR
#define QOBJ_TEST_EMULATOR ""
#endif

namespace qobj::test {

// The emulator command (with its options) that runs the build's programs,
// empty on a native build. Without a binfmt handler an emulated program can
// exec the emulator but not another program of the build.
inline constexpr const char* kEmulator = QOBJ_TEST_EMULATOR;

inline bool UnderEmulator() { return kEmulator[0] != '\0'; }

// A shell command line that runs the build's program at `path`.
inline std::string BuiltProgram(const std::string& path) {
  return UnderEmulator() ? std::string(kEmulator) + " " + path : path;
}

// body() (returning a small non-negative int) in a forked child that is
// killed after `seconds`; its exit status, or empty when it was killed or
// did not exit normally.
template <typename Body>
std::optional<int> InChildWithin(unsigned seconds, Body&& body) {
  const pid_t child = fork();
  if (child < 0) return std::nullopt;
  if (child == 0) {
    alarm(seconds);
    _exit(body());
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return std::nullopt;
  return WEXITSTATUS(status);
}

}  // namespace qobj::test
