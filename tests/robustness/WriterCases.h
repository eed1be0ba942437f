// Every writer of the library as one table, and a child process to run one
// in: under a file-size limit (a full disk), as another user, with a
// timeout so that a write that blocks fails the test instead of hanging it.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "CommandCall.h"
#include "HiddenFolder.h"
#include "TempDir.h"
#include "commands/LeanOBJ.h"
#include "commands/QOBJRev01.h"
#include "toolkit/bitmap/BitMap.h"

namespace qobj::test {

// An exit code for a command's result: -3 .. 3 become 13 .. 19.
inline int Code(float result) { return int(result) + 16; }

constexpr int kCannotDropPrivileges = 250;
constexpr int kCannotLimit = 251;

struct User {
  uid_t uid;
  gid_t gid;
  std::vector<gid_t> groups;
};

struct ChildSetup {
  rlim_t fileSizeLimit = RLIM_INFINITY;
  bool killedPastTheLimit = false;  // SIGXFSZ kills, rather than writes failing with EFBIG
  std::optional<User> user;
  unsigned timeoutSeconds = 20;
};

struct Child {
  int code = -1;    // the body's exit code; -1 when the child did not exit
  int signal = 0;   // the signal that ended it, if one did
  std::string errors;
};

// Runs `body` in a child whose standard error goes to a file.
inline Child RunInChild(const std::string& errorsPath, const ChildSetup& setup, const std::function<int()>& body) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int fd = ::open(errorsPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (fd >= 0) ::dup2(fd, 2);
    ::alarm(setup.timeoutSeconds);
    if (setup.user) {
      const User& u = *setup.user;
      if (::setgroups(u.groups.size(), u.groups.data()) != 0 || ::setgid(u.gid) != 0 || ::setuid(u.uid) != 0)
        _exit(kCannotDropPrivileges);
    }
    if (setup.fileSizeLimit != RLIM_INFINITY) {
      if (!setup.killedPastTheLimit) ::signal(SIGXFSZ, SIG_IGN);
      const rlimit rl{setup.fileSizeLimit, setup.fileSizeLimit};
      if (::setrlimit(RLIMIT_FSIZE, &rl) != 0) _exit(kCannotLimit);
    }
    const int code = body();
    std::fflush(nullptr);
    _exit(code);
  }
  Child child;
  int status = 0;
  if (pid > 0 && ::waitpid(pid, &status, 0) == pid) {
    if (WIFEXITED(status)) child.code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) child.signal = WTERMSIG(status);
  }
  child.errors = ReadFile(errorsPath);
  return child;
}

// Hides /proc from this process behind an empty mount, so that an unnamed
// file cannot be given a name through it; false where that is not allowed.
constexpr int kNoPrivateProc = 202;
inline bool HideProc() { return qobj::test::HideFolder("/proc"); }

inline std::vector<std::string> Listing(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
    names.push_back(entry.path().lexically_relative(folder).string());
  std::sort(names.begin(), names.end());
  return names;
}

// A model of some 40 KB when written: a grid of quads in one group and
// one smoothing group.
inline std::string GridOBJ(float offset) {
  std::string text = "g grid\ns 1\n";
  const int n = 40;
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x)
      text += "v " + std::to_string(x + offset) + " " + std::to_string(y) + " 0.125\n";
  for (int y = 0; y + 1 < n; ++y)
    for (int x = 0; x + 1 < n; ++x) {
      const int a = y * n + x + 1;
      text += "f " + std::to_string(a) + " " + std::to_string(a + 1) + " " + std::to_string(a + n + 1) + " " +
              std::to_string(a + n) + "\n";
    }
  return text;
}

struct Writer {
  const char* name;
  // Writes to `target` and returns the exit code of its result. `grid` is
  // a model to load or scale, `moved` the swapper's source.
  std::function<int(const std::string& target, const std::string& grid, const std::string& moved)> write;
  int failure;            // the exit code of the failure result
  bool diagnosticOnOpen;  // a target that cannot be opened is reported on stderr
  bool readsTarget;       // the target is also an input (the swapper's destination)
  bool takesDevices;      // a character device is written in place
};

inline int LoadAndExport(const std::string& grid, const std::function<float()>& exportCall) {
  if (CallCommand(LoadOBJFile, grid.c_str()) != 1) return 200;
  const float r = exportCall();
  CallCommand(FreeOBJModel);
  return Code(r);
}

// A 64 x 64 image of some 16 KB as a PSD: samples that do not repeat, so
// that the file is not much smaller than its pixels.
inline void FillImage(ABitMap& image, int seed) {
  image.Reset();
  image.Allocate(64, 64, 32);
  auto* p = static_cast<unsigned char*>(image.pixels);
  for (int i = 0; i < 64 * 64 * 4; ++i) p[i] = static_cast<unsigned char>(seed + i * 13 + i / 251);
}

inline int SaveFlatPSD(const std::string& target) {
  ABitMap image;
  FillImage(image, 1);
  const int result = image.SavePSD(target.c_str(), true, 0);
  image.Free();
  return Code(float(result));
}

inline int SaveLayeredPSD(const std::string& target) {
  ABitMap first, second, merged;
  FillImage(first, 2);
  FillImage(second, 90);
  FillImage(merged, 7);
  ABitMap* layers[] = {&first, &second};
  const int result = SavePSDMultiLayered(target.c_str(), layers, 2, &merged, nullptr, 0);
  first.Free();
  second.Free();
  merged.Free();
  return Code(float(result));
}

inline const Writer kWriters[] = {
    {"ExportOBJGroup whole model",
     [](const std::string& target, const std::string& grid, const std::string&) {
       return LoadAndExport(grid, [&] {
         return CallCommand(ExportOBJGroup, target.c_str(), 0);
       });
     },
     Code(-1), true, false, true},
    {"ExportOBJGroup one group",
     [](const std::string& target, const std::string& grid, const std::string&) {
       return LoadAndExport(grid, [&] {
         return CallCommand(ExportOBJGroup, target.c_str(), 1);
       });
     },
     Code(-1), true, false, true},
    {"ExportOBJSmoothGroup",
     [](const std::string& target, const std::string& grid, const std::string&) {
       return LoadAndExport(grid, [&] {
         return CallCommand(ExportOBJSmoothGroup, target.c_str(), 1);
       });
     },
     Code(-1), true, false, true},
    {"ScaleOBJModel",
     [](const std::string& target, const std::string& grid, const std::string&) {
       return Code(CallWithPath(ScaleOBJModel, grid.c_str(), 2, target.c_str()));
     },
     Code(-2), true, false, true},
    {"SwapVertices",
     [](const std::string& target, const std::string&, const std::string& moved) {
       return Code(CallWithPath(SwapVertices, moved.c_str(), 0, target.c_str()));
     },
     Code(-1), false, true, false},
    {"ABitMap SaveToFile",
     [](const std::string& target, const std::string&, const std::string&) {
       std::vector<char> image(64 << 10, 'P');
       return Code(float(SaveToFile(target.c_str(), image.data(), int(image.size()))));
     },
     Code(-1), false, false, false},
    {"ABitMap SavePSD",
     [](const std::string& target, const std::string&, const std::string&) { return SaveFlatPSD(target); },
     Code(-1), false, false, false},
    {"SavePSDMultiLayered",
     [](const std::string& target, const std::string&, const std::string&) { return SaveLayeredPSD(target); },
     Code(-1), false, false, false},
};

constexpr const char* kDiagnostic = "Couldn't write to .OBJ file '";

}  // namespace qobj::test
