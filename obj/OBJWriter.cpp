// The OBJ writer: the whole model, one group or one smoothing group, with
// their vectors and faces formatted in chunks on worker threads.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <list>
#include <mutex>
#include <new>
#include <optional>
#include <ostream>
#include <stdexcept>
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

// The face-order rule: the current group stays while the face is one of
// its members, else the face's first group (the first in _groupNames that
// lists it, or "default") becomes current; each change writes a g line.
//
// For every face the index holds its first group and whether any other
// group lists it: the only question that needs the lists themselves is
// whether a face in several groups is in the current one, answered from
// the current group's list, searched in order. The index is filled in
// tasks on the writer's threads, each task a run of faces of its own
// taken from every list that reaches into it, so that no two threads
// write or fault in the same part of it; a list out of order is used in a
// sorted copy. Positions of the same name share one list, so a face they
// list is in several groups. "default" is the last position of that name,
// the first group of no face that lists it: faces in no group after such a
// face name it again.
class FaceGroups {
 public:
  static constexpr uint32_t kSeveral = uint32_t(1) << 31;
  // `taskFaces` faces of the index are filled by one task.
  FaceGroups(const std::vector<std::string>& names, const std::map<std::string, OBJElementList>& groups,
             uint32_t faceCount, uint32_t taskFaces)
      : faceCount_(faceCount), taskFaces_(taskFaces) {
    // Each entry holds a position + 1 beside the flag.
    if (names.size() >= kSeveral - 1) throw std::length_error("too many groups");
    lists_.reserve(names.size());
    spans_.reserve(names.size());
    bool listed = false;
    for (size_t g = 0; g < names.size(); ++g) {
      const auto found = groups.find(names[g]);
      const std::vector<uint32_t>* list = found != groups.end() ? &found->second._elements : nullptr;
      if (list != nullptr && !Sorted(*list)) {
        sorted_.emplace_back(*list);
        std::sort(sorted_.back().begin(), sorted_.back().end());
        list = &sorted_.back();
      }
      if (list != nullptr && list->empty()) list = nullptr;
      lists_.push_back(list);
      spans_.push_back(list != nullptr ? Span{list->front(), list->back()} : Span{0, 0});
      listed |= list != nullptr;
      if (names[g] == kDefaultGroup) defaultGroup_ = int64_t(g);
    }
    if (listed && faceCount > 0) {
      tasks_ = faceCount / taskFaces + (faceCount % taskFaces != 0);
      const std::optional<size_t> bytes = qobj::platform::CheckedMul(size_t(faceCount), sizeof(uint32_t));
      if (bytes) first_ = static_cast<uint32_t*>(qobj::obj::AllocateBlock(*bytes, false));
      if (first_ == nullptr) throw std::bad_alloc();
      bytes_ = *bytes;
    }
  }
  ~FaceGroups() {
    if (first_ != nullptr) qobj::obj::FreeBlock(first_, bytes_);
  }
  FaceGroups(const FaceGroups&) = delete;
  FaceGroups& operator=(const FaceGroups&) = delete;

  size_t tasks() const { return tasks_; }
  // Fills one task's share of the index, if any is left; on any thread.
  void fillOne() {
    const size_t task = claimed_.fetch_add(1, std::memory_order_relaxed);
    if (task >= tasks_) return;
    fill(task);
    std::lock_guard<std::mutex> lock(mutex_);
    if (++filled_ == tasks_) filledAll_.notify_all();
  }
  // Returns once the whole index is filled, filling what no thread has taken.
  void finish() {
    while (claimed_.load(std::memory_order_relaxed) < tasks_) fillOne();
    std::unique_lock<std::mutex> lock(mutex_);
    filledAll_.wait(lock, [&] { return filled_ == tasks_; });
  }

  // The face's first group, else "default" (a position only when a group has that name).
  int64_t groupOf(uint32_t face) const {
    const uint32_t entry = first_ != nullptr ? first_[face] & ~kSeveral : 0;
    return entry != 0 ? int64_t(entry) - 1 : defaultGroup_;
  }

