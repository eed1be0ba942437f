// One OBJ read in a fresh process, for the whole-process comparison of
// scripts/bench_report.py (which times the process and takes its peak
// resident size from wait4):
//   obj_read_process ours FILE [PLUGIN]   LoadOBJFile of the plug-in, looked
//                                         up with dlopen as the host does
//   obj_read_process fast_obj FILE        fast_obj (one thread)
//   obj_read_process rapidobj FILE        rapidobj (all cores)
//   obj_read_process tinyobjloader FILE   tinyobjloader (one thread)
//   obj_read_process assimp FILE          assimp (no post-processing)
//   obj_read_process warm MB              makes MB megabytes of memory
//                                         resident on every CPU and frees
//                                         them again (see below)
// Prints one line: the reader, the time of the read call alone in seconds,
// what it read (for ours also the vectors, the groups' and materials' list
// entries and the bytes the model's arrays hold) and the process's peak
// resident size. Each reader frees what it read before the
// process ends, as a host would; ours also prints the time its
// FreeOBJModel takes (free_s).
#include <dlfcn.h>
#include <sys/mman.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "commands/QOBJRev01.h"
#include "obj/OBJFaceArray.h"
#include "obj/OBJModel.h"
#include "obj/OBJVectorArray.h"

#ifdef QOBJ_BENCH_FAST_OBJ
#include <fast_obj.h>
#endif
#ifdef QOBJ_BENCH_RAPIDOBJ
#include <rapidobj.hpp>
#endif
#ifdef QOBJ_BENCH_TINYOBJLOADER
#include <tiny_obj_loader.h>
#endif
#ifdef QOBJ_BENCH_ASSIMP
#include <assimp/Importer.hpp>
#include <assimp/scene.h>
#endif

namespace {

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The peak resident size so far, in MB (1e6 bytes).
double PeakMB() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.compare(0, 6, "VmHWM:") == 0) return std::atof(line.c_str() + 6) * 1024 / 1e6;
  }
  return 0;
}

int Ours(const char* file, const char* plugin) {
  void* library = dlopen(plugin, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    std::fprintf(stderr, "obj_read_process: %s\n", dlerror());
    return 3;
  }
  auto load = reinterpret_cast<QOBJCommand>(dlsym(library, "LoadOBJFile"));
  auto unload = reinterpret_cast<QOBJCommand>(dlsym(library, "FreeOBJModel"));
  auto model = static_cast<WavefrontOBJ::OBJModel**>(dlsym(library, "gOBJModel"));
  if (load == nullptr || unload == nullptr || model == nullptr) {
    std::fprintf(stderr, "obj_read_process: %s lacks LoadOBJFile, FreeOBJModel or gOBJModel\n", plugin);
    return 3;
  }
  std::string text = file;
  char error[4096] = {};
  char* hostData = nullptr;
  const auto start = Clock::now();
  const float result = load(text.data(), 0, error, sizeof error, nullptr, 0, &hostData);
  const double seconds = Since(start);
  if (result < 0 || *model == nullptr) {
    std::fprintf(stderr, "obj_read_process: LoadOBJFile %s -> %g: %s\n", file, double(result), error);
    return 1;
  }
  const WavefrontOBJ::OBJModel& m = **model;
  const double vectors = double(m._vertices->_count) + m._normals->_count + m._textureCoords->_count;
  const double arrays = vectors * sizeof(WavefrontOBJ::OBJVector) + double(m._faces->_count) * sizeof(WavefrontOBJ::OBJFace);
  // Each group's and material's list keeps the capacity of its growth in
  // steps of 1024 entries: for a file of many small objects, hundreds of MB.
  // The entries are what a floor of the read must touch (bench/floor_process.cpp).
  double lists = 0, entries = 0;
  for (auto const& [name, list] : m._groups) {
    lists += double(list._elements.capacity()) * sizeof(uint32_t);
    entries += double(list._elements.size());
  }
  for (auto const& list : m._materialFaces) {
    lists += double(list._elements.capacity()) * sizeof(uint32_t);
    entries += double(list._elements.size());
  }
  const uint32_t vertexCount = m._vertices->_count, faceCount = m._faces->_count;
  const double peak = PeakMB();
  const auto freeing = Clock::now();
  unload(nullptr, 0, nullptr, 0, nullptr, 0, &hostData);
  const double freeSeconds = Since(freeing);
  std::printf("ours read_s=%.6f vertices=%u vectors=%.0f faces=%u list_entries=%.0f arrays_MB=%.1f lists_MB=%.1f "
              "peak_MB=%.1f free_s=%.6f\n",
              seconds, vertexCount, vectors, faceCount, entries, arrays / 1e6, lists / 1e6, peak, freeSeconds);
  return 0;
}

#ifdef QOBJ_BENCH_FAST_OBJ
int FastObj(const char* file) {
  const auto start = Clock::now();
  fastObjMesh* mesh = fast_obj_read(file);
  const double seconds = Since(start);
  if (mesh == nullptr) {
    std::fprintf(stderr, "obj_read_process: fast_obj could not read %s\n", file);
    return 1;
  }
  // fast_obj counts a dummy element at index 0 of each array.
  std::printf("fast_obj read_s=%.6f vertices=%u faces=%u peak_MB=%.1f\n", seconds, mesh->position_count - 1,
              mesh->face_count, PeakMB());
  fast_obj_destroy(mesh);
  return 0;
}
#endif

