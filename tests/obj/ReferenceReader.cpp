/*
 * Reads an OBJ file and its material libraries into an OBJModel with simple string handling, and
 * compares two models, returning the first difference as text. The reader goes line by line; the
 * current groups, material and smoothing number last until a line replaces them and are applied to
 * each face as it is added. Faces are resolved at once, because indices count from the elements
 * read so far and material names refer to libraries already loaded. Tolerant mode records many bad
 * lines and goes on where strict mode stops, but a bad index ends both. The comparison is exact
 * down to the bytes of floats and the capacity of the face lists.
 */
#include "ReferenceReader.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <vector>

using namespace WavefrontOBJ;

namespace qobj::test {
namespace {

// Closes the stream on every way out of the readers. Null is allowed because fopen's result goes
// straight in; a copy of the object would close the same stream twice.
struct File {
  FILE* f;
  ~File() {
    if (f != nullptr) std::fclose(f);
  }
};

// A signed decimal integer that fits in 32 bits, at p; null when there is none.
const char* Int(const char* p, int& out) {
  // strtoll would skip leading white space, so the first character is checked here. A sign alone
  // passes this test and is caught below, where end has not moved.
  if (!(std::isdigit(static_cast<unsigned char>(*p)) || *p == '+' || *p == '-')) return nullptr;
  // strtoll leaves errno alone on success, so an old ERANGE would look like a new one.
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(p, &end, 10);
  // 99999999999 fits in 64 bits and is refused by the 32-bit bounds; longer numbers are refused
  // through ERANGE.
  if (end == p || errno == ERANGE || v < INT32_MIN || v > INT32_MAX) return nullptr;
  out = int(v);
  return end;
}

// The flags, not the token, say which parts to expect. On failure the outputs may already hold the
// parts read before it.
bool Corner(const std::string& token, bool hasT, bool hasN, int& v, int& t, int& n) {
  const char* p = Int(token.c_str(), v);
  if (p == nullptr) return false;
  if (hasT || hasN) {
    if (*p == '\0') return false;
    // Any one character serves as the separator: with a texture expected, "3-1" gives 3 and 1.
    ++p;
  }
  if (hasT && (p = Int(p, t)) == nullptr) return false;
  if (hasN) {
    // Checked before stepping on, so p does not pass the terminator: for "5/" with only a normal
    // expected, p is already at the end here.
    if (*p == '\0') return false;
    ++p;
    if ((p = Int(p, n)) == nullptr) return false;
  }
  // Text left over makes the corner fail, such as ".5" in "3.5" or the last "/2" of "2/2/2" when
  // only a texture is expected.
  return *p == '\0';
}

// Gives an empty string for blank text, which the callers treat as no name given.
std::string FirstWord(const std::string& text) {
  std::istringstream in(text);
  std::string word;
  in >> word;
  return word;
}

// Appends new records to out and leaves them to the caller to delete. That holds on failure too,
// when out may contain the materials before the bad line.
bool ReadLibrary(OBJModel& m, const std::string& path, std::vector<OBJMaterial*>& out, bool strict) {
  File file{std::fopen(path.c_str(), "r")};
  if (file.f == nullptr) {
    m._errorText += "Materials file missing: " + path;
    return false;
  }
  const std::string folder = m.getPath(path);
  OBJMaterial* current = nullptr;
  for (;;) {
    std::string line;
    int c;
    while ((c = std::getc(file.f)) != EOF && c != '\n') line.push_back(char(c));
    // A last line without a line feed ends in EOF but has text, so it is still handled; only EOF
    // with nothing read finishes.
    if (c == EOF && line.empty()) return true;
    std::istringstream in(line);
    std::string keyword;
    if (!(in >> keyword) || keyword[0] == '#') continue;
    for (char& k : keyword) k = char(std::tolower(static_cast<unsigned char>(k)));
    const std::streamoff at = in.tellg();
    // tellg gives -1 when the keyword ran up to the end of the line. The rest is then empty, and
    // the numbers below stay 0.
    const std::string rest = at < 0 ? std::string() : line.substr(size_t(at));
    std::string word;
    in >> word;
    if (keyword == "newmtl") {
      out.push_back(current = new OBJMaterial());
      current->_name = word;
      continue;
    }
    // A property before the first newmtl has no record to go to, so this fails in both modes.
    if (current == nullptr) {
      m._errorText += " line \"" + line + "\" for newmtl in " + path;
      return false;
    }
    // Starts from zero on each line, and sscanf fills only what it can read: "Kd 1" stores 1, 0,
    // 0.
    double d[3] = {0, 0, 0};
    auto one = [&](double& field) {
      std::sscanf(rest.c_str(), "%lf", &d[0]);
      field = d[0];
    };
    auto three = [&](double* field) {
      std::sscanf(rest.c_str(), "%lf %lf %lf", &d[0], &d[1], &d[2]);
      for (int i = 0; i < 3; ++i) field[i] = d[i];
    };
    // A map line without a name empties the field, so that the bare folder is not stored as a file
    // name.
    auto map = [&](std::string& field) { field = word.empty() ? std::string() : folder + word; };
    if (keyword == "ns") one(current->_shininess);
    else if (keyword == "d") one(current->_dissolve);
    else if (keyword == "illum") one(current->_illumination);
    else if (keyword == "ni") one(current->_opticalDensity);
    else if (keyword == "kd") three(current->_diffuse);
    else if (keyword == "ka") three(current->_ambient);
    else if (keyword == "ks") three(current->_specular);
    else if (keyword == "map_kd") map(current->_diffuseMap);
    else if (keyword == "map_ks") map(current->_specularMap);
    else if (keyword == "map_ka") current->_ambientMap = word;
    else if (keyword == "map_bump") map(current->_bumpMap);
    else if (keyword == "map_d") map(current->_dissolveMap);
    else {
      m._errorText += " line \"" + line + "\" in " + path + " in not valid.\n";
      if (strict) return false;
    }
  }
}

}  // namespace

// Clears the error text but otherwise adds to what m already holds. When it returns false, the
// elements read up to that point stay in the model.
bool ReferenceRead(OBJModel& m, const std::string& path, bool strict) {
  m._errorText.clear();
  File file{std::fopen(path.c_str(), "r")};
  if (file.f == nullptr) {
    m._errorText = "OBJ file not found: " + path;
    return false;
  }
  const std::string folder = m.getPath(path);
  std::vector<std::string> groups{"default"};
  int material = -1;
  unsigned smoothing = 0;
  // Always returns false, so a caller can record the message and leave in one statement, whatever
  // the mode.
  auto fatal = [&](const char* message, const std::string& line) {
    m._errorText += std::string(message) + line + ") in " + path + "\n";
    return false;
  };
  for (;;) {
    std::string line;
    bool lowering = true;
    int c = 0;
    // The size is tested before getc, so at 1024 characters nothing is lost and the rest becomes
    // the next line: 1500 characters give 1024 and 476. If the line feed comes right after the
    // 1024th, it reads as an empty line and is skipped.
    while (line.size() < 1024 && (c = std::getc(file.f)) != EOF && c != '\n') {
      // Lower-casing covers the text before the first space: "G Foo" becomes "g Foo", but with a
      // tab in place of the space the name is lowered too.
      if (c == ' ') lowering = false;
      line.push_back(char(lowering ? std::tolower(c) : c));
    }
    if (c == EOF && line.empty()) return true;
    if (line.empty() || line[0] == '#') continue;
    const char first = line[0];
    if (first == 'v') {
      float xyz[3] = {0, 0, 0};
      OBJVectorArray* target = m._vertices;
      size_t skip = 1;
      // For a bare "v" this index reads the string's terminator, which std::string allows, and the
      // line counts as a position. So does "vp", where sscanf meets the "p" and leaves all three
      // values at 0.
      if (line[1] == 'n') target = m._normals, skip = 2;
      else if (line[1] == 't') target = m._textureCoords, skip = 2;
      std::sscanf(line.c_str() + skip, "%f %f %f", &xyz[0], &xyz[1], &xyz[2]);
      target->push_back(OBJVector{xyz[0], xyz[1], xyz[2], 1.0f});
    } else if (first == 'g') {
      std::istringstream in(line.substr(1));
      std::vector<std::string> names;
      for (std::string w; in >> w;) names.push_back(w);
      groups = names.empty() ? std::vector<std::string>{"default"} : names;
    } else if (first == 'f') {
      std::istringstream in(line.substr(1));
      std::vector<std::string> tokens;
      for (std::string w; in >> w;) tokens.push_back(w);
      if (tokens.empty()) continue;
      // The first corner settles the form for the whole face: "1" has neither part, "1/2" a
      // texture, "1//2" a normal, "1/2/3" both.
      const size_t s1 = tokens[0].find('/');
      bool hasT = false, hasN = false;
      if (s1 != std::string::npos) {
        if (s1 + 1 < tokens[0].size() && tokens[0][s1 + 1] == '/') {
          hasN = true;
        } else {
          hasT = true;
          hasN = tokens[0].find('/', s1 + 1) != std::string::npos;
        }
      }
      OBJFace face;
      // A continue inside the corner loop would only move on to the next corner, so the flag
      // carries the decision to drop the face out of it.
      bool dropped = false;
      for (const std::string& token : tokens) {
        int v = 0, t = 0, n = 0;
        if (!Corner(token, hasT, hasN, v, t, n)) {
          m._errorText += "Error for vertex at (" + line + ")\n";
          if (strict) return false;
          dropped = true;
          break;
        }
        // Gives a zero-based index, -2 for 0 and -1 for out of range. With a count of 4, 4 and -1
        // both give 3, -4 gives 0 and -5 gives -1. Working in long long lets the smallest 32-bit
        // value be negated and keeps negative numbers from turning unsigned.
        auto resolve = [](long long i, unsigned count) -> long long {
          if (i == 0) return -2;
          if ((i < 0 ? -i : i) > count) return -1;
          return i > 0 ? i - 1 : count + i;
        };
        const long long vi = resolve(v, m._vertices->_count);
        if (vi == -2) return fatal("Vertex 0 invalid at (", line);
        if (vi < 0) return fatal("Vertex not found at (", line);
        long long ti = 0, ni = 0;
        if (hasT) {
          ti = resolve(t, m._textureCoords->_count);
          if (ti == -2) return fatal("Coordinate of texture 0 invalid at (", line);
          if (ti < 0) return fatal("Coordinate of texture invalid at (", line);
        }
        if (hasN) {
          ni = resolve(n, m._normals->_count);
          if (ni == -2) return fatal("Normal of vertex 0 invalid at ", line);
          if (ni < 0) return fatal("Usage of non valid normal for vertex at (", line);
        }
        // A refused corner ends the read in tolerant mode too.
        if (!face.addVertex(unsigned(vi), unsigned(ti), unsigned(ni), hasT, hasN)) {
          m._errorText += "ERROR: Max face vertex count of 8 exceeded.\n";
          return false;
        }
      }
      if (dropped) continue;
      face._smoothingGroup = smoothing;
      face._materialIndex = material;
      m.addFace(face);
      // Runs after addFace, because only then is _count - 1 the number of the new face.
      for (const std::string& g : groups) m.addFaceToGroup(g, m._faces->_count - 1);
    } else if (line.compare(0, 6, "mtllib") == 0) {
      const std::string name = FirstWord(line.substr(6));
      if (name.empty()) continue;
      // The records are collected apart from the model, so a library that fails adds none of its
      // materials. They are deleted here in both cases.
      std::vector<OBJMaterial*> records;
      const bool ok = ReadLibrary(m, folder + name, records, strict);
      if (ok) {
        for (OBJMaterial* r : records) m.addMaterial(*r);
      }
      for (OBJMaterial* r : records) delete r;
      if (!ok) {
        if (strict) return false;
        // Drops every message so far, those of earlier lines included, and not just the library's.
        m._errorText.clear();
      }
    } else if (line.compare(0, 6, "usemtl") == 0) {
      const std::string name = FirstWord(line.substr(6));
      // A name that no library above this line has supplied gives -1, and the following faces go
      // without a material. Only strict mode reports it.
      material = name.empty() ? -1 : m.getMaterialIndex(name);
      if (material == -1 && strict && !name.empty()) {
        m._errorText += "Material " + name + " in " + path + " not found.";
        return false;
      }
    } else if (first == 's') {
      std::string word = FirstWord(line.substr(1));
      // Needed although the line was lowered before, because that stopped at the first space and
      // "s OFF" still has its capitals.
      for (char& k : word) k = char(std::tolower(static_cast<unsigned char>(k)));
      // Only digits count, so "-1" and "12x" are no numbers and reset the smoothing to 0 just as
      // "off" does.
      bool number = !word.empty();
      for (char k : word) number = number && std::isdigit(static_cast<unsigned char>(k));
      errno = 0;
      const unsigned long long value = number ? std::strtoull(word.c_str(), nullptr, 10) : 0;
      if (word == "off" || !number || errno == ERANGE || value > UINT32_MAX) {
        smoothing = 0;
        continue;
      }
      // Comes before the search for a known number, so with a full table any number ends the read,
      // even one already listed. "off" has left the branch above.
      if (m._smoothingGroupCount >= 256) {
        m._errorText += "More than 256 smoothing groups at (" + line + ") in " + path + "\n";
        return false;
      }
      smoothing = unsigned(value);
      bool known = false;
      for (unsigned i = 0; i < m._smoothingGroupCount; ++i) known = known || m._smoothingGroups[i] == value;
      // Appending only new numbers keeps the table in order of first use.
      if (!known) m._smoothingGroups[m._smoothingGroupCount++] = unsigned(value);
    } else if (first == 'o' || first == ' ') {
    } else {
      // Reached by lines such as "l 1 2", one that starts with a tab, or a lone carriage return.
      // Lines that start with "o" or a space end in the empty branch above without a message.
      m._errorText += "Line \"" + line + "\" in " + path + " has error.";
      if (strict) return false;
    }
  }
}

namespace {

template <class T>
bool SameBytes(const T& a, const T& b) {
  // Stricter than == for floats: 0.0 and -0.0 differ, while two NaNs with the same bits are equal.
  // T should have no padding, whose bytes need not match.
  return std::memcmp(&a, &b, sizeof(T)) == 0;
}

// An empty result means equal. The counts are compared first because the loop uses the count of a
// to index b as well.
std::string CompareVectors(const char* what, const OBJVectorArray& a, const OBJVectorArray& b) {
  if (a._count != b._count) return std::string(what) + " count " + std::to_string(a._count) + " vs " + std::to_string(b._count);
  for (uint32_t i = 0; i < a._count; ++i) {
    if (!SameBytes(a[i], b[i])) return std::string(what) + " " + std::to_string(i) + " differs";
  }
  return {};
}

}  // namespace

// Takes the expected model first and returns an empty string when nothing differs. Each count is
// checked before its loop, since the loops index both models by the expected count.
std::string CompareModels(const OBJModel& e, const OBJModel& a) {
  if (e._errorText != a._errorText) return "error text:\n  expected: " + e._errorText + "\n  actual:   " + a._errorText;
  for (const std::string& d : {CompareVectors("vertex", *e._vertices, *a._vertices),
                               CompareVectors("normal", *e._normals, *a._normals),
                               CompareVectors("texture", *e._textureCoords, *a._textureCoords)}) {
    if (!d.empty()) return d;
  }
  if (e._faces->_count != a._faces->_count) {
    return "face count " + std::to_string(e._faces->_count) + " vs " + std::to_string(a._faces->_count);
  }
  for (uint32_t i = 0; i < e._faces->_count; ++i) {
    const OBJFace& x = (*e._faces)[i];
    const OBJFace& y = (*a._faces)[i];
    bool same = x._vertexCount == y._vertexCount && x._hasTexture == y._hasTexture && x._hasNormal == y._hasNormal &&
                x._smoothingGroup == y._smoothingGroup && x._materialIndex == y._materialIndex &&
                SameBytes(x._normal, y._normal) && SameBytes(x._center, y._center);
    // Texture and normal indices are compared even for faces that have none, so both models must
    // hold the same values there.
    for (uint32_t c = 0; same && c < x._vertexCount; ++c) {
      same = x._vertexIndices[c] == y._vertexIndices[c] && x._textureIndices[c] == y._textureIndices[c] &&
             x._normalIndices[c] == y._normalIndices[c];
    }
    if (!same) return "face " + std::to_string(i) + " differs";
  }
  if (e._groupNames != a._groupNames) return "group names differ";
  if (e._groups.size() != a._groups.size()) return "group map size differs";
  // With equal sizes, finding each expected name in the other map is enough; no loop the other way
  // is needed.
  for (const auto& [name, list] : e._groups) {
    const auto it = a._groups.find(name);
    if (it == a._groups.end() || it->second._elements != list._elements) return "group " + name + " differs";
    // The lists must also have grown alike: the same elements in a vector that reserved more room
    // count as a difference.
    if (it->second._elements.capacity() != list._elements.capacity()) return "group " + name + " capacity differs";
  }
  if (e._smoothingGroupCount != a._smoothingGroupCount) return "smoothing group count differs";
  for (uint32_t i = 0; i < e._smoothingGroupCount; ++i) {
    if (e._smoothingGroups[i] != a._smoothingGroups[i]) return "smoothing group " + std::to_string(i) + " differs";
  }
  if (e._materials.size() != a._materials.size()) return "material count differs";
  for (size_t i = 0; i < e._materials.size(); ++i) {
    const OBJMaterial& x = e._materials[i];
    const OBJMaterial& y = a._materials[i];
    const bool same = x._name == y._name && SameBytes(x._diffuse, y._diffuse) && SameBytes(x._ambient, y._ambient) &&
                      SameBytes(x._specular, y._specular) && SameBytes(x._shininess, y._shininess) &&
                      SameBytes(x._dissolve, y._dissolve) && SameBytes(x._opticalDensity, y._opticalDensity) &&
                      SameBytes(x._illumination, y._illumination) && x._diffuseMap == y._diffuseMap &&
                      x._specularMap == y._specularMap && x._ambientMap == y._ambientMap && x._bumpMap == y._bumpMap &&
                      x._dissolveMap == y._dissolveMap;
    if (!same) return "material " + std::to_string(i) + " differs";
    // The face lists are indexed in step with the materials, so each material needs its own entry
    // in _materialFaces.
    if (e._materialFaces[i]._elements != a._materialFaces[i]._elements) return "material faces differ";
    if (e._materialFaces[i]._elements.capacity() != a._materialFaces[i]._elements.capacity()) {
      return "material faces capacity differs";
    }
  }
  return {};
}

}  // namespace qobj::test
