// The OBJ writer: the whole model, one group or one smoothing group, with
// their vectors and faces formatted in chunks on worker threads.
#include <algorithm>
#include <cstring>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "obj/OBJListedFaces.h"
#include "obj/OBJModel.h"
#include "obj/OBJ_internal.h"
#include "text/FileOutput_internal.h"
#include "text/NumberFormat_internal.h"

namespace WavefrontOBJ {
namespace {

using qobj::obj::CountOf;
using qobj::text::ChunkBuffer;
using qobj::text::FileOutput;
using qobj::text::FormatFloatCoordinate;
using qobj::text::FormatUnsigned;
using qobj::text::kCoordinateMaxChars;
using qobj::text::kUnsignedMaxChars;

constexpr std::string_view kHeaderMaker = "# File Created by Trelmont for Kelvra\n";
constexpr std::string_view kHeaderAddress = "# https://qobj.example.org\n";
constexpr std::string_view kDefaultGroup = "default";

// "v " and three coordinates, each followed by a space, and the line end.
constexpr size_t kMaxVectorLine = 3 + 3 * (kCoordinateMaxChars + 1) + 1;
// "f " and 88 corners "v/t/n" separated by spaces, and the line end.
constexpr size_t kMaxFaceLine = 2 + kOBJMaxFaceVertices * (3 * kUnsignedMaxChars + 3) + 1;
static_assert(kMaxFaceLine < FileOutput::kBufferSize);


// Calls fn(run, n, index) for the elements first..end-1 of a block array,
// one run of n consecutive elements per block, until fn returns false.
template <typename Array, typename Fn>
void ForEachRun(const Array& array, uint32_t first, uint32_t end, Fn&& fn) {
  for (uint32_t i = first; i < end;) {
    const uint32_t from = i % array._blockSize;
    const uint32_t n = std::min(array._blockSize - from, end - i);
    if (!fn(qobj::obj::ElementAt(array, i), n, i)) return;
    i += n;
  }
}

// Calls fn(index, face) for the faces first..end-1 in order, until fn
// returns false. A face record is over a kilobyte and a line reads three
// parts of it (the corner count, the index lists, the flags), so the
// records a few faces ahead are fetched early: otherwise the writer waits
// on memory more than it formats.
template <typename Fn>
void ForEachFace(const OBJFaceArray& faces, uint32_t first, uint32_t end, Fn&& fn) {
  constexpr uint32_t kAhead = 16;
  ForEachRun(faces, first, end, [&](const OBJFace* run, uint32_t n, uint32_t index) {
    for (uint32_t k = 0; k < n; ++k) {
      if (k + kAhead < n) {
        const OBJFace& next = run[k + kAhead];
        __builtin_prefetch(&next._vertexCount);
        __builtin_prefetch(&next._textureIndices[0]);
        __builtin_prefetch(&next._normalIndices[0]);
        __builtin_prefetch(&next._hasTexture);
      }
      if (!fn(index + k, run[k])) return false;
    }
    return true;
  });
}

// Line forms of the written file, laid out in a FileOutput or a ChunkBuffer.
template <typename Out>
class LineWriter {
 public:
  explicit LineWriter(Out& out) : out_(out) {}

  // key is "v ", "vt " or "vn "; every number is followed by a space.
  void vector(std::string_view key, const OBJVector& p) {
    char* s = out_.reserve(kMaxVectorLine);
    std::memcpy(s, key.data(), key.size());
    s += key.size();
    s = FormatFloatCoordinate(p.x, s);
    *s++ = ' ';
    s = FormatFloatCoordinate(p.y, s);
    *s++ = ' ';
    s = FormatFloatCoordinate(p.z, s);
    *s++ = ' ';
    *s++ = '\n';
    out_.commit(s);
  }
  void vectors(std::string_view key, const OBJVectorArray& array, uint32_t first, uint32_t end) {
    ForEachRun(array, first, end, [&](const OBJVector* run, uint32_t n, uint32_t) {
      for (uint32_t k = 0; k < n; ++k) vector(key, run[k]);
      return true;
    });
  }
  void keyword(std::string_view key, std::string_view text) {
    out_.put(key);
    out_.put(text);
    out_.put("\n");
  }
  void groupNumber(uint32_t number) {
    char* s = out_.reserve(3 + kUnsignedMaxChars);
    *s++ = 'g';
    *s++ = ' ';
    s = FormatUnsigned(number, s);
    *s++ = '\n';
    out_.commit(s);
  }
  // Corners as stored, each index plus 1, in the form the face's flags give.
  void face(const OBJFace& face) {
    char* s = faceStart();
    const uint32_t m = std::min(face._vertexCount, kOBJMaxFaceVertices);
    if (face._hasTexture) {
      s = face._hasNormal ? corners<true, true>(face, m, s) : corners<true, false>(face, m, s);
    } else {
      s = face._hasNormal ? corners<false, true>(face, m, s) : corners<false, false>(face, m, s);
    }
    faceEnd(s);
  }
  // Vertex indices alone, renumbered so that `first` becomes 1.
  void renumberedFace(const OBJFace& face, uint32_t first) {
    char* s = faceStart();
    const uint32_t m = std::min(face._vertexCount, kOBJMaxFaceVertices);
    for (uint32_t c = 0; c < m; ++c) {
      if (c > 0) *s++ = ' ';
      s = FormatUnsigned(uint64_t(face._vertexIndices[c] - first) + 1, s);
    }
    faceEnd(s);
  }