#ifdef QOBJ_BENCH_RAPIDOBJ
int RapidObj(const char* file) {
  const auto start = Clock::now();
  // A mtllib that is not there is no failure, as with the other readers.
  rapidobj::Result result = rapidobj::ParseFile(file, rapidobj::MaterialLibrary::Default(rapidobj::Load::Optional));
  const double seconds = Since(start);
  if (result.error) {
    std::fprintf(stderr, "obj_read_process: rapidobj could not read %s: %s (line %zu)\n", file,
                 result.error.code.message().c_str(), result.error.line_num);
    return 1;
  }
  size_t faces = 0;
  for (const rapidobj::Shape& shape : result.shapes) faces += shape.mesh.num_face_vertices.size();
  std::printf("rapidobj read_s=%.6f vertices=%zu faces=%zu peak_MB=%.1f\n", seconds,
              result.attributes.positions.size() / 3, faces, PeakMB());
  return 0;
}
#endif

#ifdef QOBJ_BENCH_TINYOBJLOADER
int TinyObjLoader(const char* file) {
  // Material libraries are looked for beside the file, as the others do.
  std::string folder = file;
  folder = folder.substr(0, folder.find_last_of('/') + 1);
  const auto start = Clock::now();
  tinyobj::attrib_t attrib;
  std::vector<tinyobj::shape_t> shapes;
  std::vector<tinyobj::material_t> materials;
  std::string warn, err;
  const bool ok = tinyobj::LoadObj(&attrib, &shapes, &materials, &warn, &err, file, folder.c_str(), false);
  const double seconds = Since(start);
  if (!ok) {
    std::fprintf(stderr, "obj_read_process: tinyobjloader could not read %s: %s\n", file, err.c_str());
    return 1;
  }
  size_t faces = 0;
  for (const tinyobj::shape_t& shape : shapes) faces += shape.mesh.num_face_vertices.size();
  std::printf("tinyobjloader read_s=%.6f vertices=%zu faces=%zu peak_MB=%.1f\n", seconds, attrib.vertices.size() / 3,
              faces, PeakMB());
  return 0;
}
#endif

#ifdef QOBJ_BENCH_ASSIMP
int AssimpRead(const char* file) {
  const auto start = Clock::now();
  Assimp::Importer importer;
  const aiScene* scene = importer.ReadFile(file, 0);
  const double seconds = Since(start);
  if (scene == nullptr) {
    std::fprintf(stderr, "obj_read_process: assimp could not read %s: %s\n", file, importer.GetErrorString());
    return 1;
  }
  size_t vertices = 0, faces = 0;
  for (unsigned i = 0; i < scene->mNumMeshes; ++i) {
    vertices += scene->mMeshes[i]->mNumVertices;
    faces += scene->mMeshes[i]->mNumFaces;
  }
  std::printf("assimp read_s=%.6f vertices=%zu faces=%zu peak_MB=%.1f\n", seconds, vertices, faces, PeakMB());
  return 0;
}
#endif

// This machine is a virtual machine that hands the memory a process frees
// back to its host a few seconds later (free page reporting); touching such
// memory again costs the host's fault as well as the kernel's zeroing,
// about 1 GB/s here against 10 GB/s for memory freed a moment ago. A
// reader that needs gigabytes pays that in proportion, and whether it does
// depends on what ran in the seconds before it. Run just before each timed
// process, this leaves the kernel's free lists with memory the host backs,
// as it is on a machine of its own.
int Warm(const char* megabytes) {
  const size_t bytes = size_t(std::strtoull(megabytes, nullptr, 10)) << 20;
  void* at = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (bytes == 0 || at == MAP_FAILED) return 1;
  madvise(at, bytes, MADV_HUGEPAGE);
  auto* p = static_cast<volatile char*>(at);
  const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  std::vector<std::thread> workers;
  for (unsigned t = 0; t < threads; ++t) {
    workers.emplace_back([=] {
      for (size_t i = size_t(t) << 12; i < bytes; i += size_t(threads) << 12) p[i] = 1;
    });
  }
  for (std::thread& worker : workers) worker.join();
  munmap(at, bytes);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "warm") == 0) return Warm(argv[2]);
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr, "usage: obj_read_process ours|fast_obj|rapidobj|tinyobjloader|assimp FILE [PLUGIN] | warm MB\n");
    return 2;
  }
  const std::string reader = argv[1];
  if (reader == "ours") return Ours(argv[2], argc == 4 ? argv[3] : QOBJ_PLUGIN_PATH);
#ifdef QOBJ_BENCH_FAST_OBJ
  if (reader == "fast_obj") return FastObj(argv[2]);
#endif
#ifdef QOBJ_BENCH_RAPIDOBJ
  if (reader == "rapidobj") return RapidObj(argv[2]);
#endif
#ifdef QOBJ_BENCH_TINYOBJLOADER
  if (reader == "tinyobjloader") return TinyObjLoader(argv[2]);
#endif
#ifdef QOBJ_BENCH_ASSIMP
  if (reader == "assimp") return AssimpRead(argv[2]);
#endif
  std::fprintf(stderr, "obj_read_process: reader %s is not built in (see QOBJ_PEER_SOURCES)\n", argv[1]);
  return 4;
}
