// OBJModel::read: the parallel read where it applies, the line-by-line
// read otherwise; and the old token readers the model still exports.
#include <istream>
#include <new>
#include <string>

#include "obj/OBJDiagnostics_internal.h"
#include "obj/OBJModel.h"
#include "obj/OBJModelBuilder_internal.h"
#include "obj/OBJParallelRead_internal.h"
#include "obj/OBJTokenizer_internal.h"
#include "text/LineReader_internal.h"
#include "text/LineWindow_internal.h"
#include "text/NumberScan_internal.h"

namespace qobj::obj {

// Runs until the input ends, a line stops the read or memory runs out. An outcome of kStop returns
// false with nothing reported here, while a failed allocation is reported with the line being
// applied.
bool ApplyLines(qobj::text::LineReader& in, ModelBuilder& builder, const std::string& path) {
  Tokenizer tokenizer;
  char* line = nullptr;
  size_t length = 0;
  const bool plain = PlainLinesInLineByLineRead();
  try {
    while (in.next(line, length)) {
      Outcome outcome;
      // The order of the tests matters: applyPlain is tried only on a line that ended in a line
      // feed, and a line it declines still goes through the tokenizer, which lower-cases its first
      // word in place.
      if (!(plain && in.endedInLineFeed() && builder.applyPlain(line, length, outcome))) {
        outcome = builder.apply(tokenizer.tokenize(line, length));
      }
      if (outcome == Outcome::kStop) return false;
    }
  } catch (std::bad_alloc const&) {
    // A list or a name that could not grow: the read fails as it does when
    // a block cannot be had.
    builder.log().report(Diagnostic::kOutOfMemory, std::string_view(line, length), path, true);
    return false;
  }
  // The loop also ends when reading fails, so a plain end of input has to be told apart here.
  if (in.failed()) {
    builder.log().report(Diagnostic::kReadFailed, {}, path, true);
    return false;
  }
  return true;
}

}  // namespace qobj::obj

namespace WavefrontOBJ {

bool OBJModel::read(std::string path, bool strict) {
  using qobj::obj::Diagnostic;
  _errorText.clear();
  qobj::obj::ErrorLog log(_errorText);
  try {
    // Only kNotTried goes on to the line-by-line read; kFailed is final and is not retried.
    switch (qobj::obj::ReadInParallel(*this, path, strict, log)) {
      case qobj::obj::ParallelRead::kDone:
        return true;
      case qobj::obj::ParallelRead::kFailed:
        return false;
      case qobj::obj::ParallelRead::kNotTried:
        break;
    }
    qobj::text::LineReader in(qobj::text::kMaxLine);
    if (!in.open(path.c_str())) {
      log.report(Diagnostic::kFileNotFound, {}, path, true);
      return false;
    }
    qobj::obj::ModelBuilder builder(*this, path, strict, log);
    return qobj::obj::ApplyLines(in, builder, path);
  } catch (std::bad_alloc const&) {
    // Before the first line, or as the builder lets go of the read.
    log.report(Diagnostic::kOutOfMemory, {}, path, true);
    return false;
  }
}

// The token must be used up exactly, white space included. With hasTexture alone, "3/4" gives 3
// and 4, but "3/4/5" stops at the second slash and returns false. Numbers the form leaves out keep
// the caller's values.
bool OBJModel::readVertexInfo(std::string token, bool hasTexture, bool hasNormal, int& vertex, int& texture,
                              int& normal) {
  qobj::obj::RawCorner corner{vertex, texture, normal};
  const char* end = token.data() + token.size();
  const bool ok = qobj::obj::ParseCorner(token.data(), end, {hasTexture, hasNormal}, false, corner) == end;
  vertex = corner.v;
  texture = corner.t;
  normal = corner.n;
  return ok;
}

// After the first number that does not scan, the stream is not read again and the remaining
// components become 0, w included: "1 2" gives 1, 2, 0, 0.
void OBJModel::readOBJVector(OBJVector& v, std::istream& in) {
  float* components[4] = {&v.x, &v.y, &v.z, &v.w};
  bool reading = true;
  for (float* c : components) {
    float value = 0.0f;
    if (reading) reading = qobj::text::ScanFloatStream(in, value);
    *c = reading ? value : 0.0f;
  }
}

// Follows the same rule as readOBJVector, for exactly three values.
void OBJModel::readThreeDouble(double* values, std::istream& in) {
  bool reading = true;
  for (int i = 0; i < 3; ++i) {
    double value = 0.0;
    if (reading) reading = qobj::text::ScanDoubleStream(in, value);
    values[i] = reading ? value : 0.0;
  }
}

}  // namespace WavefrontOBJ