  // Where the search of the current group's list stands.
  struct Cursor {
    int64_t group = -1;
    const uint32_t* at = nullptr;
  };
  // The rule for the next face, in increasing order within a run of
  // faces; true when it changed `current`.
  bool follow(uint32_t face, int64_t& current, Cursor& cursor) const {
    const uint32_t entry = first_ != nullptr ? first_[face] : 0;
    const int64_t first = (entry & ~kSeveral) != 0 ? int64_t(entry & ~kSeveral) - 1 : defaultGroup_;
    if (current == first) return false;
    if ((entry & kSeveral) != 0 && current >= 0 && listed(face, current, cursor)) return false;
    current = first;
    return true;
  }

 private:
  static bool Sorted(const std::vector<uint32_t>& list) {
    bool inOrder = true;
    for (size_t i = 1; i < list.size(); ++i) inOrder &= list[i - 1] <= list[i];
    return inOrder;
  }

  bool listed(uint32_t face, int64_t group, Cursor& cursor) const {
    const std::vector<uint32_t>* list = lists_[size_t(group)];
    if (list == nullptr) return false;
    const uint32_t* end = list->data() + list->size();
    if (cursor.group != group || cursor.at == nullptr || (cursor.at != list->data() && cursor.at[-1] >= face)) {
      cursor.group = group;
      cursor.at = list->data();
    }
    cursor.at = std::lower_bound(cursor.at, end, face);
    return cursor.at != end && *cursor.at == face;
  }

  // The faces [from, to) of the index, from the lists in order of position.
  void fill(size_t task) {
    const uint32_t from = uint32_t(task) * taskFaces_;
    const uint32_t to = from + std::min(taskFaces_, faceCount_ - from);
    std::memset(first_ + from, 0, size_t(to - from) * sizeof(uint32_t));
    for (size_t g = 0; g < lists_.size(); ++g) {
      if (lists_[g] == nullptr || spans_[g].front >= to || spans_[g].back < from) continue;
      const std::vector<uint32_t>& list = *lists_[g];
      const uint32_t position = uint32_t(g) + 1;
      const auto end = list.end();
      for (auto at = std::lower_bound(list.begin(), end, from); at != end && *at < to; ++at) {
        uint32_t& entry = first_[*at];
        // The earlier positions came first: only the flag is left to add.
        if (entry == 0) entry = position;
        else if ((entry & ~kSeveral) != position) entry |= kSeveral;
      }
    }
  }

  struct Span {
    uint32_t front, back;  // the first and last entries of a sorted list
  };

  uint32_t faceCount_;
  uint32_t taskFaces_;
  std::vector<const std::vector<uint32_t>*> lists_;
  std::list<std::vector<uint32_t>> sorted_;
  std::vector<Span> spans_;
  int64_t defaultGroup_ = -1;
  uint32_t* first_ = nullptr;
  size_t bytes_ = 0;
  size_t tasks_ = 0;
  std::atomic<size_t> claimed_{0};
  std::mutex mutex_;
  std::condition_variable filledAll_;
  size_t filled_ = 0;
};

// Lines per chunk laid out by one thread: about half a megabyte of a
// typical model.
constexpr uint32_t kVectorsPerChunk = 16384;
constexpr uint32_t kFacesPerChunk = 8192;
uint32_t sFacesPerChunk = kFacesPerChunk;
// A task of the group index fills a megabyte of it with the usual chunks.
constexpr uint32_t kChunksPerIndexTask = 32;

uint32_t ChunkCount(uint32_t count, uint32_t perChunk) { return count / perChunk + (count % perChunk != 0); }

// The chunks of a written model in file order, laid out on one set of
// threads and buffers: the index's tasks first (they write nothing), then
// the vectors, then the faces.
class ModelChunks {
 public:
  ModelChunks(const OBJModel& model, FaceGroups* groups)
      : model_(model), groups_(groups), faceCount_(groups != nullptr ? CountOf(model._faces) : 0) {
    const OBJVectorArray* arrays[] = {model._vertices, model._textureCoords, model._normals};
    size_t at = groups != nullptr ? groups->tasks() : 0;
    for (size_t a = 0; a < 3; ++a) {
      vectorStart_[a] = at;
      at += ChunkCount(CountOf(arrays[a]), kVectorsPerChunk);
    }
    faceStart_ = at;
    const uint32_t faceChunks = ChunkCount(faceCount_, sFacesPerChunk);
    count_ = at + faceChunks;
    assumed_.resize(faceChunks);
    reached_.resize(faceChunks);
  }

