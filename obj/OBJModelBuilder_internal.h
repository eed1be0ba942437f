// Applies tokenized OBJ lines to a model: the vector arrays, the faces, and
// the group, material and smoothing-group state that runs through a file.
// Filling one face (indices checked, corners added, normal and centre) needs
// only the element counts at its line, so it can run on any thread.
#pragma once

#include <cstdint>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "obj/OBJDiagnostics_internal.h"
#include "obj/OBJModel.h"
#include "obj/OBJTokenizer_internal.h"
#include "obj/OBJ_internal.h"

namespace qobj::obj {

enum class Outcome { kGoOn, kStop };

// Elements read before a line: what its face may refer to.
struct ElementCounts {
  uint32_t vertices = 0;
  uint32_t textureCoords = 0;
  uint32_t normals = 0;
};

// A default-constructed face gets the corners of `tokens` (those that
// parsed), each index checked against `counts` and made 0-based, through
// OBJFace::addVertex; then its normal and centre from `vertices`. False
// with the diagnostic that ends the read (a bad index, an 89th corner).
using VertexLocator = ElementLocator<const WavefrontOBJ::OBJVectorArray>;
bool FillFace(WavefrontOBJ::OBJFace& face, FaceTokens const& tokens, ElementCounts counts,
              VertexLocator const& vertices, Diagnostic& error);

// For tests: whether the line-by-line read takes plain lines past the
// tokenizer (on by default). Off, it is the reference the parallel read is
// checked against.
void SetPlainLinesInLineByLineRead(bool enabled);
bool PlainLinesInLineByLineRead();

// Growing a group's or a material's list by 1024 entries at a time copies
// it over and over; while reading, the lists grow by doubling instead, and
// when the read is over each gets the capacity that those steps would have
// left it with.
class ListGrowth {
 public:
  ListGrowth() = default;
  ListGrowth(ListGrowth const&) = delete;
  ListGrowth& operator=(ListGrowth const&) = delete;
  ~ListGrowth() { settle(); }

  // Before the read first appends to the list (again).
  void track(WavefrontOBJ::OBJElementList& list) { startCapacity_.try_emplace(&list, list._elements.capacity()); }
  static void append(WavefrontOBJ::OBJElementList& list, uint32_t faceIndex);
  // Appends the faces first .. first + count - 1.
  static void appendRun(WavefrontOBJ::OBJElementList& list, uint32_t first, uint32_t count);
  // Gives every tracked list its stepped capacity and forgets them all.
  void settle() noexcept;

 private:
  std::unordered_map<WavefrontOBJ::OBJElementList*, size_t> startCapacity_;
};

// The state of one read that runs across lines.
class ModelBuilder {
 public:
  ModelBuilder(WavefrontOBJ::OBJModel& model, const std::string& path, bool strict, ErrorLog& log);
  ModelBuilder(ModelBuilder const&) = delete;
  ModelBuilder& operator=(ModelBuilder const&) = delete;

  [[gnu::always_inline]] Outcome apply(TokenizedLine const& line) {
    switch (line.kind) {
      case LineKind::kSkipped:
        return Outcome::kGoOn;
      case LineKind::kVertex:
        return vector(vertices_, line);
      case LineKind::kNormal:
        return vector(normals_, line);
      case LineKind::kTextureCoord:
        return vector(textureCoords_, line);
      case LineKind::kFace:
        return face(line);
      case LineKind::kGroup:
        setGroups(line.words);
        return Outcome::kGoOn;
      case LineKind::kMtllib:
        return mtllib(line.name);
      case LineKind::kUsemtl:
        return usemtl(line.name);
      case LineKind::kSmoothing:
        return smoothing(line);
      case LineKind::kUnknown:
        return unknownLine(line.text);
    }
    return Outcome::kGoOn;
  }

  // A plain face or vector line (OBJPlainLines_internal.h) applied
  // straight from its text, which a line feed must follow: `line[length]`.
  // False, with nothing applied, for any other line: apply() it then.
  bool applyPlain(char* line, size_t length, Outcome& outcome);

