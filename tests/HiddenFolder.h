// Hides a folder from this process (a child of the test) behind an empty
// mount in a mount namespace of its own: a process without /proc, or
// without the cgroup files, as a chroot or sandbox leaves it.
#pragma once

#include <sched.h>
#include <sys/mount.h>

namespace qobj::test {

// False where the process may not make a mount namespace (not root).
inline bool HideFolder(const char* folder) {
  return ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
         ::mount("tmpfs", folder, "tmpfs", 0, "size=4k") == 0;
}

}  // namespace qobj::test
