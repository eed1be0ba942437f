// The material library reader: the newmtl records of an .mtl file and
// their colour, shininess and texture lines.
#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "obj/OBJModel.h"
#include "obj/OBJModelBuilder_internal.h"
#include "obj/OBJTokenizer_internal.h"
#include "text/LineReader_internal.h"
#include "text/NumberScan_internal.h"

namespace qobj::obj {

using WavefrontOBJ::OBJMaterial;
using WavefrontOBJ::OBJModel;

namespace {

// Numbers that the line does not give are 0, never a value of an earlier line.
void ReadNumbers(const char* p, const char* end, double* out, int count) {
  for (int i = 0; i < count; ++i) out[i] = 0.0;
  qobj::text::ScanNumbers<qobj::text::Syntax::kScanf>(p, end, out, count);
}

// Names what a keyword sets, so that the switch in ReadMaterialLibrary can choose both the member
// and how the rest of the line is read. kNone means that the keyword is not in the table.
enum class Field { kNone, kShininess, kDissolve, kIllumination, kOpticalDensity, kDiffuse, kAmbient,
                   kSpecular, kDiffuseMap, kSpecularMap, kAmbientMap, kBumpMap, kDissolveMap };

struct Keyword {
  std::string_view word;
  Field field;
};
// The words are in lower case because the reader lowers each keyword before comparing. A new entry
// also needs a case in the switch, or its lines are silently ignored.
constexpr Keyword kKeywords[] = {
    {"ns", Field::kShininess},       {"d", Field::kDissolve},        {"illum", Field::kIllumination},
    {"ni", Field::kOpticalDensity},  {"kd", Field::kDiffuse},        {"ka", Field::kAmbient},
    {"ks", Field::kSpecular},        {"map_kd", Field::kDiffuseMap}, {"map_ks", Field::kSpecularMap},
    {"map_ka", Field::kAmbientMap},  {"map_bump", Field::kBumpMap},  {"map_d", Field::kDissolveMap},
};

}  // namespace

// Each newmtl line starts a record and the lines after it fill that record. Records are appended
// to materials as raw pointers and stay there when the read fails, so the caller has to free them
// after false as well.
bool ReadMaterialLibrary(OBJModel& model, const std::string& path, std::vector<OBJMaterial*>& materials, bool strict,
                         ErrorLog& log) {
  qobj::text::LineReader in(0, size_t(64) << 10);
  if (!in.open(path.c_str())) {
    log.report(Diagnostic::kMaterialFileMissing, {}, path, true);
    return false;
  }
  // getPath keeps the trailing slash, so a file name can be appended directly: "models/car.mtl"
  // gives "models/", and a bare "car.mtl" gives an empty folder.
  const std::string folder = model.getPath(path);
  OBJMaterial* current = nullptr;
  std::string keyword;
  char* s = nullptr;
  size_t length = 0;
  while (in.next(s, length)) {
    const std::string_view line(s, length);
    const char* end = s + length;
    const char* p = SkipCSpace(s, end);
    const char* keywordEnd = SkipToCSpace(p, end);
    // The blank-line test comes first, since p may equal end there and must not be read.
    if (p == keywordEnd || *p == '#') continue;
    keyword.assign(p, size_t(keywordEnd - p));
    // Only the keyword is lowered; material and file names keep their case.
    for (char& c : keyword) c = AsciiLower(c);
    const char* rest = keywordEnd;
    const char* wordStart = SkipCSpace(rest, end);
    // Names end at the first white space, so "newmtl dark red" makes a material called "dark".
    const std::string_view word(wordStart, size_t(SkipToCSpace(wordStart, end) - wordStart));

    if (keyword == "newmtl") {
      // Room first, so that the record is never left unowned; by doubling,
      // as one more each time copied the array for every material.
      if (materials.size() == materials.capacity()) materials.reserve(std::max<size_t>(16, 2 * materials.size()));
      // A repeated name is not looked for: it makes a second record, and the lines that follow
      // fill that one.
      current = new OBJMaterial();
      materials.push_back(current);
      current->_name.assign(word.data(), word.size());
      continue;
    }
    // Blank and comment lines were passed over above, so they may precede the first newmtl; any
    // other keyword there ends the read, strict or not.
    if (current == nullptr) {
      log.report(Diagnostic::kMaterialBeforeNewmtl, line, path, true);
      return false;
    }
    Field field = Field::kNone;
    for (const Keyword& k : kKeywords) {
      if (k.word == keyword) field = k.field;
    }
    // A map keyword without a file name clears the map.
    auto inFolder = [&](std::string& map) {
      if (word.empty()) {
        map.clear();
      } else {
        map = folder;
        map.append(word.data(), word.size());
      }
    };
    switch (field) {
      case Field::kShininess: ReadNumbers(rest, end, &current->_shininess, 1); break;
      // A keyword without a number overwrites the constructor's default: a bare "d" sets opacity
      // 0, not 1.
      case Field::kDissolve: ReadNumbers(rest, end, &current->_dissolve, 1); break;
      case Field::kIllumination: ReadNumbers(rest, end, &current->_illumination, 1); break;
      case Field::kOpticalDensity: ReadNumbers(rest, end, &current->_opticalDensity, 1); break;
      // A short colour line is filled up with zeros: "Kd 0.5" gives 0.5, 0, 0.
      case Field::kDiffuse: ReadNumbers(rest, end, current->_diffuse, 3); break;
      case Field::kAmbient: ReadNumbers(rest, end, current->_ambient, 3); break;
      case Field::kSpecular: ReadNumbers(rest, end, current->_specular, 3); break;
      case Field::kDiffuseMap: inFolder(current->_diffuseMap); break;
      case Field::kSpecularMap: inFolder(current->_specularMap); break;
      case Field::kAmbientMap: current->_ambientMap.assign(word.data(), word.size()); break;
      case Field::kBumpMap: inFolder(current->_bumpMap); break;
      case Field::kDissolveMap: inFolder(current->_dissolveMap); break;
      case Field::kNone:
        log.report(Diagnostic::kMaterialKeywordInvalid, line, path, strict);
        // An unknown keyword is reported either way; unless strict is set, the line is then
        // skipped and reading goes on.
        if (strict) return false;
        break;
    }
  }
  // The loop ends in the same way at the end of the file and on a read error, so the two are told
  // apart here.
  if (in.failed()) {
    log.report(Diagnostic::kMaterialReadFailed, {}, path, true);
    return false;
  }
  return true;
}

}  // namespace qobj::obj

namespace WavefrontOBJ {

// Nothing is added to the model's own _materials: the reader uses the model only for getPath, and
// the records go to the caller's vector.
bool OBJModel::readMaterialFile(std::string path, std::vector<OBJMaterial*>& materials, bool strict) {
  qobj::obj::ErrorLog log(_errorText);
  return qobj::obj::ReadMaterialLibrary(*this, path, materials, strict, log);
}

}  // namespace WavefrontOBJ
