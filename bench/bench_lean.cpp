// The streaming OBJ tools on a large generated OBJ file, beside `cp` of the
// same file as the floor. Make the input first:
//   python3 bench/gen_lean.py build/bench/lean_100mb.obj 100
//   build/default/bench_lean            (QOBJ_LEAN_OBJ=PATH for another file)
// MB/s counts the input file's size once per run. peak_MB is the largest
// resident size of a child process that runs the operation once.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "commands/LeanOBJ.h"
#include "tests/CommandCall.h"

namespace {

std::string InputPath() {
  const char* path = std::getenv("QOBJ_LEAN_OBJ");
  return path != nullptr ? path : "build/bench/lean_100mb.obj";
}

int64_t FileSize(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? int64_t(st.st_size) : -1;
}

// Peak resident megabytes of a child process that runs `body` once.
template <typename Body>
double ChildPeakMB(Body&& body) {
  const pid_t child = fork();
  if (child == 0) _exit(body() ? 0 : 1);
  int status = 0;
  rusage usage{};
  if (child < 0 || wait4(child, &status, 0, &usage) != child) return -1;
  return double(usage.ru_maxrss) / 1024.0;
}

template <typename Body>
void Run(benchmark::State& state, const std::string& input, Body&& body) {
  const int64_t size = FileSize(input);
  if (size < 0) {
    state.SkipWithError(("no input " + input + ": run bench/gen_lean.py first").c_str());
    return;
  }
  for (auto _ : state)
    if (!body()) {
      state.SkipWithError("the operation failed");
      return;
    }
  state.SetBytesProcessed(state.iterations() * size);
  const double idle = ChildPeakMB([] { return true; });
  const double peak = ChildPeakMB(body);
  state.counters["file_MB"] = double(size) / 1e6;
  state.counters["peak_MB"] = peak;
  state.counters["peak_over_file"] = (peak - idle) * 1024.0 * 1024.0 / double(size);
}

void BM_Cp(benchmark::State& state) {
  const std::string input = InputPath(), output = input + ".cp.obj";
  const std::string command = "cp '" + input + "' '" + output + "'";
  Run(state, input, [&] { return std::system(command.c_str()) == 0; });
  std::filesystem::remove(output);
}

void BM_ScaleOBJModel(benchmark::State& state) {
  const std::string input = InputPath(), output = input + ".scaled.obj";
  Run(state, input, [&] {
    return qobj::test::CallWithPath(ScaleOBJModel, input.c_str(), 1.5, output.c_str()) == 0;
  });
  std::filesystem::remove(output);
}

void BM_SwapVertices(benchmark::State& state) {
  const std::string input = InputPath(), output = input + ".swapped.obj";
  std::error_code ignored;
  std::filesystem::copy_file(input, output, std::filesystem::copy_options::overwrite_existing, ignored);
  Run(state, input, [&] {
    return qobj::test::CallWithPath(SwapVertices, input.c_str(), 0, output.c_str()) == 0;
  });
  std::filesystem::remove(output);
}

BENCHMARK(BM_Cp)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_ScaleOBJModel)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_SwapVertices)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

}  // namespace

BENCHMARK_MAIN();
