// The validator's checks of pipes, links and endless error text, each
// with the scratch files it makes.
#include "host/ValidatorFiles.h"

#include "host/CommandCall.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <vector>

namespace kelvra {

namespace {

namespace fs = std::filesystem;

constexpr unsigned kPatienceSeconds = 5;
// The error text a failed load hands to a caller who gave no size: the
// plug-in caps it far below this.
constexpr size_t kLargestUnsizedText = size_t(64) << 10;

CallOutcome Call(const Plugin& plugin, const char* name, const std::string& text, double value,
                 const std::string& buffer1 = std::string(), int buffer1Size = 0) {
  QOBJCommand command = plugin.Find(name);
  if (command == nullptr) throw std::runtime_error(std::string("missing command ") + name);
  CallArguments arguments;
  arguments.text = text;
  arguments.value = value;
  if (!buffer1.empty()) arguments.buffer1 = buffer1;
  arguments.buffer1Size = buffer1Size;
  HostData host;
  return MakeCall(command, arguments, host);
}

float Result(const Plugin& plugin, const char* name, const std::string& text, double value,
             const std::string& buffer1 = std::string()) {
  return Call(plugin, name, text, value, buffer1).result;
}

// Runs `call` in a child of its own that may take a few seconds: a call
// that blocks or is killed gives a text saying so, else the result.
std::string Bounded(const std::function<float()>& call, float& result) {
  int ends[2];
  if (pipe(ends) != 0) return "cannot make a pipe";
  const pid_t child = fork();
  if (child < 0) return "cannot fork";
  if (child == 0) {
    close(ends[0]);
    alarm(kPatienceSeconds);
    const float r = call();
    _exit(write(ends[1], &r, sizeof r) == ssize_t(sizeof r) ? 0 : 1);
  }
  close(ends[1]);
  const bool got = read(ends[0], &result, sizeof result) == ssize_t(sizeof result);
  close(ends[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (WIFSIGNALED(status)) {
    return WTERMSIG(status) == SIGALRM ? std::string("blocked") : std::string("killed by ") + strsignal(WTERMSIG(status));
  }
  return got ? std::string() : std::string("no result");
}

struct PipeTarget {
  const char* command;
  double value;
  float failure;
  bool targetInBuffer1;  // the output path goes in buffer1, the input in text
};

// Writers whose target is only written; a pipe there must be refused
// before a byte goes out, whether or not something reads it.
const PipeTarget kPipeTargets[] = {
    {"ExportOBJGroup", 0, -1, false},
    {"ExportOBJGroup", 1, -1, false},
    {"ExportOBJSmoothGroup", 1, -1, false},
    {"ScaleOBJModel", 2, -2, true},
    {"SwapVertices", 0, -1, true},
};

// Readers of a pipe as input: each must refuse it at once instead of
// waiting for a writer that never comes.
struct PipeSource {
  const char* command;
  double value;
  float failure;
  bool withModel;        // a model is loaded first
  bool outputInBuffer1;  // a regular output path goes in buffer1
};

const PipeSource kPipeSources[] = {
    {"LoadOBJFile", 0, -1, false, false},
    {"ReplaceOBJVertices", 0, -2, true, false},
    {"ScaleOBJModel", 2, -1, false, true},
    {"SwapVertices", 0, -1, false, true},
};

std::string PipesAreRefused(const Plugin& plugin, const fs::path& work) {
  const std::string model = (work / "box.obj").string();
  const std::string fifo = (work / "pipe.obj").string();
  if (mkfifo(fifo.c_str(), 0600) != 0) return "cannot make a pipe in the scratch folder";
  std::string failure;
  for (int withReader = 0; withReader < 2 && failure.empty(); ++withReader) {
    const int reader = withReader ? open(fifo.c_str(), O_RDONLY | O_NONBLOCK) : -1;
    for (const PipeTarget& t : kPipeTargets) {
      float r = 0;
      const std::string trouble = Bounded(
          [&] {
            if (t.targetInBuffer1) return Result(plugin, t.command, model, t.value, fifo);
            Result(plugin, "LoadOBJFile", model, 0);
            return Result(plugin, t.command, fifo, t.value);
          },
          r);
      const std::string where = std::string(t.command) + " onto a pipe" + (withReader ? " with a reader" : "");
      if (!trouble.empty()) failure = where + ": " + trouble;
      else if (r != t.failure) failure = where + " gave " + std::to_string(r);
      if (!failure.empty()) break;
    }
    if (reader >= 0) close(reader);
  }
  const std::string output = (work / "from-pipe.obj").string();
  for (const PipeSource& t : kPipeSources) {
    if (!failure.empty()) break;
    float r = 0;
    const std::string trouble = Bounded(
        [&] {
          if (t.withModel) Result(plugin, "LoadOBJFile", model, 0);
          return Result(plugin, t.command, fifo, t.value, t.outputInBuffer1 ? output : std::string());
        },
        r);
    const std::string where = std::string(t.command) + " from a pipe";
    if (!trouble.empty()) failure = where + ": " + trouble;
    else if (r != t.failure) failure = where + " gave " + std::to_string(r);
    else if (fs::exists(output)) failure = where + " left an output file";
  }
  unlink(fifo.c_str());
  return failure;
}

std::string Contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// An export through a link replaces the file the link names and keeps
// the link; the other names of a hard-linked file see the new contents;
// a dangling link gets its file where it points.
std::string LinksAreKept(const Plugin& plugin, const fs::path& work) {
  const fs::path folder = work / "links";
  fs::create_directories(folder);
  const fs::path file = folder / "named.obj", link = folder / "link.obj", other = folder / "other.obj";
  const fs::path dangling = folder / "dangling.obj", pointed = folder / "pointed.obj";
  std::ofstream(file, std::ios::binary) << "old\n";
  fs::create_symlink("named.obj", link);
  fs::create_hard_link(file, other);
  fs::create_symlink("pointed.obj", dangling);
  if (Result(plugin, "LoadOBJFile", (work / "box.obj").string(), 0) < 1) return "box.obj does not load";
  if (Result(plugin, "ExportOBJGroup", link.string(), 0) != 0) return "export through a link failed";
  if (!fs::is_symlink(link)) return "the link was replaced by a file";
  const std::string written = Contents(file);
  if (written == "old\n") return "the file the link names was not written";
  if (Contents(other) != written) return "another name of the hard-linked file kept the old bytes";
  if (Result(plugin, "ExportOBJGroup", dangling.string(), 0) != 0) return "export through a dangling link failed";
  if (!fs::is_symlink(dangling) || Contents(pointed) != written) return "no file where the dangling link points";
  fs::remove_all(folder);
  return std::string();
}

// Many bad lines in tolerant mode, then a fault that fails the load: the
// error text handed to a caller without a buffer size must stay small.
std::string ErrorTextIsBounded(const Plugin& plugin, const fs::path& work) {
  const fs::path bad = work / "many-bad-lines.obj";
  {
    std::ofstream out(bad, std::ios::binary);
    for (int i = 0; i < 20000; ++i) out << "bad line " << i << "\n";
    out << "v 0 0 0\nf 1 2 3\n";
  }
  // The host gives no size: the plug-in must keep to a bounded text, and
  // the guard behind the room the call gets shows a longer one.
  const CallOutcome outcome = Call(plugin, "LoadOBJFile", bad.string(), 0);
  fs::remove(bad);
  if (outcome.result != -1) return "the load gave " + std::to_string(outcome.result);
  if (outcome.wrotePastSize) return "the error text ran past the room the host gave";
  const size_t length = outcome.buffer1.size();
  if (length == 0) return "no error text";
  if (length > kLargestUnsizedText) return "an error text of " + std::to_string(length) + " bytes";
  return std::string();
}

}  // namespace

const std::vector<FileCheck>& FileChecks() {
  static const std::vector<FileCheck> checks = {
      {"pipes as export targets and as inputs are refused at once", 2, PipesAreRefused},
      {"exports keep symbolic and hard links", 2, LinksAreKept},
      {"a failed load's error text is bounded", 2, ErrorTextIsBounded},
  };
  return checks;
}

}  // namespace kelvra
