// Mask and crease transfer on a grid of 1000 x 1000 quads held as an OBJ
// model, into host mesh records laid out as the host lays them out. Two
// selection sizes (a quarter and a half of the grid) show how the time
// grows with the selection; time_per_face is the time per selected face.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "commands/Mesh3DUtils.h"
#include "hostapi/QStruct3.h"
#include "obj/OBJModel.h"

namespace {

namespace layout = host_layout;
using WavefrontOBJ::OBJModel;

constexpr uint32_t kSide = 1000;

// Host records for a mesh of the given vertex and face counts.
class HostMesh {
 public:
  HostMesh(int32_t vertices, int32_t faces) {
    record_.resize(layout::mesh::kSize);
    AddArray(layout::mesh::kVertexAttribs, vertices, layout::vertex_attrib::kSize);
    AddArray(layout::mesh::kFaceCreases, faces, layout::face_crease::kSize);
  }
  AMash3D* mask() { return reinterpret_cast<AMash3D*>(record_.data()); }
  AMash3DDXF* dxf() { return reinterpret_cast<AMash3DDXF*>(record_.data()); }

 private:
  void AddArray(size_t field, int32_t count, size_t elementSize) {
    unsigned char* descriptor = NewBlock(layout::mesh_array::kSize);
    unsigned char* mem = NewBlock(layout::mem::kSize);
    unsigned char* data = NewBlock(size_t(count) * elementSize);
    layout::Write<void*>(descriptor, layout::mesh_array::kMem, mem);
    layout::Write<int32_t>(descriptor, layout::mesh_array::kCount, count);
    layout::Write<int32_t>(descriptor, layout::mesh_array::kElementSize, int32_t(elementSize));
    layout::Write<void*>(mem, layout::mem::kData, data);
    layout::Write<void*>(record_.data(), field, descriptor);
  }
  unsigned char* NewBlock(size_t bytes) {
    return blocks_.emplace_back(std::make_unique<unsigned char[]>(bytes)).get();
  }
  std::vector<unsigned char> record_;
  std::vector<std::unique_ptr<unsigned char[]>> blocks_;
};

struct Grid {
  std::unique_ptr<OBJModel> model;
  std::unique_ptr<HostMesh> mesh;
  uint32_t selected[2] = {0, 0};  // faces of group 0 (quarter) and group 1 (half)
};

// Group 0: the quarter of the grid left of column 250; group 1: the half
// left of column 500; smoothing groups follow the same split.
Grid& TheGrid() {
  static Grid grid = [] {
    Grid g;
    g.model = std::make_unique<OBJModel>(false);
    OBJModel& m = *g.model;
    for (uint32_t y = 0; y <= kSide; ++y)
      for (uint32_t x = 0; x <= kSide; ++x) {
        WavefrontOBJ::OBJVector p;
        p.x = float(x), p.y = float(y), p.z = 0;
        m._vertices->push_back(p);
      }
    m._smoothingGroups[0] = 1, m._smoothingGroups[1] = 2, m._smoothingGroups[2] = 3;
    m._smoothingGroupCount = 3;
    for (uint32_t y = 0; y < kSide; ++y)
      for (uint32_t x = 0; x < kSide; ++x) {
        const uint32_t v = y * (kSide + 1) + x;
        WavefrontOBJ::OBJFace face;
        face.addVertex(v, 0, 0, false, false);
        face.addVertex(v + 1, 0, 0, false, false);
        face.addVertex(v + kSide + 2, 0, 0, false, false);
        face.addVertex(v + kSide + 1, 0, 0, false, false);
        face._smoothingGroup = x < kSide / 4 ? 1 : x < kSide / 2 ? 2 : 3;
        m.addFace(face);
        const uint32_t f = m._faces->_count - 1;
        if (x < kSide / 4) m.addFaceToGroup("quarter", f), ++g.selected[0];
        if (x < kSide / 2) m.addFaceToGroup("half", f), ++g.selected[1];
      }
    m.LinkVertsToFaces();
    g.mesh = std::make_unique<HostMesh>(int32_t(m._vertices->_count), int32_t(m._faces->_count));
    return g;
  }();
  return grid;
}

void PerFace(benchmark::State& state, uint32_t faces) {
  state.SetItemsProcessed(int64_t(state.iterations()) * faces);
  state.counters["faces"] = faces;
  // Seconds per selected face, printed with an SI prefix (81n = 81 ns).
  state.counters["time_per_face"] =
      benchmark::Counter(double(faces), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_CreaseGroup(benchmark::State& state) {
  Grid& g = TheGrid();
  const uint32_t group = uint32_t(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(Mesh3D_CreaseGroupsFromOBJ(g.mesh->dxf(), g.model.get(), group));
  PerFace(state, g.selected[group]);
}
BENCHMARK(BM_CreaseGroup)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_CreaseSmoothingGroup(benchmark::State& state) {
  Grid& g = TheGrid();
  // Smoothing groups 0 and 1 are a quarter of the grid each; the second
  // size transfers both. Every run walks all faces for their numbers.
  const uint32_t quarters = uint32_t(state.range(0));
  for (auto _ : state)
    for (uint32_t s = 0; s < quarters; ++s)
      benchmark::DoNotOptimize(Mesh3D_CreaseSmoothingGroupFromOBJ(g.mesh->dxf(), g.model.get(), s));
  PerFace(state, quarters * g.selected[0]);
}
BENCHMARK(BM_CreaseSmoothingGroup)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_MaskGroup(benchmark::State& state) {
  Grid& g = TheGrid();
  const uint32_t group = uint32_t(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(Mesh3D_MaskGroupFromOBJ(g.mesh->mask(), g.model.get(), group, 7));
  PerFace(state, g.selected[group]);
}
BENCHMARK(BM_MaskGroup)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_MaskSmoothingGroup(benchmark::State& state) {
  Grid& g = TheGrid();
  for (auto _ : state) benchmark::DoNotOptimize(Mesh3D_MaskSmoothingGroupFromOBJ(g.mesh->mask(), g.model.get(), 0, 7));
  PerFace(state, g.selected[0]);
}
BENCHMARK(BM_MaskSmoothingGroup)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