  size_t count() const { return count_; }

  void format(size_t k, ChunkBuffer& buffer) {
    if (k < vectorStart_[0]) {
      groups_->fillOne();
      return;
    }
    if (k < faceStart_) {
      static constexpr std::string_view kKeys[] = {"v ", "vt ", "vn "};
      const size_t a = k < vectorStart_[1] ? 0 : k < vectorStart_[2] ? 1 : 2;
      const OBJVectorArray* array = a == 0 ? model_._vertices : a == 1 ? model_._textureCoords : model_._normals;
      const uint32_t count = CountOf(array);
      const uint32_t first = uint32_t(k - vectorStart_[a]) * kVectorsPerChunk;
      LineWriter<ChunkBuffer>(buffer).vectors(kKeys[a], *array, first, first + std::min(kVectorsPerChunk, count - first));
      return;
    }
    groups_->finish();
    const size_t c = k - faceStart_;
    // The chunk starts from the first group of the face before it, which
    // is the group current there unless that face is in several groups;
    // settle() lays the chunk out again when it was not.
    assumed_[c] = c == 0 ? groups_->groupOf(0) : groups_->groupOf(uint32_t(c) * sFacesPerChunk - 1);
    faces(c, assumed_[c], buffer);
  }

  // Whether the chunk handed on next was laid out from the group that was
  // current when it came; if not, it is laid out again from it. Called for
  // each chunk in order.
  void settle(ChunkBuffer& buffer) {
    const size_t k = handed_++;
    if (k <= faceStart_ || k >= count_) return;
    const size_t c = k - faceStart_;
    if (reached_[c - 1] == assumed_[c]) return;
    buffer.clear();
    faces(c, reached_[c - 1], buffer);
  }

 private:
  std::string_view nameOf(int64_t g) const {
    return g >= 0 ? std::string_view(model_._groupNames[size_t(g)]) : kDefaultGroup;
  }

  void faces(size_t c, int64_t group, ChunkBuffer& buffer) {
    const uint32_t first = uint32_t(c) * sFacesPerChunk;
    const uint32_t end = first + std::min(sFacesPerChunk, faceCount_ - first);
    LineWriter<ChunkBuffer> lines(buffer);
    if (c == 0) lines.keyword("g ", nameOf(group));
    MaterialTracker material(model_._materials);
    if (first > 0) material.resumeAfter((*model_._faces)[first - 1]);
    FaceGroups::Cursor cursor;
    ForEachFace(*model_._faces, first, end, [&](uint32_t i, const OBJFace& face) {
      if (groups_->follow(i, group, cursor)) lines.keyword("g ", nameOf(group));
      material.before(face, lines);
      lines.face(face);
      return true;
    });
    reached_[c] = group;
  }

  const OBJModel& model_;
  FaceGroups* groups_;
  uint32_t faceCount_;
  size_t vectorStart_[3] = {};
  size_t faceStart_ = 0;
  size_t count_ = 0;
  // For each face chunk, the group it was laid out from and the one current after it.
  std::vector<int64_t> assumed_, reached_;
  size_t handed_ = 0;  // chunks handed on
};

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
    const uint32_t faceCount = CountOf(_faces);
    std::optional<FaceGroups> groups;
    const auto taskFaces = uint32_t(std::min<uint64_t>(uint64_t(sFacesPerChunk) * kChunksPerIndexTask, UINT32_MAX));
    if (byFaceOrder) groups.emplace(_groupNames, _groups, faceCount, taskFaces);
    ModelChunks chunks(*this, groups ? &*groups : nullptr);
    out.writeChunks(
        chunks.count(), [&](size_t k, ChunkBuffer& buffer) { chunks.format(k, buffer); },
        [&](ChunkBuffer& buffer) { chunks.settle(buffer); });
    if (byFaceOrder) {
      // Without faces the default group is still named.
      if (faceCount == 0) LineWriter<FileOutput>(out).keyword("g ", kDefaultGroup);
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

void qobj::obj::SetWriterFacesPerChunk(uint32_t faces) {
  WavefrontOBJ::sFacesPerChunk = faces > 0 ? faces : WavefrontOBJ::kFacesPerChunk;
}
