// Reads arbitrary bytes as an OBJ file three times: line by line through
// the tokenizer alone (the reference), line by line with the plain lines
// taken past it, and on worker threads with pieces small enough that every
// line feature crosses a chunk and a round, some rounds read line by line;
// stops the process where a model differs from the reference in any field,
// result, message or log line.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "obj/OBJModel.h"
#include "obj/OBJModelBuilder_internal.h"
#include "obj/OBJParallelRead_internal.h"

namespace {

using WavefrontOBJ::OBJFace;
using WavefrontOBJ::OBJModel;
using WavefrontOBJ::OBJVector;
using WavefrontOBJ::OBJVectorArray;

constexpr char kLog[] = "error_objmodel_read.txt";

// The reads run in the scratch folder, which holds the smoothing-group log.
const std::string& Folder() {
  static const std::string folder = [] {
    const std::string& path = qobj::fuzz::ScratchFolder::Get().path();
    if (chdir(path.c_str()) != 0) std::abort();
    return path + "/";
  }();
  return folder;
}

std::string TakeLog() {
  std::string text = qobj::fuzz::ReadBytes(kLog);
  std::remove(kLog);
  return text;
}

[[noreturn]] void Differ(const char* what) {
  std::fprintf(stderr, "parallel read differs: %s\n", what);
  std::abort();
}

bool SameBits(const OBJVector& a, const OBJVector& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

void CompareVectors(const OBJVectorArray* a, const OBJVectorArray* b, const char* what) {
  if ((a == nullptr) != (b == nullptr)) Differ(what);
  if (a == nullptr) return;
  if (a->_count != b->_count) Differ(what);
  for (uint32_t i = 0; i < a->_count; ++i)
    if (!SameBits((*a)[i], (*b)[i])) Differ(what);
}

void CompareFaces(const OBJModel& a, const OBJModel& b) {
  if ((a._faces == nullptr) != (b._faces == nullptr)) Differ("face array");
  if (a._faces == nullptr) return;
  if (a._faces->_count != b._faces->_count) Differ("face count");
  for (uint32_t i = 0; i < a._faces->_count; ++i) {
    const OBJFace& x = (*a._faces)[i];
    const OBJFace& y = (*b._faces)[i];
    if (x._vertexCount != y._vertexCount || x._hasTexture != y._hasTexture || x._hasNormal != y._hasNormal ||
        x._smoothingGroup != y._smoothingGroup || x._materialIndex != y._materialIndex)
      Differ("face fields");
    const size_t n = x._vertexCount * sizeof(uint32_t);
    if (std::memcmp(x._vertexIndices, y._vertexIndices, n) != 0 ||
        std::memcmp(x._textureIndices, y._textureIndices, n) != 0 ||
        std::memcmp(x._normalIndices, y._normalIndices, n) != 0)
      Differ("face corners");
    if (!SameBits(x._normal, y._normal) || !SameBits(x._center, y._center)) Differ("face normal or centre");
  }
}

void Compare(const OBJModel& a, const OBJModel& b) {
  if (a._errorText != b._errorText) Differ("error text");
  CompareVectors(a._vertices, b._vertices, "vertices");
  CompareVectors(a._normals, b._normals, "normals");
  CompareVectors(a._textureCoords, b._textureCoords, "texture coordinates");
  CompareFaces(a, b);
  if (a._groupNames != b._groupNames) Differ("group names");
  if (a._groups.size() != b._groups.size()) Differ("groups");
  for (auto x = a._groups.begin(), y = b._groups.begin(); x != a._groups.end(); ++x, ++y) {
    if (x->first != y->first || x->second._elements != y->second._elements ||
        x->second._elements.capacity() != y->second._elements.capacity())
      Differ("group lists");
  }
  if (a._materials.size() != b._materials.size()) Differ("materials");
  for (size_t i = 0; i < a._materials.size(); ++i)
    if (a._materials[i]._name != b._materials[i]._name || a._materials[i]._diffuse[0] != b._materials[i]._diffuse[0])
      Differ("material names");
  if (a._materialFaces.size() != b._materialFaces.size()) Differ("material lists");
  for (size_t i = 0; i < a._materialFaces.size(); ++i) {
    const std::vector<uint32_t>& x = a._materialFaces[i]._elements;
    const std::vector<uint32_t>& y = b._materialFaces[i]._elements;
    if (x != y || x.capacity() != y.capacity()) Differ("material lists");
  }
  if (a._smoothingGroupCount != b._smoothingGroupCount ||
      !std::equal(a._smoothingGroups, a._smoothingGroups + a._smoothingGroupCount, b._smoothingGroups))
    Differ("smoothing groups");
}

struct Reading {
  bool result = false;
  std::unique_ptr<OBJModel> model;
  std::string log;
};

Reading Read(const std::string& path, bool strict, const qobj::obj::ParallelReadTuning& tuning, bool plain) {
  qobj::obj::SetParallelReadTuning(&tuning);
  qobj::obj::SetPlainLinesInLineByLineRead(plain);
  Reading r;
  r.model = std::make_unique<OBJModel>(true);
  r.result = r.model->read(path, strict);
  qobj::obj::SetPlainLinesInLineByLineRead(true);
  qobj::obj::SetParallelReadTuning(nullptr);
  r.log = TakeLog();
  return r;
}

void ExpectSame(const Reading& e, const Reading& a) {
  if (e.result != a.result) Differ("result");
  if (e.log != a.log) Differ("log lines");
  Compare(*e.model, *a.model);
}

// Two libraries that define some of the same names (b, m20 to m39) with
// colours of their own, so that a face's material index tells which record
// a name found; many materials, as an export of many objects has them.
std::string Library(std::string_view own, int from, int to, int red) {
  std::string text(own);
  for (int i = from; i < to; ++i) text += "newmtl m" + std::to_string(i) + "\nKd " + std::to_string(red) + " 0 0\n";
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& folder = Folder();
  static const std::string kLibraries[] = {Library("newmtl a\nKd 1 0 0\nnewmtl b\n", 0, 40, 1),
                                           Library("newmtl b\nKd 2 0 0\nnewmtl c\n", 20, 60, 2)};
  for (const char* name : {"lib.mtl", "lib2.mtl"}) {
    const std::string& text = kLibraries[name[3] == '2'];
    qobj::fuzz::WriteBytes(folder + name, reinterpret_cast<const uint8_t*>(text.data()), text.size());
  }
  const std::string path = folder + "model.obj";
  qobj::fuzz::WriteBytes(path, data, size);

  qobj::obj::ParallelReadTuning sequential;
  sequential.minFileBytes = SIZE_MAX;
  qobj::obj::ParallelReadTuning parallel;
  parallel.minFileBytes = 0;
  // The first byte picks the piece sizes, so the corpus explores them too.
  const unsigned pick = size > 0 ? data[0] : 0;
  parallel.chunkBytes = 1 + pick % 61;
  parallel.windowBytes = parallel.chunkBytes * (2 + pick % 7) + 64;
  parallel.leastRoundBytes = parallel.windowBytes / (1 + pick % 5);
  parallel.sliceBytes = parallel.chunkBytes * (1 + pick / 61 % 3);
  parallel.threads = 3;
  // The second byte makes some reads list only a few state lines a chunk,
  // so that they read the rest of the file line by line.
  const unsigned crowd = size > 1 ? data[1] : 0;
  parallel.chunkStates = crowd % 3 == 0 ? 1 + crowd % 5 : 0;
  // The third byte sets how many vectors a round must have, so that some
  // reads go on line by line from a later round.
  const unsigned sparse = size > 2 ? data[2] : 0;
  parallel.minElementsPerMB = sparse % 4 == 0 ? 0 : size_t(1024) << (sparse % 13);

  for (bool strict : {false, true}) {
    const Reading e = Read(path, strict, sequential, false);
    ExpectSame(e, Read(path, strict, sequential, true));
    ExpectSame(e, Read(path, strict, parallel, true));
  }
  return 0;
}