  // The parts of apply, for a caller that stores vectors and fills faces itself.
  void setGroups(std::vector<std::string_view> const& names);
  Outcome mtllib(std::string_view name);
  Outcome usemtl(std::string_view name);
  Outcome smoothing(TokenizedLine const& line);
  Outcome unknownLine(std::string_view line);
  // Files face `index` under the current material and groups.
  void fileFace(uint32_t index);
  // The faces first .. first + count - 1 for the lists of one material and
  // its groups; `interleaved` when a group is named twice, whose list then
  // takes each face twice in turn.
  struct Run {
    std::vector<WavefrontOBJ::OBJElementList*> lists;
    uint32_t first = 0;
    uint32_t count = 0;
    bool interleaved = false;
  };
  // fileFace for the faces first .. first + count - 1. With `later`, the
  // lists are found (new groups made and named, in file order) and the run
  // is added to `later`, for AppendRuns to fill before anything else
  // touches the lists.
  void fileFaces(uint32_t first, uint32_t count, std::vector<Run>* later = nullptr);
  static void AppendRuns(std::vector<Run> const& runs);
  // Makes room in the lists for what AppendRuns will add, on the calling
  // thread: a list grown on a worker would take its memory from a malloc
  // arena of that thread, which keeps it after the model is gone.
  static void ReserveRuns(std::vector<Run> const& runs);
  int32_t material() const { return material_; }
  uint32_t smoothingGroup() const { return smoothingGroup_; }
  ErrorLog& log() { return log_; }

 private:
  struct CurrentGroup {
    std::string name;
    WavefrontOBJ::OBJElementList* list = nullptr;  // found on the group's first face
  };

  // Appends to a vector array in place while the block of the next element
  // is already there, as push_back would; at a block's end push_back itself
  // is called. Only the read adds to the array meanwhile.
  class VectorAppender {
   public:
    explicit VectorAppender(WavefrontOBJ::OBJVectorArray& array) : array_(array) {}
    bool push(WavefrontOBJ::OBJVector const& v) {
      if (next_ != blockEnd_ && array_._count != UINT32_MAX) [[likely]] {
        new (next_++) WavefrontOBJ::OBJVector(v);
        ++array_._count;
        return true;
      }
      return pushSlowly(v);
    }

   private:
    bool pushSlowly(WavefrontOBJ::OBJVector const& v);

    WavefrontOBJ::OBJVectorArray& array_;
    WavefrontOBJ::OBJVector* next_ = nullptr;
    WavefrontOBJ::OBJVector* blockEnd_ = nullptr;
  };

  Outcome vector(VectorAppender& target, TokenizedLine const& line) {
    if (!target.push(line.vector)) return fail(Diagnostic::kOutOfMemory, line.text);
    return Outcome::kGoOn;
  }
  Outcome face(TokenizedLine const& line);
  // A message that ends the read in strict mode only.
  Outcome warn(Diagnostic diagnostic, std::string_view subject) {
    log_.report(diagnostic, subject, path_, strict_);
    return strict_ ? Outcome::kStop : Outcome::kGoOn;
  }
  Outcome fail(Diagnostic diagnostic, std::string_view subject) {
    log_.report(diagnostic, subject, path_, true);
    return Outcome::kStop;
  }

  WavefrontOBJ::OBJModel& model_;
  const std::string& path_;
  const bool strict_;
  ErrorLog& log_;
  const std::string folder_;
  std::vector<CurrentGroup> groups_;
  size_t groupCount_ = 0;
  int32_t material_ = -1;
  uint32_t smoothingGroup_ = 0;
  WavefrontOBJ::OBJElementList* materialList_ = nullptr;  // of material_, found on its first face
  ListGrowth growth_;
  VectorAppender vertices_, normals_, textureCoords_;
  const VertexLocator positions_;
};

// The material library reader, reporting to the log of the read that asks.
bool ReadMaterialLibrary(WavefrontOBJ::OBJModel& model, const std::string& path,
                         std::vector<WavefrontOBJ::OBJMaterial*>& materials, bool strict, ErrorLog& log);

}  // namespace qobj::obj
