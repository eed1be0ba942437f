// The text of each reader message, and the capped error log they go to.
#include "obj/OBJDiagnostics_internal.h"

#include <charconv>

namespace qobj::obj {
namespace {

// A message is head, subject, tail, then the path when it names one, then
// end. The subject is the line or name quoted; some messages quote none.
struct Form {
  std::string_view head;
  std::string_view tail;
  bool path;
  std::string_view end;
  // Defaults to true so that only the rows that quote nothing have to spell it out.
  bool subject = true;
};

// The views in the returned Form point at string literals, so they stay valid after the call.
Form FormOf(Diagnostic d) {
  switch (d) {
    case Diagnostic::kFileNotFound: return {"OBJ file not found: ", "", true, "", false};
    case Diagnostic::kReadFailed: return {"Error reading OBJ file ", "", true, "\n", false};
    case Diagnostic::kUnknownLine: return {"Line \"", "\" in ", true, " has error."};
    case Diagnostic::kCornerSyntax: return {"Error for vertex at (", ")\n", false, ""};
    case Diagnostic::kVertexZero: return {"Vertex 0 invalid at (", ") in ", true, "\n"};
    case Diagnostic::kVertexMissing: return {"Vertex not found at (", ") in ", true, "\n"};
    case Diagnostic::kTextureZero: return {"Coordinate of texture 0 invalid at (", ") in ", true, "\n"};
    case Diagnostic::kTextureMissing: return {"Coordinate of texture invalid at (", ") in ", true, "\n"};
    case Diagnostic::kNormalZero: return {"Normal of vertex 0 invalid at ", ") in ", true, "\n"};
    case Diagnostic::kNormalMissing: return {"Usage of non valid normal for vertex at (", ") in ", true, "\n"};
    // The limit is 88 corners; the message has always said 8.
    case Diagnostic::kTooManyCorners: return {"ERROR: Max face vertex count of 8 exceeded.\n", "", false, "", false};
    case Diagnostic::kOutOfMemory: return {"Out of memory at (", ") in ", true, "\n"};
    case Diagnostic::kMaterialMissing: return {"Material ", " in ", true, " not found."};
    case Diagnostic::kTooManySmoothingGroups: return {"More than 256 smoothing groups at (", ") in ", true, "\n"};
    case Diagnostic::kMaterialFileMissing: return {"Materials file missing: ", "", true, "", false};
    case Diagnostic::kMaterialReadFailed: return {"Error reading materials file ", "", true, "", false};
    case Diagnostic::kMaterialBeforeNewmtl: return {" line \"", "\" for newmtl in ", true, ""};
    case Diagnostic::kMaterialKeywordInvalid: return {" line \"", "\" in ", true, " in not valid.\n"};
  }
  // Reached only by a value outside the enumeration, which gives an empty message.
  return {};
}

}  // namespace

// A keeping log stores the parts unformatted; a text log looks up the form, measures the whole
// message and then appends all of it or none.
void ErrorLog::report(Diagnostic diagnostic, std::string_view subject, std::string_view path, bool ends) {
  if (kept_ != nullptr) {
    // The strings are copied because the caller's views may be gone when the message is replayed.
    // No cap applies here; the log that replays them applies its own.
    kept_->push_back(Kept{diagnostic, std::string(subject), std::string(path), ends});
    return;
  }
  const Form form = FormOf(diagnostic);
  // Parts the form does not use are blanked first, so that the size below counts exactly what is
  // appended.
  if (!form.path) path = {};
  if (!form.subject) subject = {};
  const size_t size = form.head.size() + subject.size() + form.tail.size() + path.size() + form.end.size();
  // With 4000 bytes in the text a message of 96 still fits and one of 97 is counted. Once one is
  // counted, shorter ones are too, so the text has no silent gaps. A message that ends the read
  // may push the text past kCap, so that is tested before the subtraction, which would otherwise
  // wrap.
  if (!ends && (omitted_ > 0 || text_->size() > kCap || size > kCap - text_->size())) {
    ++omitted_;
    return;
  }
  text_->reserve(text_->size() + size);
  *text_ += form.head;
  *text_ += subject;
  *text_ += form.tail;
  *text_ += path;
  *text_ += form.end;
}

// Each log has only one of the two targets, hence the null tests.
void ErrorLog::clear() {
  if (kept_ != nullptr) kept_->clear();
  if (text_ != nullptr) text_->clear();
  omitted_ = 0;
}

void ErrorLog::finish() {
  // A keeping log never counts omissions, so it returns here before its null text_ is touched.
  if (omitted_ == 0) return;
  // Some messages end without a newline, and the count should start its own line.
  if (!text_->empty() && text_->back() != '\n') *text_ += '\n';
  // A 64-bit count has at most 20 digits, so the conversion cannot run out of room.
  char digits[24];
  const auto r = std::to_chars(digits, digits + sizeof digits, omitted_);
  *text_ += "... ";
  text_->append(digits, size_t(r.ptr - digits));
  *text_ += omitted_ == 1 ? " more message left out.\n" : " more messages left out.\n";
  // Keeps the destructor, which calls finish() again, from adding the line twice.
  omitted_ = 0;
}

}  // namespace qobj::obj
