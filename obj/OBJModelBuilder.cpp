// The builder that applies a read's lines to the model (vectors, faces
// filed under their groups and material, and the state lines), the face
// filling any thread may do, and the growth of the lists while reading.
#include <algorithm>
#include <atomic>
#include <charconv>
#include <compare>
#include <iterator>
#include <new>
#include <string>

#include "obj/OBJModelBuilder_internal.h"
#include "obj/OBJPlainLines_internal.h"
#include "obj/OBJ_internal.h"
#include "platform/Files_internal.h"

namespace qobj::obj {

using WavefrontOBJ::kOBJMaxFaceVertices;
using WavefrontOBJ::kOBJMaxSmoothingGroups;
using WavefrontOBJ::OBJElementList;
using WavefrontOBJ::OBJFace;
using WavefrontOBJ::OBJMaterial;
using WavefrontOBJ::OBJModel;
using WavefrontOBJ::OBJVector;
using WavefrontOBJ::OBJVectorArray;

namespace {

constexpr const char kSmoothingLog[] = "error_objmodel_read.txt";

// A 1-based index (negative: counted back from the last element read) made
// 0-based; -2 when it is 0, -1 when it is beyond the elements read.
int64_t Resolve(int32_t index, uint32_t count) {
  if (index == 0) return -2;
  const int64_t i = index;
  // Widening to 64 bits first keeps the negation from overflowing for the smallest int32_t. With
  // 10 elements read, 1 gives 0, 10 gives 9, -1 gives 9, -10 gives 0, and 11 or -11 gives -1.
  if ((i < 0 ? -i : i) > int64_t(count)) return -1;
  return i > 0 ? i - 1 : int64_t(count) + i;
}

// The two lines the reader has always logged when the smoothing-group table
// is full. Nothing is logged when the log cannot be opened.
void AppendToLog(std::string_view line, uint32_t count) {
  const int fd = qobj::platform::posix::OpenLogForAppend(kSmoothingLog);
  if (fd < 0) return;
  // A uint32_t has at most 10 digits, so to_chars cannot run out of room.
  char digits[16];
  const auto r = std::to_chars(digits, digits + sizeof digits, count);
  std::string text = "ERROR: _smoothingGroupCount = ";
  text.append(digits, size_t(r.ptr - digits));
  text += "\nline = ";
  text += line;
  text += '\n';
  qobj::platform::posix::Write(fd, text.data(), int64_t(text.size()));
  qobj::platform::posix::Close(fd);
}

}  // namespace

namespace {

std::atomic<bool> sPlainLines{true};

}  // namespace

void SetPlainLinesInLineByLineRead(bool enabled) { sPlainLines.store(enabled); }
// Relaxed order is enough because the flag guards no other data.
bool PlainLinesInLineByLineRead() { return sPlainLines.load(std::memory_order_relaxed); }

bool ModelBuilder::applyPlain(char* line, size_t length, Outcome& outcome) {
  char* const end = line + length + 1;
  const char* numbers = nullptr;
  if (const LineKind kind = PlainVectorKind(line, numbers); kind != LineKind::kSkipped) {
    VectorAppender* target = kind == LineKind::kVertex         ? &vertices_
                             : kind == LineKind::kTextureCoord ? &textureCoords_
                                                               : &normals_;
    OBJVector v;
    if (ReadPlainVector(line, numbers, end, v) != end) return false;
    outcome = target->push(v) ? Outcome::kGoOn : fail(Diagnostic::kOutOfMemory, std::string_view(line, length));
    return true;
  }
  if (!PlainFaceStart(line)) return false;
  WavefrontOBJ::OBJFaceArray& faces = *model_._faces;
  OBJFace* face = faces.beginPush();
  if (face == nullptr) return false;
  const ElementCounts counts{model_._vertices->_count, model_._textureCoords->_count, model_._normals->_count};
  if (ReadPlainFace(line, end, counts, positions_, *face) != end) return false;
  face->_smoothingGroup = smoothingGroup_;
  face->_materialIndex = material_;
  faces.commitPush();
  fileFace(faces._count - 1);
  outcome = Outcome::kGoOn;
  return true;
}

// Expects a face without corners. On false the face may be partly filled, so the caller must not
// commit it. It touches no builder state, which is what lets it run on several threads.
bool FillFace(OBJFace& face, FaceTokens const& tokens, ElementCounts counts, VertexLocator const& vertices,
              Diagnostic& error) {
  const bool hasTexture = tokens.form.hasTexture, hasNormal = tokens.form.hasNormal;
  // Positions parallel to the face's corners; entries from _vertexCount on are left unset and must
  // not be read.
  const OBJVector* points[kOBJMaxFaceVertices];
  for (const RawCorner& corner : tokens) {
    const int64_t v = Resolve(corner.v, counts.vertices);
    if (v < 0) {
      error = v == -2 ? Diagnostic::kVertexZero : Diagnostic::kVertexMissing;
      return false;
    }
    // Stay 0 when the face form has no such index; the two flags tell AddCorner whether they
    // count.
    int64_t t = 0, n = 0;
    if (hasTexture) {
      t = Resolve(corner.t, counts.textureCoords);
      if (t < 0) {
        error = t == -2 ? Diagnostic::kTextureZero : Diagnostic::kTextureMissing;
        return false;
      }
    }
    if (hasNormal) {
      n = Resolve(corner.n, counts.normals);
      if (n < 0) {
        error = n == -2 ? Diagnostic::kNormalZero : Diagnostic::kNormalMissing;
        return false;
      }
    }
    const uint32_t before = face._vertexCount;
    if (!AddCorner(face, uint32_t(v), uint32_t(t), uint32_t(n), hasTexture, hasNormal)) {
      error = Diagnostic::kTooManyCorners;
      return false;
    }
    // AddCorner can succeed without the count growing. Recording the position only on growth keeps
    // points in step with the corners that FaceNormal and FaceCenter go through.
    if (face._vertexCount != before) points[before] = vertices(uint32_t(v));
  }
  // A face whose corners did not all parse is not kept.
  if (tokens.malformed) return true;
  face._normal = FaceNormal(points, face._vertexCount);
  face._center = FaceCenter(points, face._vertexCount);
  return true;
}

void ListGrowth::append(OBJElementList& list, uint32_t faceIndex) {
  std::vector<uint32_t>& e = list._elements;
  // From empty the capacity goes 1024, 2048, 4096 and so on; the additive step is what gets an
  // empty list started.
  if (e.size() == e.capacity()) e.reserve(std::max(2 * e.capacity(), e.capacity() + OBJElementList::kGrowth));
  e.push_back(faceIndex);
}

uint32_t ListGrowth::noteGroup(OBJElementList& list) {
  lists_.push_back(Noted{&list, 0, list._elements.capacity()});
  return uint32_t(lists_.size() - 1);
}

uint32_t ListGrowth::noteMaterial(size_t material) {
  if (material >= materialLists_.size()) materialLists_.resize(material + 1, kNoList);
  uint32_t& number = materialLists_[material];
  if (number == kNoList) {
    lists_.push_back(Noted{nullptr, material, model_._materialFaces[material]._elements.capacity()});
    number = uint32_t(lists_.size() - 1);
  }
  return number;
}

std::vector<uint32_t>& ListGrowth::list(uint32_t number) const {
  const Noted& noted = lists_[number];
  return noted.group != nullptr ? noted.group->_elements : model_._materialFaces[noted.material]._elements;
}

namespace {

size_t Stepped(size_t size, size_t start) {
  const size_t step = OBJElementList::kGrowth;
  return size <= start ? start : start + (size - start + step - 1) / step * step;
}

void SettleCapacity(std::vector<uint32_t>& e, size_t start) noexcept {
  const size_t target = Stepped(e.size(), start);
  if (e.capacity() == target) return;
  try {
    std::vector<uint32_t> exact;
    exact.reserve(target);
    exact.assign(e.begin(), e.end());
    e.swap(exact);
  } catch (std::bad_alloc const&) {
    // The list keeps its larger capacity; nothing is lost.
  }
}

}  // namespace

size_t ListGrowth::stepped(uint32_t number, size_t size) const { return Stepped(size, lists_[number].start); }

ListGrowth::~ListGrowth() {
  for (const Noted& noted : lists_) {
    if (noted.group != nullptr) {
      SettleCapacity(noted.group->_elements, noted.start);
    } else if (noted.material < model_._materialFaces.size()) {
      SettleCapacity(model_._materialFaces[noted.material]._elements, noted.start);
    }
  }
}

void FaceRuns::add(uint32_t material, std::vector<uint32_t> const& groups, uint32_t first, uint32_t count,
                   bool interleaved) {
  // The lists first: a run is only there with all of its lists.
  const auto firstList = uint32_t(lists_.size());
  lists_.insert(lists_.end(), groups.begin(), groups.end());
  runs_.push_back(Run{material, interleaved, firstList, uint32_t(groups.size()), first, count});
}

namespace {

// A list's new entries are first touched by every thread from this size
// on; a smaller one is touched by the thread that fills it. The pages are
// 4 KB ones from the heap: MADV_POPULATE_WRITE made the two lists of 2
// million faces resident in 1.2 ms on 15 threads and 3.0 ms on two, about
// a sixth less than a write to each page, and writes nothing past the
// lists' ends.
constexpr size_t kSpreadBytes = size_t(256) << 10;

// The entries of a piece, for vector::insert: the faces from `first`, each
// `times` times in turn with kRepeated, or once each without (a loop the
// compiler turns into vector stores). Inserting from these writes each
// entry once, where resize and a fill would write it twice.
template <bool kRepeated>
class FaceIndices {
 public:
  using iterator_category = std::random_access_iterator_tag;
  using value_type = uint32_t;
  using difference_type = std::ptrdiff_t;
  using pointer = const uint32_t*;
  using reference = uint32_t;

