// Writing a model of a million faces: OBJModel::write in face order, beside
// a plain fprintf writer of the same bytes and `cp` of the written file as
// the floor. The grid is built in memory (QOBJ_BENCH_OBJ=PATH reads a file
// instead), and the files go to a temporary folder (QOBJ_BENCH_DIR=PATH).
//   build/default/bench_obj_write
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "obj/OBJModel.h"

namespace {

using WavefrontOBJ::OBJFace;
using WavefrontOBJ::OBJModel;
using WavefrontOBJ::OBJVector;

constexpr uint32_t kSide = 1000;  // quads a side: 1000 x 1000 faces

// A 1001 x 1001 height field of quads in one group, with a texture
// coordinate per vertex, as a scanned or sculpted mesh would have.
std::unique_ptr<OBJModel> MakeGrid() {
  auto m = std::make_unique<OBJModel>(false);
  for (uint32_t j = 0; j <= kSide; ++j) {
    for (uint32_t i = 0; i <= kSide; ++i) {
      const float x = float(i) * 0.01f - 5.0f, y = float(j) * 0.01f - 5.0f;
      m->_vertices->push_back(OBJVector{x, y, 0.25f * std::sin(x) * std::cos(y), 1});
      m->_textureCoords->push_back(OBJVector{float(i) / kSide, float(j) / kSide, 0, 1});
    }
  }
  const uint32_t row = kSide + 1;
  for (uint32_t j = 0; j < kSide; ++j) {
    for (uint32_t i = 0; i < kSide; ++i) {
      OBJFace face;
      const uint32_t a = j * row + i, corners[4] = {a, a + 1, a + 1 + row, a + row};
      for (uint32_t c : corners) face.addVertex(c, c, 0, true, false);
      m->addFace(face);
      m->addFaceToGroup("grid", m->_faces->_count - 1);
    }
  }
  return m;
}

OBJModel& Model() {
  static std::unique_ptr<OBJModel> model = [] {
    if (const char* path = std::getenv("QOBJ_BENCH_OBJ")) {
      auto m = std::make_unique<OBJModel>(false);
      if (!m->read(path, false)) std::fprintf(stderr, "cannot read %s\n", path);
      return m;
    }
    return MakeGrid();
  }();
  return *model;
}

// A folder of our own, removed with its files at exit, unless one is given.
struct BenchFolder {
  std::string path;
  bool owned = false;
  BenchFolder() {
    if (const char* dir = std::getenv("QOBJ_BENCH_DIR")) {
      path = dir;
      return;
    }
    std::string pattern = (std::filesystem::temp_directory_path() / "qobj-bench-XXXXXX").string();
    owned = mkdtemp(pattern.data()) != nullptr;
    path = owned ? pattern : "/tmp";
  }
  ~BenchFolder() {
    std::error_code ignored;
    if (owned) std::filesystem::remove_all(path, ignored);
  }
};

std::string Folder() {
  static const BenchFolder folder;
  return folder.path;
}

std::string OurFile() { return Folder() + "/grid_write.obj"; }

int64_t FileSize(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? int64_t(st.st_size) : -1;
}

// The same bytes through stdio, line by line, with printf's own %#g.
bool WriteWithFprintf(OBJModel& m, const char* path) {
  FILE* f = std::fopen(path, "w");
  if (f == nullptr) return false;
  std::fprintf(f, "# File Created by Trelmont for Kelvra\n# https://qobj.example.org\n");
  std::fprintf(f, "#Vertex Count %u\n#Face Count %u\n#Material Count %zu\n", m._vertices->_count,
               m._faces->_count, m._materials.size());
  const auto vectors = [&](const char* key, const WavefrontOBJ::OBJVectorArray& a) {
    for (uint32_t i = 0; i < a._count; ++i)
      std::fprintf(f, "%s %#g %#g %#g \n", key, double(a[i].x), double(a[i].y), double(a[i].z));
  };
  vectors("v", *m._vertices);
  vectors("vt", *m._textureCoords);
  vectors("vn", *m._normals);
  std::fprintf(f, "g %s\n", m.GetFaceGroupName(0).c_str());
  for (uint32_t i = 0; i < m._faces->_count; ++i) {
    const OBJFace& face = (*m._faces)[i];
    std::fputs("f", f);
    for (uint32_t c = 0; c < face._vertexCount; ++c)
      std::fprintf(f, " %u/%u", face._vertexIndices[c] + 1, face._textureIndices[c] + 1);
    std::fputs("\n", f);
  }
  return std::fclose(f) == 0;
}

void SetBytes(benchmark::State& state, const std::string& path) {
  const int64_t size = FileSize(path);
  state.SetBytesProcessed(state.iterations() * size);
  state.counters["file_MB"] = double(size) / 1e6;
}

void BM_OBJModelWrite(benchmark::State& state) {
  OBJModel& m = Model();
  for (auto _ : state) {
    if (!m.write(OurFile().c_str(), true, nullptr)) {
      state.SkipWithError("write failed");
      return;
    }
  }
  SetBytes(state, OurFile());
}

void BM_FprintfWriter(benchmark::State& state) {
  OBJModel& m = Model();
  const std::string path = Folder() + "/grid_fprintf.obj";
  for (auto _ : state) {
    if (!WriteWithFprintf(m, path.c_str())) {
      state.SkipWithError("fprintf writer failed");
      return;
    }
  }
  SetBytes(state, path);
  // Both writers must have made the same file for the comparison to hold.
  if (m.write(OurFile().c_str(), true, nullptr)) {
    std::ifstream a(OurFile(), std::ios::binary), b(path, std::ios::binary);
    const bool same = std::equal(std::istreambuf_iterator<char>(a), std::istreambuf_iterator<char>(),
                                 std::istreambuf_iterator<char>(b), std::istreambuf_iterator<char>());
    if (!same) state.SkipWithError("the fprintf writer's file differs");
  }
}

void BM_CopyWrittenFile(benchmark::State& state) {
  if (!Model().write(OurFile().c_str(), true, nullptr)) {
    state.SkipWithError("write failed");
    return;
  }
  const std::string command = "cp '" + OurFile() + "' '" + Folder() + "/grid_copy.obj'";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("cp failed");
      return;
    }
  }
  SetBytes(state, OurFile());
}

BENCHMARK(BM_OBJModelWrite)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FprintfWriter)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CopyWrittenFile)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