 private:
  // The flags are settled once per face, so the corner loop has no branches
  // but the digit counts. Each corner is followed by a space; the last one
  // is taken back.
  template <bool kTexture, bool kNormal>
  static char* corners(const OBJFace& face, uint32_t m, char* s) {
    for (uint32_t c = 0; c < m; ++c) {
      s = FormatUnsigned(uint64_t(face._vertexIndices[c]) + 1, s);
      if constexpr (kTexture || kNormal) *s++ = '/';
      if constexpr (kTexture) s = FormatUnsigned(uint64_t(face._textureIndices[c]) + 1, s);
      if constexpr (kNormal) {
        *s++ = '/';
        s = FormatUnsigned(uint64_t(face._normalIndices[c]) + 1, s);
      }
      *s++ = ' ';
    }
    return m > 0 ? s - 1 : s;
  }
  char* faceStart() {
    char* s = out_.reserve(kMaxFaceLine);
    *s++ = 'f';
    *s++ = ' ';
    return s;
  }
  void faceEnd(char* s) {
    *s++ = '\n';
    out_.commit(s);
  }

  Out& out_;
};

// Writes a "usemtl" line when the face's material differs from the last.
// An index that names no material (-1, or beyond the materials) writes no
// line, but counts as a change, so the next real material is announced again.
class MaterialTracker {
 public:
  explicit MaterialTracker(const std::vector<OBJMaterial>& materials) : materials_(materials) {}
  void reset() { last_ = -1; }
  // Continues as if `previous` had just been written.
  void resumeAfter(const OBJFace& previous) { last_ = named(previous); }
  template <typename Lines>
  void before(const OBJFace& face, Lines& lines) {
    const int32_t index = named(face);
    if (index == last_) return;
    last_ = index;
    if (index >= 0) lines.keyword("usemtl ", materials_[size_t(index)]._name);
  }
  // Where before() may read the name it writes for the face: at[0], and 1; or 0.
  uint32_t nameAt(const OBJFace& face, const void** at) const {
    const int32_t index = named(face);
    if (index < 0) return 0;
    at[0] = &materials_[size_t(index)]._name;
    return 1;
  }

 private:
  int32_t named(const OBJFace& face) const {
    const int32_t index = face._materialIndex;
    return index >= 0 && size_t(index) < materials_.size() ? index : -1;
  }

  const std::vector<OBJMaterial>& materials_;
  int32_t last_ = -1;
};

// For every face, the positions in _groupNames of the groups that list it,
// in increasing order: answers "is face f in group g" and "first group of
// face f" without scanning the group lists again for every face.
class FaceGroupIndex {
 public:
  FaceGroupIndex(const std::vector<std::string>& names, const std::map<std::string, OBJElementList>& groups,
                 uint32_t faceCount)
      : offsets_(size_t(faceCount) + 1, 0) {
    std::vector<const std::vector<uint32_t>*> lists;
    lists.reserve(names.size());
    for (const std::string& name : names) {
      const auto found = groups.find(name);
      lists.push_back(found != groups.end() ? &found->second._elements : nullptr);
      if (name == kDefaultGroup) defaultGroup_ = int64_t(lists.size()) - 1;
    }
    for (const auto* list : lists) {
      if (list == nullptr) continue;
      for (const uint32_t f : *list) {
        if (f < faceCount) ++offsets_[size_t(f) + 1];
      }
    }
    for (size_t f = 0; f < faceCount; ++f) offsets_[f + 1] += offsets_[f];
    members_.resize(offsets_[faceCount]);
    std::vector<size_t> fill(offsets_.begin(), offsets_.end() - 1);
    for (size_t g = 0; g < lists.size(); ++g) {
      if (lists[g] == nullptr) continue;
      for (const uint32_t f : *lists[g]) {
        if (f < faceCount) members_[fill[f]++] = uint32_t(g);
      }
    }
  }

