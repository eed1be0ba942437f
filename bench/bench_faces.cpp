// The face lines of a read by ReadPlainFace (the reference) and as the
// faces pass reads them, by their layout (ReadFaceLine),
// on lines made in memory as the benchmark files have them: the grid's
// quads "f a/a/1 b/b/1 c/c/1 d/d/1" and the sheet's triangles
// "f a/a/a b/b/b c/c/c", with seven-digit indices as most of those files
// hold. one_slot fills a single record over and over (the line's read,
// cache-hot); slots fills one record a face, as the pass does, with the
// records of a 1 MB chunk; Mixed reads triangles whose layout changes
// from line to line, the case the layout does not pay for. per_face is the time of one face ("23n" is
// 23 ns).
//   build/default/bench_faces
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "obj/OBJFaceLines_internal.h"
#include "obj/OBJVectorArray.h"

namespace {

using WavefrontOBJ::OBJFace;
using WavefrontOBJ::OBJVector;

constexpr int kSide = 1001;

struct Lines {
  std::string text;
  size_t faces = 0;
};

// About `bytes` of face lines from the file's middle row on; for `mixed`,
// triangles of indices below 2000, whose digit counts change from line
// to line (the layout seldom repeats).
Lines MakeLines(bool sheet, size_t bytes, bool mixed = false) {
  Lines lines;
  char line[256];
  if (mixed) {
    std::mt19937 random(2027);
    while (lines.text.size() < bytes) {
      const unsigned a = 1 + random() % 1999, b = 1 + (a + 1 + random() % 50) % 1999, c = 1 + (b + 1 + random() % 50) % 1999;
      if (a == b || b == c || a == c) continue;
      std::snprintf(line, sizeof line, "f %u/%u/%u %u/%u/%u %u/%u/%u\n", a, a, a, b, b, b, c, c, c);
      lines.text += line;
      ++lines.faces;
    }
    return lines;
  }
  for (int j = kSide / 2; lines.text.size() < bytes; ++j) {
    for (int i = 0; i + 1 < kSide && lines.text.size() < bytes; ++i) {
      const int a = j * kSide + i + 1, b = a + 1, c = a + kSide + 1, d = a + kSide;
      if (sheet) {
        std::snprintf(line, sizeof line, "f %d/%d/%d %d/%d/%d %d/%d/%d\nf %d/%d/%d %d/%d/%d %d/%d/%d\n", a, a, a, b, b,
                      b, c, c, c, a, a, a, c, c, c, d, d, d);
        lines.faces += 2;
      } else {
        std::snprintf(line, sizeof line, "f %d/%d/1 %d/%d/1 %d/%d/1 %d/%d/1\n", a, a, b, b, c, c, d, d);
        lines.faces += 1;
      }
      lines.text += line;
    }
  }
  return lines;
}

struct Model {
  std::unique_ptr<WavefrontOBJ::OBJVectorArray> positions;
  qobj::obj::ElementCounts counts;
  Model() : positions(std::make_unique<WavefrontOBJ::OBJVectorArray>(1u << 16)) {
    for (int j = 0; j < kSide; ++j) {
      for (int i = 0; i < kSide; ++i) {
        positions->push_back(OBJVector{float(i) * 0.01f, float(j) * 0.01f, float((i * j) % 89) * 0.001f, 1.0f});
      }
    }
    counts.vertices = counts.textureCoords = counts.normals = uint32_t(kSide * kSide);
  }
};

template <bool kLayout>
void Faces(benchmark::State& state, bool sheet, bool oneSlot, bool mixed = false) {
  static const Model model;
  Lines lines = MakeLines(sheet, size_t(1) << 20, mixed);
  lines.text.push_back('\n');
  char* const begin = lines.text.data();
  char* const end = begin + lines.text.size() - 1;
  const qobj::obj::VertexLocator vertices(*model.positions);
  std::vector<OBJFace> slots(oneSlot ? 1 : lines.faces);
  for (auto _ : state) {
    qobj::obj::FaceLayout layout;
    OBJFace* slot = slots.data();
    for (char* p = begin; p < end;) {
      OBJFace* face = new (slot) OBJFace();
      p = kLayout ? qobj::obj::ReadFaceLine(p, end, model.counts, vertices, *face, layout)
                  : qobj::obj::ReadPlainFace(p, end, model.counts, vertices, *face, layout.form);
      if (p == nullptr) {
        state.SkipWithError("a line was declined");
        return;
      }
      if (!oneSlot) ++slot;
    }
    benchmark::DoNotOptimize(slots.data());
    benchmark::ClobberMemory();
  }
  state.counters["per_face"] =
      benchmark::Counter(double(lines.faces), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_ReadPlainFace(benchmark::State& state, bool sheet) { Faces<false>(state, sheet, true); }
void BM_ReadFaceLine(benchmark::State& state, bool sheet) { Faces<true>(state, sheet, true); }
void BM_ReadPlainFaceSlots(benchmark::State& state, bool sheet) { Faces<false>(state, sheet, false); }
void BM_ReadFaceLineSlots(benchmark::State& state, bool sheet) { Faces<true>(state, sheet, false); }

void BM_ReadPlainFaceMixed(benchmark::State& state) { Faces<false>(state, true, true, true); }
void BM_ReadFaceLineMixed(benchmark::State& state) { Faces<true>(state, true, true, true); }

BENCHMARK_CAPTURE(BM_ReadPlainFace, grid, false);
BENCHMARK_CAPTURE(BM_ReadFaceLine, grid, false);
BENCHMARK_CAPTURE(BM_ReadPlainFace, sheet, true);
BENCHMARK_CAPTURE(BM_ReadFaceLine, sheet, true);
BENCHMARK_CAPTURE(BM_ReadPlainFaceSlots, grid, false);
BENCHMARK_CAPTURE(BM_ReadFaceLineSlots, grid, false);
BENCHMARK_CAPTURE(BM_ReadPlainFaceSlots, sheet, true);
BENCHMARK_CAPTURE(BM_ReadFaceLineSlots, sheet, true);
BENCHMARK(BM_ReadPlainFaceMixed);
BENCHMARK(BM_ReadFaceLineMixed);

}  // namespace

BENCHMARK_MAIN();
