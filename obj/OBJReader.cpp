#include <algorithm>
#include <cstdio>
#include <cstring>
#include <istream>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "obj/OBJModel.h"
#include "text/LineReader_internal.h"
#include "text/NumberScan_internal.h"

namespace WavefrontOBJ {

namespace {

using qobj::text::AsciiLower;
using qobj::text::IsCSpace;
using qobj::text::SkipCSpace;
using qobj::text::SkipToCSpace;

constexpr size_t kMaxLine = 1024;
constexpr const char kSmoothingLog[] = "error_objmodel_read.txt";

// The first white-space separated word of [p, end), empty when there is none.
std::string_view FirstWord(const char* p, const char* end) {
  p = SkipCSpace(p, end);
  return std::string_view(p, size_t(SkipToCSpace(p, end) - p));
}

// A face corner: v, then for the forms with more indices a separator (any
// single character), t and/or another separator and n; the token must be
// used up. The form comes from the first corner of the line.
bool ParseCorner(const char* p, const char* end, bool hasTexture, bool hasNormal, int32_t& v, int32_t& t,
                 int32_t& n) {
  p = qobj::text::ParseInt32(p, end, v);
  if (p == nullptr) return false;
  if (hasTexture || hasNormal) {
    if (p == end) return false;
    ++p;
  }
  if (hasTexture) {
    p = qobj::text::ParseInt32(p, end, t);
    if (p == nullptr) return false;
  }
  if (hasNormal) {
    if (p == end) return false;
    ++p;
    p = qobj::text::ParseInt32(p, end, n);
    if (p == nullptr) return false;
  }
  return p == end;
}

bool AtTokenEnd(const char* p, const char* end) { return p == end || IsCSpace(static_cast<unsigned char>(*p)); }

// ParseCorner on the token at p, which ends at the next white space or at
// the end of the line, in one pass. Returns the end of the token, null
// where ParseCorner would fail.
const char* ParseCornerAt(const char* p, const char* end, bool hasTexture, bool hasNormal, int32_t& v, int32_t& t,
                          int32_t& n) {
  p = qobj::text::ParseInt32(p, end, v);
  if (p == nullptr) return nullptr;
  if (hasTexture || hasNormal) {
    if (AtTokenEnd(p, end)) return nullptr;
    ++p;
  }
  if (hasTexture) {
    p = qobj::text::ParseInt32(p, end, t);
    if (p == nullptr) return nullptr;
  }
  if (hasNormal) {
    if (AtTokenEnd(p, end)) return nullptr;
    ++p;
    p = qobj::text::ParseInt32(p, end, n);
    if (p == nullptr) return nullptr;
  }
  return AtTokenEnd(p, end) ? p : nullptr;
}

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
  void track(OBJElementList& list) { startCapacity_.try_emplace(&list, list._elements.capacity()); }

  static void append(OBJElementList& list, uint32_t faceIndex) {
    std::vector<uint32_t>& e = list._elements;
    if (e.size() == e.capacity()) e.reserve(std::max(2 * e.capacity(), e.capacity() + OBJElementList::kGrowth));
    e.push_back(faceIndex);
  }

  // Gives every tracked list its stepped capacity and forgets them all.
  void settle() noexcept {
    for (auto& [list, start] : startCapacity_) {
      std::vector<uint32_t>& e = list->_elements;
      const size_t step = OBJElementList::kGrowth;
      const size_t target = e.size() <= start ? start : start + (e.size() - start + step - 1) / step * step;
      if (e.capacity() == target) continue;
      try {
        std::vector<uint32_t> exact;
        exact.reserve(target);
        exact.assign(e.begin(), e.end());
        e.swap(exact);
      } catch (std::bad_alloc const&) {
        // The list keeps its larger capacity; nothing is lost.
      }
    }
    startCapacity_.clear();
  }

 private:
  std::unordered_map<OBJElementList*, size_t> startCapacity_;
};

// Appends to a vector array in place while the block of the next element is
// already there, as push_back would; the first time and at a block's end
// push_back itself is called. Only the read adds to the array meanwhile.
class VectorAppender {
 public:
  explicit VectorAppender(OBJVectorArray& array) : array_(array) {}