  FaceIndices(uint32_t first, uint32_t times, size_t at) : first_(first), times_(times), at_(at) {}
  uint32_t operator*() const { return first_ + uint32_t(kRepeated ? at_ / times_ : at_); }
  uint32_t operator[](difference_type d) const { return *(*this + d); }
  FaceIndices& operator++() { return ++at_, *this; }
  FaceIndices operator++(int) { return FaceIndices(first_, times_, at_++); }
  FaceIndices& operator--() { return --at_, *this; }
  FaceIndices operator--(int) { return FaceIndices(first_, times_, at_--); }
  FaceIndices& operator+=(difference_type d) { return at_ += size_t(d), *this; }
  FaceIndices& operator-=(difference_type d) { return at_ -= size_t(d), *this; }
  FaceIndices operator+(difference_type d) const { return FaceIndices(first_, times_, at_ + size_t(d)); }
  FaceIndices operator-(difference_type d) const { return FaceIndices(first_, times_, at_ - size_t(d)); }
  difference_type operator-(FaceIndices const& other) const { return difference_type(at_ - other.at_); }
  auto operator<=>(FaceIndices const& other) const { return at_ <=> other.at_; }
  bool operator==(FaceIndices const& other) const { return at_ == other.at_; }

 private:
  uint32_t first_;
  uint32_t times_;
  size_t at_;
};

template <bool kRepeated>
void Append(std::vector<uint32_t>& list, uint32_t first, uint32_t times, size_t entries) {
  list.insert(list.end(), FaceIndices<kRepeated>(first, times, 0), FaceIndices<kRepeated>(first, times, entries));
}

// The first of `items` (sorted by `before`) whose share starts at or
// after `from`.
template <class Item>
size_t FirstFrom(std::vector<Item> const& items, size_t from) {
  return size_t(std::partition_point(items.begin(), items.end(), [&](Item const& item) { return item.before < from; }) -
                items.begin());
}

}  // namespace

template <class Fn>
void FaceRuns::forEachPiece(Fn&& fn) const {
  for (size_t r = 0; r < sealed_; ++r) {
    const Run& run = runs_[r];
    if (run.count == 0) continue;
    if (run.material != ListGrowth::kNoList) fn(run.material, Piece{run.first, run.count, 1});
    const uint32_t* groups = lists_.data() + run.firstList;
    for (uint32_t g = 0; g < run.listCount; ++g) {
      if (!run.interleaved) {
        fn(groups[g], Piece{run.first, run.count, 1});
        continue;
      }
      // A group named twice on its line takes each face twice in turn.
      if (std::find(groups, groups + g, groups[g]) != groups + g) continue;
      const auto times = uint32_t(std::count(groups + g, groups + run.listCount, groups[g]));
      fn(groups[g], Piece{run.first, run.count, times});
    }
  }
}

void FaceRuns::reserveIn(ListGrowth const& growth) {
  targets_.clear();
  pieces_.clear();
  spread_.clear();
  // By list number: its target, once it has one. A target counts its
  // pieces in endPiece and its entries in `before` at first.
  std::vector<uint32_t> targetOf(growth.noted(), ListGrowth::kNoList);
  targets_.reserve(growth.noted());
  size_t pieces = 0;
  forEachPiece([&](uint32_t list, Piece const& piece) {
    uint32_t& target = targetOf[list];
    if (target == ListGrowth::kNoList) {
      target = uint32_t(targets_.size());
      targets_.push_back(Target{&growth.list(list), list, 0, 0, 0});
    }
    ++targets_[target].endPiece;
    targets_[target].before += size_t(piece.count) * piece.times;
    ++pieces;
  });
  size_t at = 0;
  entries_ = 0;
  for (Target& target : targets_) {
    const size_t count = target.endPiece, entries = target.before;
    target.firstPiece = target.endPiece = uint32_t(at);
    at += count;
    target.before = entries_;
    entries_ += entries;
  }
  // The pieces by target, in file order within each.
  pieces_.resize(pieces);
  forEachPiece([&](uint32_t list, Piece const& piece) { pieces_[targets_[targetOf[list]].endPiece++] = piece; });
  // What only led here goes before the lists take their memory, at the
  // read's peak.
  std::vector<uint32_t>().swap(targetOf);
  std::vector<Run>().swap(runs_);
  std::vector<uint32_t>().swap(lists_);
  sealed_ = 0;
  // Each list allocated once, here: its capacity is the stepped one of its
  // final length, unless it has more already.
  spreadBytes_ = 0;
  for (size_t t = 0; t < targets_.size(); ++t) {
    Target const& target = targets_[t];
    const size_t entries = (t + 1 < targets_.size() ? targets_[t + 1].before : entries_) - target.before;
    std::vector<uint32_t>& list = *target.list;
    list.reserve(growth.stepped(target.number, list.size() + entries));
    const size_t bytes = entries * sizeof(uint32_t);
    if (bytes >= kSpreadBytes) {
      spread_.push_back(Range{reinterpret_cast<char*>(list.data() + list.size()), bytes, spreadBytes_});
      spreadBytes_ += bytes;
    }
  }
}

void FaceRuns::touch(size_t part, size_t parts) const {
  if (spreadBytes_ == 0) return;
  const size_t from = spreadBytes_ * part / parts, to = spreadBytes_ * (part + 1) / parts;
  // From the range that holds byte `from` on.
  for (size_t r = FirstFrom(spread_, from + 1) - 1; r < spread_.size(); ++r) {
    const Range& range = spread_[r];
    if (range.before >= to) break;
    const size_t begin = std::max(from, range.before), end = std::min(to, range.before + range.bytes);
    if (begin < end) platform::posix::PopulateForWrite(range.at + (begin - range.before), end - begin);
  }
}

void FaceRuns::fill(size_t part, size_t parts) const {
  // A list belongs to the part in which its entries start.
  const size_t from = entries_ * part / parts, to = entries_ * (part + 1) / parts;
  for (size_t t = FirstFrom(targets_, from); t < targets_.size() && targets_[t].before < to; ++t) {
    const Target& target = targets_[t];
    for (size_t p = target.firstPiece; p < target.endPiece; ++p) {
      const Piece& piece = pieces_[p];
      if (piece.times == 1) {
        Append<false>(*target.list, piece.first, 1, piece.count);
      } else {
        Append<true>(*target.list, piece.first, piece.times, size_t(piece.count) * piece.times);
      }
    }
  }
}

// Taken for the first element, at the end of a block, and when the count has reached its maximum.
bool ModelBuilder::VectorAppender::pushSlowly(OBJVector const& v) {
  if (!array_.push_back(v)) return false;
  const uint32_t count = array_._count, blockSize = array_._blockSize;
  // Opens the rest of the block to push: with blocks of 4000 and a count of 4001, 3999 slots
  // remain. On a full block both pointers become null, so the next push comes back here and
  // push_back provides the new block.
  if (count % blockSize != 0) {
    next_ = ElementAt(array_, count);
    blockEnd_ = next_ + (blockSize - count % blockSize);
  } else {
    next_ = blockEnd_ = nullptr;
  }
  return true;
}

// The path, model and log are kept by reference and must outlive the builder.
ModelBuilder::ModelBuilder(OBJModel& model, const std::string& path, bool strict, ErrorLog& log)
    : model_(model),
      path_(path),
      strict_(strict),
      log_(log),
      folder_(model.getPath(path)),
      groupIndex_(model),
      growth_(model),
      vertices_(*model._vertices),
      normals_(*model._normals),
      textureCoords_(*model._textureCoords),
      positions_(*model._vertices) {
  // Puts faces that come before any group line in "default".
  setGroups({});
}

void ModelBuilder::setGroups(std::vector<std::string_view> const& names) {
  static constexpr std::string_view kDefault = "default";
  const size_t count = names.empty() ? 1 : names.size();
  // The vector does not shrink; groupCount_ says how many entries are current, and the spare ones
  // keep their string storage for reuse.
  if (groups_.size() < count) groups_.resize(count);
  for (size_t i = 0; i < count; ++i) {
    const std::string_view name = names.empty() ? kDefault : names[i];
    // A name that repeats at the same place keeps its found position, which saves the lookup. The
    // names are views, so a new one is copied.
    if (groups_[i].name != name || groups_[i].group < 0) {
      groups_[i].name.assign(name.data(), name.size());
      groups_[i].group = -1;
    }
  }
  groupCount_ = count;
  listsFound_ = false;
}

void ModelBuilder::findGroups() {
  // A group met twice on the line carries this line's mark already.
  ++mark_;
  lists_.clear();
  listNumbers_.clear();
  interleaved_ = false;
  for (size_t g = 0; g < groupCount_; ++g) {
    CurrentGroup& current = groups_[g];
    if (current.group < 0) current.group = groupIndex_.find(current.name);
    const uint32_t position = uint32_t(current.group);
    OBJElementList* list = groupIndex_[position];
    if (seen_.size() <= position) seen_.resize(position + 1);
    Seen& seen = seen_[position];
    if (seen.list == ListGrowth::kNoList) seen.list = growth_.noteGroup(*list);
    interleaved_ = interleaved_ || seen.mark == mark_;
    seen.mark = mark_;
    lists_.push_back(list);
    listNumbers_.push_back(seen.list);
  }
  listsFound_ = true;
}

Outcome ModelBuilder::unknownLine(std::string_view line) {
  return warn(Diagnostic::kUnknownLine, line);
}

Outcome ModelBuilder::face(TokenizedLine const& line) {
  const FaceTokens& tokens = line.face;
  // A face line without corners adds nothing.
  if (tokens.empty()) return Outcome::kGoOn;
  WavefrontOBJ::OBJFaceArray& faces = *model_._faces;
  OBJFace* face = faces.beginPush();
  if (face == nullptr) return fail(Diagnostic::kOutOfMemory, line.text);
  // Taken at this line, so a face can refer only to elements that come before it in the file.
  const ElementCounts counts{model_._vertices->_count, model_._textureCoords->_count, model_._normals->_count};
  Diagnostic error{};
  if (!FillFace(*face, tokens, counts, positions_, error)) return fail(error, line.text);
  if (tokens.malformed) {
    // The slot has not been committed, so in lenient mode the face is dropped and the read goes
    // on.
    return warn(Diagnostic::kCornerSyntax, line.text);
  }
  face->_smoothingGroup = smoothingGroup_;
  face->_materialIndex = material_;
  faces.commitPush();
  fileFace(faces._count - 1);
  return Outcome::kGoOn;
}

OBJElementList* ModelBuilder::materialList() {
  if (material_ < 0 || size_t(material_) >= model_._materialFaces.size()) return nullptr;
  if (materialList_ == nullptr) {
    materialList_ = &model_._materialFaces[size_t(material_)];
    materialNumber_ = growth_.noteMaterial(size_t(material_));
  }
  return materialList_;
}

void ModelBuilder::fileFace(uint32_t index) {
  if (OBJElementList* list = materialList()) ListGrowth::append(*list, index);
  if (!listsFound_) findGroups();
  for (OBJElementList* list : lists_) ListGrowth::append(*list, index);
}

void ModelBuilder::fileFaces(uint32_t first, uint32_t count, FaceRuns& runs) {
  if (count == 0) return;
  const uint32_t material = materialList() != nullptr ? materialNumber_ : ListGrowth::kNoList;
  if (!listsFound_) findGroups();
  runs.add(material, listNumbers_, first, count, interleaved_);
}

ModelBuilder::Library::~Library() {
  for (OBJMaterial* m : materials) delete m;
}

ModelBuilder::Library ModelBuilder::readLibrary(std::string_view name) const {
  Library library;
  std::string libraryPath = folder_;
  libraryPath.append(name.data(), name.size());
  ErrorLog kept(library.messages);
  library.ok = ReadMaterialLibrary(model_, libraryPath, library.materials, strict_, kept);
  return library;
}

Outcome ModelBuilder::addLibrary(Library const& library) {
  // Adding materials may move the material lists: the next face finds its
  // list again.
  materialList_ = nullptr;
  log_.report(library.messages);
  if (library.ok) {
    for (const OBJMaterial* m : library.materials) model_.addMaterial(*m);
    return Outcome::kGoOn;
  }
  if (strict_) return Outcome::kStop;
  log_.clear();
  return Outcome::kGoOn;
}

Outcome ModelBuilder::mtllib(std::string_view name) {
  // Without a name there is no library to read.
  if (name.empty()) return Outcome::kGoOn;
  Library library = readLibrary(name);
  return addLibrary(library);
}

Outcome ModelBuilder::usemtl(std::string_view name) {
  // "usemtl" alone means no material, in both modes.
  material_ = -1;
  materialList_ = nullptr;
  if (name.empty()) return Outcome::kGoOn;
  material_ = materialIndex_.find(model_._materials, name);
  // In lenient mode an unknown name leaves the index negative, and the faces that follow are filed
  // under no material.
  if (material_ >= 0 || !strict_) return Outcome::kGoOn;
  return fail(Diagnostic::kMaterialMissing, name);
}

Outcome ModelBuilder::smoothing(TokenizedLine const& line) {
  if (line.smoothingOff) {
    // Group 0 stands for off and takes no place in the table.
    smoothingGroup_ = 0;
    return Outcome::kGoOn;
  }
  const uint32_t number = line.smoothingNumber;
  if (model_._smoothingGroupCount >= kOBJMaxSmoothingGroups) {
    AppendToLog(line.text, model_._smoothingGroupCount);
    return fail(Diagnostic::kTooManySmoothingGroups, line.text);
  }
  smoothingGroup_ = number;
  // Keeps the table free of duplicates, with the numbers in order of first appearance.
  for (uint32_t i = 0; i < model_._smoothingGroupCount; ++i) {
    if (model_._smoothingGroups[i] == number) return Outcome::kGoOn;
  }
  model_._smoothingGroups[model_._smoothingGroupCount++] = number;
  return Outcome::kGoOn;
}

}  // namespace qobj::obj
