// Applies tokenized OBJ lines to a model: the vector arrays, the faces, and
// the group, material and smoothing-group state that runs through a file.
// Filling one face (indices checked, corners added, normal and centre) needs
// only the element counts at its line, so it can run on any thread.
#pragma once

#include <algorithm>
#include <cstdint>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "obj/OBJDiagnostics_internal.h"
#include "obj/OBJFaceCorners_internal.h"
#include "obj/OBJModel.h"
#include "obj/OBJNameIndex_internal.h"
#include "obj/OBJTokenizer_internal.h"
#include "obj/OBJ_internal.h"

namespace qobj::text {
class LineReader;
}

namespace qobj::obj {

enum class Outcome { kGoOn, kStop };

// A default-constructed face gets the corners of `tokens` (those that
// parsed), each index checked against `counts` and made 0-based, through
// OBJFace::addVertex; then its normal and centre from `vertices`. False
// with the diagnostic that ends the read (a bad index, an 89th corner).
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
// left it with. Each list noted has a number, by which FaceRuns finds it.
class ListGrowth {
 public:
  static constexpr uint32_t kNoList = UINT32_MAX;

  explicit ListGrowth(WavefrontOBJ::OBJModel& model) : model_(model) {}
  ListGrowth(ListGrowth const&) = delete;
  ListGrowth& operator=(ListGrowth const&) = delete;
  // Gives every list noted its stepped capacity.
  ~ListGrowth();

  // Before the read first appends to a group's list; once for each list.
  uint32_t noteGroup(WavefrontOBJ::OBJElementList& list);
  // The same for a material's list, kept by its position: adding materials
  // moves the lists. A list noted before keeps its number.
  uint32_t noteMaterial(size_t material);
  static void append(WavefrontOBJ::OBJElementList& list, uint32_t faceIndex);

  size_t noted() const { return lists_.size(); }
  // List `number` where it is now.
  std::vector<uint32_t>& list(uint32_t number) const;
  // The capacity the 1024-entry steps leave list `number` with at `size`
  // entries.
  size_t stepped(uint32_t number, size_t size) const;

 private:
  struct Noted {
    WavefrontOBJ::OBJElementList* group;  // null for a material's list
    size_t material;
    size_t start;  // its capacity when noted
  };

  WavefrontOBJ::OBJModel& model_;
  std::vector<Noted> lists_;
  std::vector<uint32_t> materialLists_;  // the number of each material's list, kNoList for one not noted
};

// Runs of face indices for the lists of one material and its groups, noted
// while the state lines are committed and appended later in one go: by
// then a list's final length is known, and it is allocated once at its
// stepped capacity rather than grown and copied round after round.
class FaceRuns {
 public:
  void clear() {
    runs_.clear();
    lists_.clear();
    targets_.clear();
    pieces_.clear();
    spread_.clear();
    sealed_ = 0;
  }
  // Whether no run is sealed.
  bool empty() const { return sealed_ == 0; }
  // The faces first .. first + count - 1 for list `material` (kNoList for
  // none) and the lists `groups` (numbers of `growth`); `interleaved` when
  // a group is named twice, whose list then takes each face twice in turn.
  void add(uint32_t material, std::vector<uint32_t> const& groups, uint32_t first, uint32_t count,
           bool interleaved);
  // The runs added so far are whole: faces the model has. Only sealed runs
  // go into the lists; a commit that fails leaves its runs unsealed.
  void seal() { sealed_ = runs_.size(); }
  // Makes room in the lists for every run sealed, at the capacity the
  // 1024-entry steps give their final length, and notes where each run's
  // entries go, for touch() and fill(); the runs are then gone. Called on
  // the reading thread, once the materials are all added: a list grown on
  // a worker would take its memory from a malloc arena of that thread,
  // which keeps it after the model is gone.
  void reserveIn(ListGrowth const& growth);
  // The pages the large lists' new entries will take, made resident, part
  // `part` of `parts` of their bytes: each part may run on a thread of its
  // own, and all before fill().
  void touch(size_t part, size_t parts) const;
  // Appends the runs to the lists of part `part` of `parts` (the parts
  // share out the lists by their entries): each part may be filled on a
  // thread of its own. Nothing else may touch the lists meanwhile.
  void fill(size_t part, size_t parts) const;

 private:
  // The faces from `first`, `count` of them, each `times` times in turn.
  struct Piece {
    uint32_t first;
    uint32_t count;
    uint32_t times;
  };
  // A list and what it takes: pieces_[firstPiece .. endPiece), `before`
  // the entries of the targets before it.
  struct Target {
    std::vector<uint32_t>* list;
    uint32_t number;  // in the ListGrowth
    uint32_t firstPiece;
    uint32_t endPiece;
    size_t before;
  };
  // The bytes a large list's new entries take, `before` those of the
  // ranges before it.
  struct Range {
    char* at;
    size_t bytes;
    size_t before;
  };

