// Runs a piece of a test in a child process, so that a call that would
// block for ever fails the test instead of hanging it.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <optional>

namespace qobj::test {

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
