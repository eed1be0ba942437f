// Times host commands as the host calls them, for the scaling benchmark of
// scripts/bench_scaling.py: runs a kelvra-host script (calls and @mesh
// lines) in one process against the plug-in loaded with dlopen, and adds
// the wall time of each line to the section named by the last
// "@time NAME" line; "@time -" stops the clock.
//   obj_command_times [--plugin PATH] SCRIPT
// Prints one line per section, in the order first met:
//   NAME seconds=S calls=N failed=F
// where failed counts calls whose result is below 0 and @mesh lines that
// failed. The script's own lines are parsed before each line is timed.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "host/CommandCall.h"
#include "host/HostData.h"
#include "host/HostMesh.h"
#include "host/HostScript.h"
#include "host/HostScriptMesh.h"
#include "host/Plugin.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Section {
  std::string name;
  double seconds = 0;
  long calls = 0;
  long failed = 0;
};

}  // namespace

int main(int argc, char** argv) {
  std::string plugin_path = QOBJ_PLUGIN_PATH;
  int arg = 1;
  if (argc == 4 && std::strcmp(argv[1], "--plugin") == 0) {
    plugin_path = argv[2];
    arg = 3;
  }
  if (arg + 1 != argc) {
    std::fprintf(stderr, "usage: obj_command_times [--plugin PATH] SCRIPT\n");
    return 2;
  }
  std::ifstream in(argv[arg], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "obj_command_times: cannot open %s\n", argv[arg]);
    return 2;
  }
  kelvra::Plugin plugin;
  std::string error;
  if (!plugin.Load(plugin_path, error)) {
    std::fprintf(stderr, "obj_command_times: cannot load %s: %s\n", plugin_path.c_str(), error.c_str());
    return 3;
  }
  kelvra::HostData host;
  kelvra::HostMesh mesh;
  std::vector<Section> sections;
  size_t current = 0;  // 1 + the index of the section being timed, 0: none
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    std::vector<std::string> words;
    error.clear();
    if (!kelvra::SplitWords(line, words, error)) {
      std::fprintf(stderr, "%s:%d: %s\n", argv[arg], number, error.c_str());
      return 2;
    }
    if (words.empty()) continue;
    if (words[0] == "@time" && words.size() == 2) {
      current = 0;
      if (words[1] == "-") continue;
      for (size_t i = 0; i < sections.size() && current == 0; ++i) {
        if (sections[i].name == words[1]) current = i + 1;
      }
      if (current == 0) {
        sections.push_back(Section{words[1]});
        current = sections.size();
      }
      continue;
    }
    bool ok = true;
    double seconds = 0;
    if (words[0] == "@mesh") {
      const auto start = Clock::now();
      ok = kelvra::RunMeshDirective(mesh, host, words, error) == kelvra::DirectiveResult::kOk;
      seconds = std::chrono::duration<double>(Clock::now() - start).count();
    } else {
      kelvra::CallLine call;
      if (!kelvra::ParseCall(words, call, error)) {
        std::fprintf(stderr, "%s:%d: %s\n", argv[arg], number, error.c_str());
        return 2;
      }
      QOBJCommand command = plugin.Find(call.command);
      if (command == nullptr) {
        std::fprintf(stderr, "%s:%d: unknown command %s\n", argv[arg], number, call.command.c_str());
        return 2;
      }
      const auto start = Clock::now();
      const kelvra::CallOutcome outcome = kelvra::MakeCall(command, call, host);
      seconds = std::chrono::duration<double>(Clock::now() - start).count();
      ok = outcome.result >= 0 && !outcome.wrotePastSize;
    }
    if (!ok) std::fprintf(stderr, "%s:%d: failed: %s %s\n", argv[arg], number, line.c_str(), error.c_str());
    if (current != 0) {
      Section& s = sections[current - 1];
      s.seconds += seconds;
      ++s.calls;
      s.failed += ok ? 0 : 1;
    }
  }
  for (const Section& s : sections) {
    std::printf("%s seconds=%.6f calls=%ld failed=%ld\n", s.name.c_str(), s.seconds, s.calls, s.failed);
  }
  return 0;
}
