// The plug-in opened with dlopen, its commands and data looked up by
// name, and where the host looks for it by default.
#include "host/Plugin.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>

namespace kelvra {

Plugin::~Plugin() {
  if (handle_ != nullptr) dlclose(handle_);
}

bool Plugin::Load(const std::string& path, std::string& error) {
  // RTLD_NOW resolves the library's function references here, so a missing one fails the load
  // instead of a later command.
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    const char* why = dlerror();
    error = why != nullptr ? why : "unknown dlopen error";
    return false;
  }
  return true;
}

QOBJCommand Plugin::Find(const std::string& name) const {
  if (handle_ == nullptr) return nullptr;
  return reinterpret_cast<QOBJCommand>(dlsym(handle_, name.c_str()));
}

void* Plugin::FindData(const std::string& name) const {
  if (handle_ == nullptr) return nullptr;
  return dlsym(handle_, name.c_str());
}

// The library folder of an installed tree, relative to its prefix.
#ifndef QOBJ_INSTALL_LIBDIR
#define QOBJ_INSTALL_LIBDIR "lib"
#endif

std::string DefaultPluginPath() {
  char self[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n > 0) {
    self[n] = '\0';
    std::string dir(self);
    dir.erase(dir.find_last_of('/') + 1);
    for (const char* candidate : {"libQOBJ.so", "../" QOBJ_INSTALL_LIBDIR "/libQOBJ.so.1", "../lib/libQOBJ.so",
                                  "../lib/libQOBJ.so.1"}) {
      const std::string path = dir + candidate;
      if (access(path.c_str(), R_OK) == 0) return path;
    }
  }
  return "libQOBJ.so.1";
}

}  // namespace kelvra