  bool push(OBJVector const& v) {
    if (next_ != blockEnd_ && array_._count != UINT32_MAX) [[likely]] {
      new (next_++) OBJVector(v);
      ++array_._count;
      return true;
    }
    if (!array_.push_back(v)) return false;
    const uint32_t count = array_._count, blockSize = array_._blockSize;
    if (count % blockSize != 0) {
      OBJVector* block = array_._blocks[count / blockSize];
      next_ = block + count % blockSize;
      blockEnd_ = block + blockSize;
    } else {
      next_ = blockEnd_ = nullptr;
    }
    return true;
  }

 private:
  OBJVectorArray& array_;
  OBJVector* next_ = nullptr;
  OBJVector* blockEnd_ = nullptr;
};

enum class Outcome { kGoOn, kStop };

// The state of one read.
class Reader {
 public:
  Reader(OBJModel& model, const std::string& path, bool strict)
      : model_(model),
        path_(path),
        strict_(strict),
        folder_(model.getPath(path)),
        vertices_(*model._vertices),
        normals_(*model._normals),
        textureCoords_(*model._textureCoords) {
    setGroups({});
  }

  Outcome line(char* s, size_t length);

 private:
  struct CurrentGroup {
    std::string name;
    OBJElementList* list = nullptr;  // found on the group's first face
  };

  void setGroups(std::vector<std::string_view> const& names);
  Outcome vectorLine(std::string_view line);
  Outcome groupLine(std::string_view line);
  Outcome faceLine(std::string_view line);
  Outcome mtllibLine(std::string_view line);
  Outcome usemtlLine(std::string_view line);
  Outcome smoothingLine(std::string_view line);
  Outcome fatal(const char* message, std::string_view line);
  Outcome outOfMemory(std::string_view line);
  void appendLine(std::string_view line) { model_._errorText.append(line.data(), line.size()); }

