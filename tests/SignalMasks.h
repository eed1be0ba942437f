// The calling thread's signal mask, and whether two masks block the same
// signals: for tests that threads leave the host's signals to it.
#pragma once

#include <pthread.h>
#include <signal.h>

namespace qobj::test {

inline sigset_t CurrentMask() {
  sigset_t mask;
  sigemptyset(&mask);
  pthread_sigmask(SIG_BLOCK, nullptr, &mask);
  return mask;
}

inline bool SameMask(const sigset_t& a, const sigset_t& b) {
  for (int s = 1; s < NSIG; ++s)
    if (sigismember(&a, s) != sigismember(&b, s)) return false;
  return true;
}

}  // namespace qobj::test