  // The group that GetFaceGroupName names: the first that lists the face,
  // else "default" (which is a group position only when a group has that name).
  int64_t groupOf(uint32_t face) const {
    return offsets_[face] != offsets_[size_t(face) + 1] ? int64_t(members_[offsets_[face]]) : defaultGroup_;
  }
  bool contains(uint32_t face, int64_t group) const {
    if (group < 0) return false;
    return std::find(members_.begin() + long(offsets_[face]), members_.begin() + long(offsets_[size_t(face) + 1]),
                     uint32_t(group)) != members_.begin() + long(offsets_[size_t(face) + 1]);
  }
  int64_t defaultGroup() const { return defaultGroup_; }
  // The face-order rule: `current` stays while the face is one of its
  // members, else the face's own group becomes current. True when that
  // changed the group.
  bool follow(uint32_t face, int64_t& current) const {
    if (contains(face, current)) return false;
    const int64_t group = groupOf(face);
    if (group == current) return false;
    current = group;
    return true;
  }

 private:
  std::vector<size_t> offsets_;
  std::vector<uint32_t> members_;
  int64_t defaultGroup_ = -1;
};

// Lines per chunk laid out by one thread: about half a megabyte of a
// typical model.
constexpr uint32_t kVectorsPerChunk = 16384;
constexpr uint32_t kFacesPerChunk = 8192;

uint32_t ChunkCount(uint32_t count, uint32_t perChunk) { return count / perChunk + (count % perChunk != 0); }

void WriteVectorChunks(FileOutput& out, std::string_view key, const OBJVectorArray* array) {
  const uint32_t count = CountOf(array);
  out.writeChunks(ChunkCount(count, kVectorsPerChunk), [&](size_t k, ChunkBuffer& buffer) {
    const uint32_t first = uint32_t(k) * kVectorsPerChunk;
    LineWriter<ChunkBuffer>(buffer).vectors(key, *array, first, first + std::min(kVectorsPerChunk, count - first));
  });
}

// Runs `body` against a freshly opened file and puts the file in place when
// every write succeeded. The diagnostic names the operation.
template <typename Body>
bool WriteFile(const char* operation, const char* path, Body&& body) {
  return qobj::text::WriteReplacing(operation, path, [&](FileOutput& out) {
    std::ostream stream(&out);
    body(stream, out);
    return stream.good();
  });
}

}  // namespace

void OBJModel::WriteHeader(std::ostream& stream, const char* mtllibName, unsigned int vertexCount,
                           unsigned int faceCount) {
  char digits[kUnsignedMaxChars];
  const auto line = [&](std::string_view label, uint64_t n) {
    stream.write(label.data(), std::streamsize(label.size()));
    stream.write(digits, FormatUnsigned(n, digits) - digits);
    stream.put('\n');
  };
  stream.write(kHeaderMaker.data(), std::streamsize(kHeaderMaker.size()));
  stream.write(kHeaderAddress.data(), std::streamsize(kHeaderAddress.size()));
  line("#Vertex Count ", vertexCount != 0 ? vertexCount : CountOf(_vertices));
  line("#Face Count ", faceCount != 0 ? faceCount : CountOf(_faces));
  line("#Material Count ", _materials.size());
  if (mtllibName != nullptr && *mtllibName != '\0') {
    stream.write("mtllib ", 7);
    stream.write(mtllibName, std::streamsize(std::strlen(mtllibName)));
    stream.put('\n');
  }
}

bool OBJModel::write(const char* path, bool byFaceOrder, const char* mtllibName) {
  return WriteFile("OBJModel::write", path, [&](std::ostream& stream, FileOutput& out) {
    WriteHeader(stream, mtllibName, 0, 0);
    if (!stream.good()) return;
    WriteVectorChunks(out, "v ", _vertices);
    WriteVectorChunks(out, "vt ", _textureCoords);
    WriteVectorChunks(out, "vn ", _normals);

    const uint32_t faceCount = CountOf(_faces);
    if (byFaceOrder) {
      const FaceGroupIndex index(_groupNames, _groups, faceCount);
      const auto nameOf = [&](int64_t g) -> std::string_view {
        return g >= 0 ? std::string_view(_groupNames[size_t(g)]) : kDefaultGroup;
      };
      // The current group changes only at faces outside it, so where it
      // stands at the start of each chunk is settled here, from the group
      // lists alone; then the chunks are independent.
      const uint32_t chunks = ChunkCount(faceCount, kFacesPerChunk);
      std::vector<int64_t> startGroup(chunks);
      int64_t current = faceCount > 0 ? index.groupOf(0) : index.defaultGroup();
      LineWriter<FileOutput>(out).keyword("g ", nameOf(current));
      for (uint32_t i = 0; i < faceCount; ++i) {
        if (i % kFacesPerChunk == 0) startGroup[i / kFacesPerChunk] = current;
        index.follow(i, current);
      }
      out.writeChunks(chunks, [&](size_t k, ChunkBuffer& buffer) {
        const uint32_t first = uint32_t(k) * kFacesPerChunk;
        const uint32_t end = first + std::min(kFacesPerChunk, faceCount - first);
        LineWriter<ChunkBuffer> lines(buffer);
        MaterialTracker material(_materials);
        if (first > 0) material.resumeAfter((*_faces)[first - 1]);
        int64_t group = startGroup[k];
        ForEachFace(*_faces, first, end, [&](uint32_t i, const OBJFace& face) {
          if (index.follow(i, group)) lines.keyword("g ", nameOf(group));
          material.before(face, lines);
          lines.face(face);
          return true;
        });
      });
      return;
    }
    LineWriter<FileOutput> lines(out);
    MaterialTracker material(_materials);
    for (const std::string& name : _groupNames) {
      lines.keyword("g ", name);
      material.reset();
      const auto found = _groups.find(name);
      if (found == _groups.end()) continue;
      for (const uint32_t f : found->second._elements) {
        if (out.failed()) return;
        if (f >= faceCount) continue;
        const OBJFace& face = (*_faces)[f];
        material.before(face, lines);
        lines.face(face);
      }
    }
  });
}

bool OBJModel::WriteGroup(const char* path, unsigned int groupIndex, const char* mtllibName) {
  uint32_t first = 0;
  const uint32_t count = GetGroupVertexRange(groupIndex, first);
  if (count == 0) return false;
  const std::string& name = _groupNames[groupIndex];
  const std::vector<uint32_t>& faces = _groups.at(name)._elements;
  return WriteFile("OBJModel::WriteGroup", path, [&](std::ostream& stream, FileOutput& out) {
    WriteHeader(stream, mtllibName, count, uint32_t(faces.size()));
    if (!stream.good()) return;
    LineWriter<FileOutput> lines(out);
    lines.vectors("v ", *_vertices, first, first + count);
    lines.keyword("g ", name);
    MaterialTracker material(_materials);
    qobj::obj::ForEachListedFace<true>(
        *_faces, faces, [&](uint32_t, const OBJFace& face, const void** at) { return material.nameAt(face, at); },
        [&](uint32_t, const OBJFace& face) {
          if (out.failed()) return false;
          material.before(face, lines);
          lines.renumberedFace(face, first);
          return true;
        });
  });
}

bool OBJModel::WriteSmoothingGroup(const char* path, unsigned int number, const char* mtllibName) {
  uint32_t first = 0;
  const uint32_t count = GetSmoothingGroupVertexRange(number, first);
  const uint32_t groupFaces = GetSmoothingGroupFaceCount(number);
  if (count == 0 || groupFaces == 0) return false;
  return WriteFile("OBJModel::WriteSmoothingGroup", path, [&](std::ostream& stream, FileOutput& out) {
    WriteHeader(stream, mtllibName, count, groupFaces);
    if (!stream.good()) return;
    LineWriter<FileOutput> lines(out);
    lines.vectors("v ", *_vertices, first, first + count);
    lines.groupNumber(number);
    MaterialTracker material(_materials);
    ForEachFace(*_faces, 0, CountOf(_faces), [&](uint32_t, const OBJFace& face) {
      if (face._smoothingGroup == number) {
        material.before(face, lines);
        lines.renumberedFace(face, first);
      }
      return !out.failed();
    });
  });
}

}  // namespace WavefrontOBJ
