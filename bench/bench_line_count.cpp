// The count pass's loop over a chunk's lines: the reference, each line's
// kind from its first three characters one at a time (PlainVectorKind,
// PlainFaceStart), against CountPlainLines, on lines made in memory as the
// benchmark files have them: the vertex file's "v", "vt" and "vn" lines of
// six fraction digits, the grid's vectors of four and its quads. The
// pieces are of a slice's size, as a thread counts them right after it read
// them (in its cache), and of a whole window (from memory). per_line is
// the time of one line ("1.5n" is 1.5 ns).
//   build/default/bench_line_count
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>

#include "obj/OBJLineCount_internal.h"
#include "obj/OBJPlainLines_internal.h"
#include "text/LineWindow_internal.h"

namespace {

using qobj::obj::LineKind;
using qobj::obj::PlainLineCounts;

struct Lines {
  std::string text;
  size_t lines = 0;
};

Lines MakeLines(bool vertexFile, size_t bytes) {
  std::mt19937 random(2027);
  std::uniform_real_distribution<double> position(-10.0, 10.0), unit(0.0, 1.0), normal(-1.0, 1.0);
  Lines lines;
  char line[128];
  for (int i = 0; lines.text.size() < bytes; ++i) {
    if (vertexFile) {
      switch (i % 3) {
        case 0: std::snprintf(line, sizeof line, "v %.6f %.6f %.6f\n", position(random), position(random), position(random)); break;
        case 1: std::snprintf(line, sizeof line, "vt %.6f %.6f\n", unit(random), unit(random)); break;
        default: std::snprintf(line, sizeof line, "vn %.6f %.6f %.6f\n", normal(random), normal(random), normal(random));
      }
    } else if (i % 2 == 0) {
      std::snprintf(line, sizeof line, "v %.4f %.4f %.4f\n", double(i % 1000) / 100, double(i / 1000 % 1000) / 100, 0.0);
    } else {
      const int a = i / 2 + 1;
      std::snprintf(line, sizeof line, "f %d/%d/1 %d/%d/1 %d/%d/1 %d/%d/1\n", a, a, a + 1, a + 1, a + 1002, a + 1002,
                    a + 1001, a + 1001);
    }
    lines.text += line;
    ++lines.lines;
  }
  return lines;
}

// The reference: the count pass's loop as the plain readers classify a line.
bool Reference(char* from, char* to, PlainLineCounts& counts) {
  return qobj::text::ForEachCountedLine(
      from, to,
      [&](const char* s, size_t length) {
        const char* numbers;
        switch (qobj::obj::PlainVectorKind(s, numbers)) {
          case LineKind::kVertex: return ++counts.vertices, true;
          case LineKind::kTextureCoord: return ++counts.textureCoords, true;
          case LineKind::kNormal: return ++counts.normals, true;
          default:
            if (!qobj::obj::PlainFaceStart(s)) return false;
            ++counts.faces;
            counts.faceBytes += length + 1;
            return true;
        }
      },
      [](char*, size_t) { return true; });
}

bool Counted(char* from, char* to, PlainLineCounts& counts) {
  return qobj::obj::CountPlainLines(from, to, counts, [](char*, size_t, PlainLineCounts&) { return true; });
}

void BM_Count(benchmark::State& state, bool vertexFile, bool reference) {
  Lines lines = MakeLines(vertexFile, size_t(state.range(0)) << 10);
  char* const begin = lines.text.data();
  char* const end = begin + lines.text.size();
  for (auto _ : state) {
    PlainLineCounts counts;
    reference ? Reference(begin, end, counts) : Counted(begin, end, counts);
    benchmark::DoNotOptimize(counts);
  }
  state.counters["per_line"] = benchmark::Counter(double(lines.lines), benchmark::Counter::kIsIterationInvariantRate |
                                                                           benchmark::Counter::kInvert);
}

}  // namespace

// 1 MB: a slice; 32 MB: a window.
BENCHMARK_CAPTURE(BM_Count, reference_vertex_file, true, true)->Arg(1 << 10)->Arg(32 << 10);
BENCHMARK_CAPTURE(BM_Count, vertex_file, true, false)->Arg(1 << 10)->Arg(32 << 10);
BENCHMARK_CAPTURE(BM_Count, reference_grid, false, true)->Arg(1 << 10)->Arg(32 << 10);
BENCHMARK_CAPTURE(BM_Count, grid, false, false)->Arg(1 << 10)->Arg(32 << 10);

BENCHMARK_MAIN();
