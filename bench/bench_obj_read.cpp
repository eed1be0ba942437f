// Reading large OBJ files: OBJModel::read and the LoadOBJFile command beside
// tinyobjloader and assimp (when installed) and fast_obj and rapidobj (when
// built from QOBJ_PEER_SOURCES) on the same files. Make the inputs first with
// bench/gen_obj.py (or point QOBJ_BENCH_OBJ_DIR at a folder holding them).
//   vertices.obj  2 million v, vt and vn lines
//   grid.obj      a 1000 x 1000 quad grid, v/t/n corners, 8 groups
//   sheet.obj     2 million triangles, v/t/n corners, one group, one material
// Counters: MB/s of file read in wall-clock time (a reader may use several
// threads), peak resident memory of one load above the
// process's memory before it, and the bytes the model's own arrays hold.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "commands/QOBJRev01.h"
#include "obj/OBJModel.h"
#include "obj/OBJ_internal.h"
#include "tests/CommandCall.h"

#ifdef QOBJ_BENCH_TINYOBJLOADER
#include <tiny_obj_loader.h>
#endif
#ifdef QOBJ_BENCH_ASSIMP
#include <assimp/Importer.hpp>
#include <assimp/scene.h>
#endif
#ifdef QOBJ_BENCH_FAST_OBJ
#include <fast_obj.h>
#endif
#ifdef QOBJ_BENCH_RAPIDOBJ
#include <rapidobj.hpp>
#endif

namespace {

// Compares the speed and memory use of several OBJ readers on the same input files. Each case
// hands Measure a load function that takes a path and returns the bytes its arrays hold, or 0 when
// that is not counted; Measure times it and reads the process's memory figures from /proc around
// it. The TouchArrays cases replace parsing with bare allocation of equally shaped blocks, as a
// lower bound. The huge-page switch is state shared by the whole process, so the cases that change
// it set it back to true before they return.
std::string Input(const char* name) {
  const char* dir = std::getenv("QOBJ_BENCH_OBJ_DIR");
  return std::string(dir != nullptr ? dir : QOBJ_SOURCE_DIR "/build/bench-obj") + "/" + name;
}

// Returns -1 when the file cannot be examined, which Measure turns into a skipped benchmark and
// ShapeOf into an empty shape.
int64_t FileBytes(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? int64_t(st.st_size) : -1;
}

// Returns the number on the first status line that starts with field, or 0 if there is none. The
// field must include its colon: after "VmRSS:" the rest of the line may read "   1234 kB", where
// atol skips the blanks and stops at the unit, giving 1234.
long StatusKB(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const size_t n = std::strlen(field);
  while (std::getline(in, line)) {
    if (line.compare(0, n, field) == 0) return std::atol(line.c_str() + n);
  }
  return 0;
}

// Resets the peak resident size, so that each load's own peak can be read.
void ResetPeak() {
  // Writing 5 to clear_refs makes Linux set VmHWM back to the current resident size. If the file
  // cannot be opened, the step is passed over and VmHWM keeps the highest value of the process so
  // far.
  if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
    std::fputs("5", f);
    std::fclose(f);
  }
}

// Runs load() once per iteration and reports speed and memory.
template <class Load>
void Measure(benchmark::State& state, const char* name, Load load) {
  const std::string path = Input(name);
  const int64_t bytes = FileBytes(path);
  if (bytes < 0) {
    state.SkipWithError(("missing input " + path + ": run bench/gen_obj.py").c_str());
    return;
  }
  double peakMB = 0, arraysMB = 0;
  for (auto _ : state) {
    malloc_trim(0);  // what an earlier load freed must not count as "before"
    // The order matters: trim, take the baseline, reset the peak, then load. A baseline taken
    // before the trim would include memory about to be given back, and the load's growth would
    // come out too small.
    const long before = StatusKB("VmRSS:");
    ResetPeak();
    arraysMB = load(path) / 1e6;
    // The load has released its data by now, but VmHWM still holds the highest point it reached. A
    // difference of 100,000 kB becomes 102.4 MB. Each pass overwrites the figure, so the last one
    // is reported.
    peakMB = double(StatusKB("VmHWM:") - before) * 1024.0 / 1e6;  // MB, as arrays_MB
  }
  state.SetBytesProcessed(state.iterations() * bytes);
  state.counters["peak_MB"] = peakMB;
  // Loads that return 0 get no array counters, which also avoids dividing by zero.
  if (arraysMB > 0) {
    state.counters["arrays_MB"] = arraysMB;
    state.counters["peak/arrays"] = peakMB / arraysMB;
  }
}

