// The vector lines of a read, converted one character at a time (the
// reference), by words (ReadPlainVector) and by the loop of the vectors
// pass over a chunk (ReadPlainVectorLines), on lines made in memory as
// the benchmark files have them: the vertex file's "v", "vt" and "vn" lines
// of six fraction digits, and the grid's "v" lines of four. ns_per_number
// is the time of one number, the line's share of the loop included
// ("1.5n" is 1.5 ns).
//   build/default/bench_numbers
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "obj/OBJPlainLines_internal.h"

namespace {

using qobj::obj::LineKind;
using WavefrontOBJ::OBJVector;

// About 4 MB of lines, as a chunk of the read holds; its numbers counted.
struct Lines {
  std::string text;
  size_t numbers = 0;
};

Lines MakeLines(bool vertexFile) {
  std::mt19937 random(2027);
  std::uniform_real_distribution<double> position(-10.0, 10.0), unit(0.0, 1.0), normal(-1.0, 1.0);
  Lines lines;
  char line[128];
  for (int i = 0; lines.text.size() < (size_t(4) << 20); ++i) {
    if (vertexFile) {
      switch (i % 3) {
        case 0: std::snprintf(line, sizeof line, "v %.6f %.6f %.6f\n", position(random), position(random), position(random)); break;
        case 1: std::snprintf(line, sizeof line, "vt %.6f %.6f\n", unit(random), unit(random)); break;
        default: std::snprintf(line, sizeof line, "vn %.6f %.6f %.6f\n", normal(random), normal(random), normal(random));
      }
      lines.numbers += i % 3 == 1 ? 2 : 3;
    } else {
      std::snprintf(line, sizeof line, "v %.4f %.4f %.4f\n", double(i % 1000) / 100, double(i / 1000 % 1000) / 100, 0.0);
      lines.numbers += 3;
    }
    lines.text += line;
  }
  return lines;
}

using Read = char* (*)(char*, const char*, const char*, OBJVector&);

void VectorLines(benchmark::State& state, bool vertexFile, Read read) {
  Lines lines = MakeLines(vertexFile);
  char* const begin = lines.text.data();
  char* const end = begin + lines.text.size();
  // Each vector copied to its slot, as the read stores it.
  std::vector<OBJVector> slots(lines.numbers);
  for (auto _ : state) {
    OBJVector* slot = slots.data();
    for (char* p = begin; p < end;) {
      const char* numbers = nullptr;
      if (qobj::obj::PlainVectorKind(p, numbers) == LineKind::kSkipped) break;
      OBJVector v;
      p = read(p, numbers, end, v);
      if (p == nullptr) {
        state.SkipWithError("a line was declined");
        return;
      }
      new (slot++) OBJVector(v);
    }
    benchmark::DoNotOptimize(slots.data());
    benchmark::ClobberMemory();
  }
  // Seconds a number, shown as "1.5n" for 1.5 ns.
  state.counters["per_number"] = benchmark::Counter(double(lines.numbers), benchmark::Counter::kIsIterationInvariantRate |
                                                                               benchmark::Counter::kInvert);
}

void BM_ByCharacters(benchmark::State& state, bool vertexFile) {
  VectorLines(state, vertexFile, [](char* line, const char* numbers, const char* end, OBJVector& out) {
    return qobj::obj::ReadPlainVectorByCharacters(line, numbers, end, out);
  });
}

void BM_ReadPlainVector(benchmark::State& state, bool vertexFile) {
  VectorLines(state, vertexFile, [](char* line, const char* numbers, const char* end, OBJVector& out) {
    return qobj::obj::ReadPlainVector(line, numbers, end, out);
  });
}

// Vertices, texture coordinates and normals, in this order.
size_t KindIndex(LineKind kind) { return kind == LineKind::kVertex ? 0 : kind == LineKind::kTextureCoord ? 1 : 2; }

// The lines as the vectors pass reads a chunk: each vector stored straight
// into the slot of its kind; with twoRuns as two runs, the second from the
// line nearest the middle, read in one loop a line of each in turn, as
// the vectors pass reads a chunk whose count noted its middle.
void VectorLinesPass(benchmark::State& state, bool vertexFile, bool twoRuns) {
  Lines lines = MakeLines(vertexFile);
  char* const begin = lines.text.data();
  char* const end = begin + lines.text.size();
  char* const middle = twoRuns ? begin + lines.text.find('\n', lines.text.size() / 2) + 1 : end;
  size_t before[3] = {0, 0, 0};
  for (const char* p = begin; p < middle; p = std::strchr(p, '\n') + 1) {
    const char* numbers = nullptr;
    ++before[KindIndex(qobj::obj::PlainVectorKind(p, numbers))];
  }
  struct Slots {
    OBJVector* at;
    OBJVector* current() { return at; }
    OBJVector* next() { return at++; }
  };
  struct Run {
    Slots kinds[3];
    Slots* operator()(LineKind kind) { return &kinds[KindIndex(kind)]; }
  };
  std::vector<OBJVector> vertices(lines.numbers), textureCoords(lines.numbers), normals(lines.numbers);
  for (auto _ : state) {
    Run first{{{vertices.data()}, {textureCoords.data()}, {normals.data()}}};
    Run second{{{vertices.data() + before[0]}, {textureCoords.data() + before[1]}, {normals.data() + before[2]}}};
    bool declined = false;
    qobj::obj::ReadPlainVectorLines(begin, middle, end, first, second, [&](char*, size_t, Run&) { declined = true; });
    if (declined) {
      state.SkipWithError("a line was declined");
      return;
    }
    benchmark::DoNotOptimize(vertices.data());
    benchmark::ClobberMemory();
  }
  state.counters["per_number"] = benchmark::Counter(double(lines.numbers), benchmark::Counter::kIsIterationInvariantRate |
                                                                               benchmark::Counter::kInvert);
}

void BM_ReadPlainVectorLines(benchmark::State& state, bool vertexFile) { VectorLinesPass(state, vertexFile, false); }

void BM_ReadPlainVectorLinesInTwoRuns(benchmark::State& state, bool vertexFile) {
  VectorLinesPass(state, vertexFile, true);
}

BENCHMARK_CAPTURE(BM_ByCharacters, vertex_file, true);
BENCHMARK_CAPTURE(BM_ReadPlainVector, vertex_file, true);
BENCHMARK_CAPTURE(BM_ByCharacters, grid, false);
BENCHMARK_CAPTURE(BM_ReadPlainVector, grid, false);
BENCHMARK_CAPTURE(BM_ReadPlainVectorLines, vertex_file, true);
BENCHMARK_CAPTURE(BM_ReadPlainVectorLines, grid, false);
BENCHMARK_CAPTURE(BM_ReadPlainVectorLinesInTwoRuns, vertex_file, true);
BENCHMARK_CAPTURE(BM_ReadPlainVectorLinesInTwoRuns, grid, false);

}  // namespace

BENCHMARK_MAIN();