  OBJModel& model_;
  const std::string& path_;
  const bool strict_;
  const std::string folder_;
  std::vector<CurrentGroup> groups_;
  size_t groupCount_ = 0;
  int32_t material_ = -1;
  uint32_t smoothingGroup_ = 0;
  OBJElementList* materialList_ = nullptr;  // of material_, found on its first face
  std::vector<std::string_view> words_;
  ListGrowth growth_;
  VectorAppender vertices_, normals_, textureCoords_;
};

void Reader::setGroups(std::vector<std::string_view> const& names) {
  static constexpr std::string_view kDefault = "default";
  const size_t count = names.empty() ? 1 : names.size();
  if (groups_.size() < count) groups_.resize(count);
  for (size_t i = 0; i < count; ++i) {
    const std::string_view name = names.empty() ? kDefault : names[i];
    if (groups_[i].name != name || groups_[i].list == nullptr) {
      groups_[i].name.assign(name.data(), name.size());
      groups_[i].list = nullptr;
    }
  }
  groupCount_ = count;
}

Outcome Reader::line(char* s, size_t length) {
  // The first word is lower-cased up to the first space; a tab does not end it.
  for (size_t i = 0; i < length && s[i] != ' '; ++i) s[i] = AsciiLower(s[i]);
  const std::string_view text(s, length);
  if (length == 0 || s[0] == '#') return Outcome::kGoOn;
  switch (s[0]) {
    case 'v':
      return vectorLine(text);
    case 'g':
      return groupLine(text);
    case 'f':
      return faceLine(text);
    default:
      break;
  }
  if (text.substr(0, 6) == "mtllib") return mtllibLine(text);
  if (text.substr(0, 6) == "usemtl") return usemtlLine(text);
  if (s[0] == 's') return smoothingLine(text);
  if (s[0] == 'o' || s[0] == ' ') return Outcome::kGoOn;
  model_._errorText += "Line \"";
  appendLine(text);
  model_._errorText += "\" in ";
  model_._errorText += path_;
  model_._errorText += " has error.";
  return strict_ ? Outcome::kStop : Outcome::kGoOn;
}

Outcome Reader::vectorLine(std::string_view line) {
  const char* end = line.data() + line.size();
  VectorAppender* target = &vertices_;
  const char* numbers = line.data() + 1;
  if (line.size() >= 2 && line[1] == 'n') {
    target = &normals_;
    numbers = line.data() + 2;
  } else if (line.size() >= 2 && line[1] == 't') {
    target = &textureCoords_;
    numbers = line.data() + 2;
  }
  // Components that the line does not give are 0 (a texture line with two
  // numbers has w = 0 as its third), w is 1.
  float xyz[3] = {0.0f, 0.0f, 0.0f};
  qobj::text::ScanNumbers<qobj::text::Syntax::kScanf>(numbers, end, xyz, 3);
  if (!target->push(OBJVector{xyz[0], xyz[1], xyz[2], 1.0f})) return outOfMemory(line);
  return Outcome::kGoOn;
}

Outcome Reader::groupLine(std::string_view line) {
  words_.clear();
  const char* p = line.data() + 1;
  const char* end = line.data() + line.size();
  for (;;) {
    p = SkipCSpace(p, end);
    if (p == end) break;
    const char* wordEnd = SkipToCSpace(p, end);
    words_.emplace_back(p, size_t(wordEnd - p));
    p = wordEnd;
  }
  setGroups(words_);
  return Outcome::kGoOn;
}

Outcome Reader::fatal(const char* message, std::string_view line) {
  model_._errorText += message;
  appendLine(line);
  model_._errorText += ") in ";
  model_._errorText += path_;
  model_._errorText += '\n';
  return Outcome::kStop;
}

Outcome Reader::outOfMemory(std::string_view line) { return fatal("Out of memory at (", line); }

// A 1-based index (negative: counted back from the last element read) made
// 0-based; 0 when it is 0, -1 when it is beyond the elements read.
int64_t Resolve(int32_t index, uint32_t count) {
  if (index == 0) return -2;
  const int64_t i = index;
  if ((i < 0 ? -i : i) > int64_t(count)) return -1;
  return i > 0 ? i - 1 : int64_t(count) + i;
}

Outcome Reader::faceLine(std::string_view line) {
  const char* p = line.data() + 1;
  const char* end = line.data() + line.size();
  p = SkipCSpace(p, end);
  // A face line without corners adds nothing.
  if (p == end) return Outcome::kGoOn;

  const char* firstEnd = SkipToCSpace(p, end);
  bool hasTexture = false, hasNormal = false;
  if (const void* slash1 = std::memchr(p, '/', size_t(firstEnd - p))) {
    const char* afterSlash = static_cast<const char*>(slash1) + 1;
    if (afterSlash < firstEnd && *afterSlash == '/') {
      hasNormal = true;
    } else {
      hasTexture = true;
      hasNormal = std::memchr(afterSlash, '/', size_t(firstEnd - afterSlash)) != nullptr;
    }
  }

  OBJFaceArray& faces = *model_._faces;
  OBJFace* face = faces.beginPush();
  if (face == nullptr) return outOfMemory(line);
  const OBJVectorArray& vertices = *model_._vertices;
  const uint32_t vertexCount = vertices._count;
  const uint32_t textureCount = model_._textureCoords->_count;
  const uint32_t normalCount = model_._normals->_count;
  const OBJVector* points[kOBJMaxFaceVertices];
  uint32_t corners = 0;
  while (p < end) {
    int32_t v = 0, t = 0, n = 0;
    const char* tokenEnd = ParseCornerAt(p, end, hasTexture, hasNormal, v, t, n);
    if (tokenEnd == nullptr) {
      model_._errorText += "Error for vertex at (";
      appendLine(line);
      model_._errorText += ")\n";
      return strict_ ? Outcome::kStop : Outcome::kGoOn;
    }
    const int64_t vi = Resolve(v, vertexCount);
    if (vi == -2) return fatal("Vertex 0 invalid at (", line);
    if (vi < 0) return fatal("Vertex not found at (", line);
    int64_t ti = 0, ni = 0;
    if (hasTexture) {
      ti = Resolve(t, textureCount);
      if (ti == -2) return fatal("Coordinate of texture 0 invalid at (", line);
      if (ti < 0) return fatal("Coordinate of texture invalid at (", line);
    }
    if (hasNormal) {
      ni = Resolve(n, normalCount);
      if (ni == -2) return fatal("Normal of vertex 0 invalid at ", line);
      if (ni < 0) return fatal("Usage of non valid normal for vertex at (", line);
    }
    // What OBJFace::addVertex does: a repeated vertex is dropped, an 89th
    // corner refused.
    const uint32_t vertex = uint32_t(vi);
    bool repeated = false;
    for (uint32_t i = 0; i < corners && !repeated; ++i) repeated = face->_vertexIndices[i] == vertex;
    if (!repeated) {
      if (corners >= kOBJMaxFaceVertices) {
        model_._errorText += "ERROR: Max face vertex count of 8 exceeded.\n";
        return Outcome::kStop;
      }
      face->_vertexIndices[corners] = vertex;
      face->_textureIndices[corners] = uint32_t(ti);
      face->_normalIndices[corners] = uint32_t(ni);
      points[corners] = vertices._blocks[vertex / vertices._blockSize] + vertex % vertices._blockSize;
      ++corners;
    }
    p = SkipCSpace(tokenEnd, end);
  }
  // At least the first corner is in.
  face->_vertexCount = corners;
  face->_hasTexture = hasTexture;
  face->_hasNormal = hasNormal;
  face->_smoothingGroup = smoothingGroup_;
  face->_materialIndex = material_;

  // ComputeNormalAndCenter, from the corners' vertices found above.
  if (corners >= 3) {
    const OBJVector& p0 = *points[0];
    const OBJVector& p1 = *points[1];
    const OBJVector& p2 = *points[2];
    const OBJVector a{p1.x - p0.x, p1.y - p0.y, p1.z - p0.z, 1.0f};
    const OBJVector b{p2.x - p0.x, p2.y - p0.y, p2.z - p0.z, 1.0f};
    face->_normal = a.cross(b).normalizeTo1();
  } else {
    face->_normal = OBJVector{};
  }
  float sx = 0.0f, sy = 0.0f, sz = 0.0f;
  for (uint32_t i = 0; i < corners; ++i) {
    sx += points[i]->x;
    sy += points[i]->y;
    sz += points[i]->z;
  }
  const float count = float(corners);
  face->_center = OBJVector{sx / count, sy / count, sz / count, 1.0f};

  faces.commitPush();
  const uint32_t index = faces._count - 1;
  if (material_ >= 0 && size_t(material_) < model_._materialFaces.size()) {
    if (materialList_ == nullptr) {
      materialList_ = &model_._materialFaces[size_t(material_)];
      growth_.track(*materialList_);
    }
    ListGrowth::append(*materialList_, index);
  }
  for (size_t g = 0; g < groupCount_; ++g) {
    CurrentGroup& group = groups_[g];
    if (group.list == nullptr) {
      model_.addFaceToGroup(group.name, index);
      group.list = &model_._groups.find(group.name)->second;
      growth_.track(*group.list);
    } else {
      ListGrowth::append(*group.list, index);
    }
  }
  return Outcome::kGoOn;
}

Outcome Reader::mtllibLine(std::string_view line) {
  const std::string_view name = FirstWord(line.data() + 6, line.data() + line.size());
  // Without a name there is no library to read.
  if (name.empty()) return Outcome::kGoOn;
  // Adding materials may move the material lists: settle what is tracked
  // and find the lists again on the next face.
  growth_.settle();
  materialList_ = nullptr;
  for (CurrentGroup& group : groups_) group.list = nullptr;
  std::vector<OBJMaterial*> materials;
  std::string libraryPath = folder_;
  libraryPath.append(name.data(), name.size());
  bool ok = false;
  try {
    ok = model_.readMaterialFile(libraryPath, materials, strict_);
    if (ok) {
      for (OBJMaterial* m : materials) model_.addMaterial(*m);
    }
  } catch (...) {
    for (OBJMaterial* m : materials) delete m;
    throw;
  }
  for (OBJMaterial* m : materials) delete m;
  if (ok) return Outcome::kGoOn;
  if (strict_) return Outcome::kStop;
  model_._errorText.clear();
  return Outcome::kGoOn;
}

Outcome Reader::usemtlLine(std::string_view line) {
  const std::string_view name = FirstWord(line.data() + 6, line.data() + line.size());
  // "usemtl" alone means no material, in both modes.
  material_ = -1;
  materialList_ = nullptr;
  if (name.empty()) return Outcome::kGoOn;
  for (size_t i = 0; i < model_._materials.size(); ++i) {
    if (model_._materials[i]._name == name) {
      material_ = int32_t(i);
      return Outcome::kGoOn;
    }
  }
  if (!strict_) return Outcome::kGoOn;
  model_._errorText += "Material ";
  model_._errorText.append(name.data(), name.size());
  model_._errorText += " in ";
  model_._errorText += path_;
  model_._errorText += " not found.";
  return Outcome::kStop;
}

void AppendToLog(std::string_view line, uint32_t count) {
  FILE* log = std::fopen(kSmoothingLog, "a");
  if (log == nullptr) return;
  char digits[16];
  const auto r = std::to_chars(digits, digits + sizeof digits, count);
  std::fputs("ERROR: _smoothingGroupCount = ", log);
  std::fwrite(digits, 1, size_t(r.ptr - digits), log);
  std::fputs("\nline = ", log);
  std::fwrite(line.data(), 1, line.size(), log);
  std::fputs("\n", log);
  std::fclose(log);
}

Outcome Reader::smoothingLine(std::string_view line) {
  const std::string_view word = FirstWord(line.data() + 1, line.data() + line.size());
  char lowered[4] = {};
  bool off = word.size() == 3;
  for (size_t i = 0; off && i < 3; ++i) lowered[i] = AsciiLower(word[i]);
  if (off && std::memcmp(lowered, "off", 3) == 0) {
    smoothingGroup_ = 0;
    return Outcome::kGoOn;
  }
  // Only a plain unsigned decimal number that fits in 32 bits names a
  // group; anything else (or nothing) reads as "off".
  uint32_t number = 0;
  const auto r = std::from_chars(word.data(), word.data() + word.size(), number);
  if (word.empty() || r.ec != std::errc() || r.ptr != word.data() + word.size()) {
    smoothingGroup_ = 0;
    return Outcome::kGoOn;
  }
  if (model_._smoothingGroupCount >= kOBJMaxSmoothingGroups) {
    AppendToLog(line, model_._smoothingGroupCount);
    model_._errorText += "More than 256 smoothing groups at (";
    appendLine(line);
    model_._errorText += ") in ";
    model_._errorText += path_;
    model_._errorText += '\n';
    return Outcome::kStop;
  }
  smoothingGroup_ = number;
  for (uint32_t i = 0; i < model_._smoothingGroupCount; ++i) {
    if (model_._smoothingGroups[i] == number) return Outcome::kGoOn;
  }
  model_._smoothingGroups[model_._smoothingGroupCount++] = number;
  return Outcome::kGoOn;
}

}  // namespace