// Counts the elements in use, not the capacity of the blocks, and leaves out groups, materials and
// other parts of the model.
double ArrayBytes(const WavefrontOBJ::OBJModel& m) {
  using namespace WavefrontOBJ;
  return double(m._vertices->_count + m._normals->_count + m._textureCoords->_count) * sizeof(OBJVector) +
         double(m._faces->_count) * sizeof(OBJFace);
}

double ReadModel(const std::string& path) {
  WavefrontOBJ::OBJModel model(true);
  // Aborts on failure, since a read that gave up early would otherwise show up as a fast one. The
  // size is taken before the model is destroyed on return.
  if (!model.read(path, false)) std::abort();
  return ArrayBytes(model);
}

void BM_OBJModelRead(benchmark::State& state, const char* file, bool hugePages) {
  qobj::obj::SetHugePageBlocks(hugePages);
  Measure(state, file, ReadModel);
  // Measure returns normally even for a missing input, so this line is still reached.
  // BM_LoadOBJFile does not set the switch itself and runs with what is left here.
  qobj::obj::SetHugePageBlocks(true);
}
// Real time is used because the CPU time of the calling thread would miss work done on other
// threads.
BENCHMARK_CAPTURE(BM_OBJModelRead, vertices, "vertices.obj", true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_OBJModelRead, grid, "grid.obj", true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_OBJModelRead, sheet, "sheet.obj", true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_OBJModelRead, grid_4k_pages, "grid.obj", false)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor: the blocks a read of the file ends with, allocated as the
// reader allocates them and touched once a page, without parsing anything.
struct ArrayShape {
  uint32_t count[4] = {};  // vertices, normals, texture coordinates, faces
  // Elements per block, in the same order as count.
  uint32_t block[4] = {};
};

// Reads the file once, outside the timed loop, to learn how many elements and which block sizes a
// finished model has. A missing file gives all zeros, and Measure then reports the error.
ArrayShape ShapeOf(const std::string& path) {
  ArrayShape s;
  if (FileBytes(path) < 0) return s;
  WavefrontOBJ::OBJModel m(true);
  if (!m.read(path, false)) std::abort();
  const WavefrontOBJ::OBJVectorArray* vectors[3] = {m._vertices, m._normals, m._textureCoords};
  for (int i = 0; i < 3; ++i) s.count[i] = vectors[i]->_count, s.block[i] = vectors[i]->_blockSize;
  s.count[3] = m._faces->_count, s.block[3] = m._faces->_blockSize;
  return s;
}

double TouchArrays(const ArrayShape& s) {
  std::vector<std::pair<char*, size_t>> blocks;
  double total = 0;
  for (int a = 0; a < 4; ++a) {
    const size_t element = a < 3 ? sizeof(WavefrontOBJ::OBJVector) : sizeof(WavefrontOBJ::OBJFace);
    // With a count of 2500 and a block size of 1000, done takes 0, 1000 and 2000: three full
    // blocks are allocated, and 1000, 1000 and 500 elements are touched. A zero block size with a
    // nonzero count would never advance.
    for (uint32_t done = 0; done < s.count[a]; done += s.block[a]) {
      const size_t bytes = size_t(s.block[a]) * element;
      auto* p = static_cast<char*>(qobj::obj::AllocateBlock(bytes, false));
      if (p == nullptr) std::abort();
      const size_t used = size_t(std::min(s.block[a], s.count[a] - done)) * element;
      // One write per 4096 bytes is enough to make the kernel back each page with memory.
      for (size_t i = 0; i < used; i += 4096) p[i] = 1;
      benchmark::ClobberMemory();
      blocks.emplace_back(p, bytes);
      total += double(used);
    }
  }
  // Freed only after all blocks exist, so that they are resident together as in a loaded model.
  // FreeBlock is given the size that was allocated.
  for (auto& [p, bytes] : blocks) qobj::obj::FreeBlock(p, bytes);
  return total;
}