  struct Run {
    uint32_t material;
    bool interleaved;
    uint32_t firstList;
    uint32_t listCount;
    uint32_t first;
    uint32_t count;
  };
  // fn(list number, piece) for each piece of the runs sealed, in file order.
  template <class Fn>
  void forEachPiece(Fn&& fn) const;

  std::vector<Run> runs_;
  std::vector<uint32_t> lists_;
  std::vector<Target> targets_;
  std::vector<Piece> pieces_;
  std::vector<Range> spread_;
  size_t sealed_ = 0;
  size_t entries_ = 0;
  size_t spreadBytes_ = 0;
};

// The state of one read that runs across lines.
class ModelBuilder {
  struct CurrentGroup {
    std::string name;
    int64_t group = -1;  // its position, found on the group's first face
  };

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
  // fileFace for the faces first .. first + count - 1, noted in `runs`: the
  // lists are found (new groups made and named, in file order) and
  // FaceRuns::fill fills them before anything else touches them.
  void fileFaces(uint32_t first, uint32_t count, FaceRuns& runs);
  // FaceRuns::reserveIn for the lists of this read.
  void reserveLists(FaceRuns& runs) const { runs.reserveIn(growth_); }

  // A material library as an mtllib line names it, read ahead of its
  // place in the file: its materials and its messages, which addLibrary
  // puts into the model and the log as mtllib() does at once.
  struct Library {
    bool ok = true;
    std::vector<WavefrontOBJ::OBJMaterial*> materials;
    std::vector<ErrorLog::Kept> messages;
    Library() = default;
    Library(Library&& other) noexcept = default;
    Library& operator=(Library&& other) noexcept = default;
    ~Library();
  };
  // Writes nothing into the model or the log; the name is not empty.
  Library readLibrary(std::string_view name) const;
  Outcome addLibrary(Library const& library);
  // The first material of the model of this name, or -1; writes nothing
  // into the model.
  int32_t findMaterial(std::string_view name) { return materialIndex_.find(model_._materials, name); }
  bool strict() const { return strict_; }

  // After the arrays' counts were moved on by another hand.
  void arraysGrown() {
    vertices_.forget();
    normals_.forget();
    textureCoords_.forget();
  }
  int32_t material() const { return material_; }
  uint32_t smoothingGroup() const { return smoothingGroup_; }
  ErrorLog& log() { return log_; }

 private:
  // Appends to a vector array in place while the block of the next element
  // is already there, as push_back would; at a block's end push_back itself
  // is called. Only the read adds to the array meanwhile.
  class VectorAppender {
   public:
    explicit VectorAppender(WavefrontOBJ::OBJVectorArray& array) : array_(array) {}
    void forget() { next_ = blockEnd_ = nullptr; }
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
  // The list of the current material, noted on its first face; null for
  // none or a material index the model does not have.
  WavefrontOBJ::OBJElementList* materialList();
  // The lists of the current groups, in the order of the group line.
  void findGroups();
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
  // The lists of groups_ while `listsFound_`, and their numbers in growth_;
  // `interleaved_` when one is there twice.
  std::vector<WavefrontOBJ::OBJElementList*> lists_;
  std::vector<uint32_t> listNumbers_;
  bool listsFound_ = false;
  bool interleaved_ = false;
  // By group position: the mark of the last group line that named the
  // group (the names of one line share a mark), and the number of its list
  // in growth_ once noted.
  struct Seen {
    uint64_t mark = 0;
    uint32_t list = ListGrowth::kNoList;
  };
  std::vector<Seen> seen_;
  uint64_t mark_ = 0;
  GroupIndex groupIndex_;
  MaterialIndex materialIndex_;
  int32_t material_ = -1;
  uint32_t smoothingGroup_ = 0;
  WavefrontOBJ::OBJElementList* materialList_ = nullptr;  // of material_, found on its first face
  uint32_t materialNumber_ = ListGrowth::kNoList;         // its number in growth_
  ListGrowth growth_;
  VectorAppender vertices_, normals_, textureCoords_;
  const VertexLocator positions_;
};

// Applies the lines `in` hands out, in order: true at the end of the file,
// false after a line that ends the read or a failed read (reported).
bool ApplyLines(qobj::text::LineReader& in, ModelBuilder& builder, const std::string& path);

// The material library reader, reporting to the log of the read that asks.
bool ReadMaterialLibrary(WavefrontOBJ::OBJModel& model, const std::string& path,
                         std::vector<WavefrontOBJ::OBJMaterial*>& materials, bool strict, ErrorLog& log);

}  // namespace qobj::obj