bool OBJModel::read(std::string path, bool strict) {
  _errorText.clear();
  qobj::text::LineReader in(kMaxLine);
  if (!in.open(path)) {
    _errorText = "OBJ file not found: " + path;
    return false;
  }
  Reader reader(*this, path, strict);
  char* line = nullptr;
  size_t length = 0;
  while (in.next(line, length)) {
    if (reader.line(line, length) == Outcome::kStop) return false;
  }
  if (in.failed()) {
    _errorText += "Error reading OBJ file " + path + "\n";
    return false;
  }
  return true;
}

bool OBJModel::readVertexInfo(std::string token, bool hasTexture, bool hasNormal, int& vertex, int& texture,
                              int& normal) {
  int32_t v = vertex, t = texture, n = normal;
  const bool ok = ParseCorner(token.data(), token.data() + token.size(), hasTexture, hasNormal, v, t, n);
  vertex = v;
  texture = t;
  normal = n;
  return ok;
}

void OBJModel::readOBJVector(OBJVector& v, std::istream& in) {
  float* components[4] = {&v.x, &v.y, &v.z, &v.w};
  bool reading = true;
  for (float* c : components) {
    float value = 0.0f;
    if (reading) reading = qobj::text::ScanFloatStream(in, value);
    *c = reading ? value : 0.0f;
  }
}

void OBJModel::readThreeDouble(double* values, std::istream& in) {
  bool reading = true;
  for (int i = 0; i < 3; ++i) {
    double value = 0.0;
    if (reading) reading = qobj::text::ScanDoubleStream(in, value);
    values[i] = reading ? value : 0.0;
  }
}

}  // namespace WavefrontOBJ