void BM_TouchArrays(benchmark::State& state, const char* file, bool hugePages) {
  const ArrayShape shape = ShapeOf(Input(file));
  qobj::obj::SetHugePageBlocks(hugePages);
  Measure(state, file, [&](const std::string&) { return TouchArrays(shape); });
  qobj::obj::SetHugePageBlocks(true);
}
BENCHMARK_CAPTURE(BM_TouchArrays, vertices, "vertices.obj", true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_TouchArrays, grid, "grid.obj", true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_TouchArrays, sheet, "sheet.obj", true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_TouchArrays, grid_4k_pages, "grid.obj", false)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LoadOBJFile(benchmark::State& state, const char* file) {
  Measure(state, file, [](const std::string& path) {
    std::string text = path;
    char error[4096] = {};
    if (qobj::test::CallCommand(LoadOBJFile, text.c_str(), 0, error, sizeof error) < 0) std::abort();
    // The model is reached through the global gOBJModel, so its size must be read before
    // FreeOBJModel runs.
    const double bytes = ArrayBytes(*gOBJModel);
    qobj::test::CallCommand(FreeOBJModel);
    return bytes;
  });
}
BENCHMARK_CAPTURE(BM_LoadOBJFile, vertices, "vertices.obj")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_LoadOBJFile, grid, "grid.obj")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_LoadOBJFile, sheet, "sheet.obj")->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef QOBJ_BENCH_TINYOBJLOADER
void BM_TinyObjLoader(benchmark::State& state, const char* file) {
  Measure(state, file, [](const std::string& path) {
    tinyobj::attrib_t attrib;
    std::vector<tinyobj::shape_t> shapes;
    std::vector<tinyobj::material_t> materials;
    std::string warn, err;
    // The final false turns triangulation off, so quads stay quads.
    if (!tinyobj::LoadObj(&attrib, &shapes, &materials, &warn, &err, path.c_str(), nullptr, false)) std::abort();
    benchmark::DoNotOptimize(attrib.vertices.data());
    return 0.0;
  });
}
BENCHMARK_CAPTURE(BM_TinyObjLoader, vertices, "vertices.obj")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_TinyObjLoader, grid, "grid.obj")->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

#ifdef QOBJ_BENCH_ASSIMP
void BM_Assimp(benchmark::State& state, const char* file) {
  Measure(state, file, [](const std::string& path) {
    Assimp::Importer importer;
    // Flag 0 asks for no post-processing steps. The importer owns the scene and frees it at the
    // end of the lambda.
    const aiScene* scene = importer.ReadFile(path, 0);
    benchmark::DoNotOptimize(scene);
    return 0.0;
  });
}
BENCHMARK_CAPTURE(BM_Assimp, vertices, "vertices.obj")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Assimp, grid, "grid.obj")->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

#ifdef QOBJ_BENCH_FAST_OBJ
void BM_FastObj(benchmark::State& state, const char* file) {
  Measure(state, file, [](const std::string& path) {
    fastObjMesh* mesh = fast_obj_read(path.c_str());
    if (mesh == nullptr) std::abort();
    benchmark::DoNotOptimize(mesh->positions);
    fast_obj_destroy(mesh);
    return 0.0;
  });
}
BENCHMARK_CAPTURE(BM_FastObj, vertices, "vertices.obj")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_FastObj, grid, "grid.obj")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_FastObj, sheet, "sheet.obj")->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

#ifdef QOBJ_BENCH_RAPIDOBJ
void BM_RapidObj(benchmark::State& state, const char* file) {
  Measure(state, file, [](const std::string& path) {
    // Optional lets parsing succeed when the material file is missing.
    rapidobj::Result result = rapidobj::ParseFile(path, rapidobj::MaterialLibrary::Default(rapidobj::Load::Optional));
    if (result.error) std::abort();
    benchmark::DoNotOptimize(result.attributes.positions.data());
    return 0.0;
  });
}
BENCHMARK_CAPTURE(BM_RapidObj, vertices, "vertices.obj")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_RapidObj, grid, "grid.obj")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_RapidObj, sheet, "sheet.obj")->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

}  // namespace

BENCHMARK_MAIN();
