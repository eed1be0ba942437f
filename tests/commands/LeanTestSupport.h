// Helpers of the streaming OBJ tool tests.
#pragma once

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "CommandCall.h"
#include "TempDir.h"
#include "commands/LeanOBJ.h"

namespace qobj::test {

inline float Scale(const std::string& input, double factor, const std::string& output) {
  return CallWithPath(ScaleOBJModel, input.c_str(), factor, output.c_str());
}

inline float Swap(const std::string& source, const std::string& destination) {
  return CallWithPath(SwapVertices, source.c_str(), 0, destination.c_str());
}

// The names in a folder, to see that no temporary file was left behind.
inline size_t EntryCount(const std::filesystem::path& dir) {
  size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir)) ++n;
  return n;
}

// While alive, no file may grow past `bytes`: a write beyond fails with
// EFBIG, as on a full disk, even for root.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    previous_ = signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    signal(SIGXFSZ, previous_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit saved_{};
  void (*previous_)(int) = nullptr;
};

// Runs `body` (returning a small non-negative int) without root's power
// to write into any folder: directly for an ordinary user, in a child
// process turned into "nobody" for root. Empty when that cannot be done.
template <typename Body>
std::optional<int> AsOrdinaryUser(Body&& body) {
  if (geteuid() != 0) return body();
  const pid_t child = fork();
  if (child < 0) return std::nullopt;
  if (child == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(255);
    _exit(body());
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) == 255)
    return std::nullopt;
  return WEXITSTATUS(status);
}

// Empty when the texts are equal; else the first line where they differ.
inline std::string FirstDifference(const std::string& a, const std::string& b) {
  if (a == b) return "";
  size_t at = 0;
  while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
  const size_t start = a.rfind('\n', at == 0 ? 0 : at - 1);
  const size_t from = start == std::string::npos ? 0 : start + 1;
  auto line = [&](const std::string& s) { return s.substr(from, std::min<size_t>(80, s.find('\n', from) - from)); };
  return "at byte " + std::to_string(at) + ": '" + line(a) + "' vs '" + line(b) + "'";
}

// A file of `lines` vertex lines and one face line per three of them.
inline std::string ManyVertices(int lines, const char* lineEnd = "\n") {
  std::string text;
  for (int i = 0; i < lines; ++i)
    text += "v " + std::to_string(i) + ".25 " + std::to_string(-i) + " 0.5" + lineEnd;
  for (int i = 1; i + 2 <= lines; i += 3)
    text += "f " + std::to_string(i) + " " + std::to_string(i + 1) + " " + std::to_string(i + 2) + lineEnd;
  return text;
}

}  // namespace qobj::test
