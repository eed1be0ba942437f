// The messages of the OBJ and material readers, each built in one place,
// and the error text they go to, which is capped so that a hostile file
// cannot fill memory (or the host's buffer) with warnings.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qobj::obj {

enum class Diagnostic {
  kFileNotFound,
  kReadFailed,
  kUnknownLine,
  kCornerSyntax,
  kVertexZero,
  kVertexMissing,
  kTextureZero,
  kTextureMissing,
  kNormalZero,
  kNormalMissing,
  kTooManyCorners,
  kOutOfMemory,
  kMaterialMissing,
  kTooManySmoothingGroups,
  kMaterialFileMissing,
  kMaterialReadFailed,
  kMaterialBeforeNewmtl,
  kMaterialKeywordInvalid,
};

// Appends messages to a model's error text while it stays within kCap
// bytes; from the first message that does not fit, every further one is
// only counted, and finish() ends the text with a line that says how many
// were left out. The message that ends a read is kept all the same, so the
// text always tells why the read failed. A text that never reaches the cap
// is exactly the messages.
class ErrorLog {
 public:
  static constexpr size_t kCap = 4096;

  // A message kept to be reported later.
  struct Kept {
    Diagnostic diagnostic;
    std::string subject;
    std::string path;
    bool ends;
  };

  explicit ErrorLog(std::string& text) : text_(&text) {}
  // A log that keeps its messages, for a reader that reads ahead of the
  // place its messages belong: report(kept) puts them there.
  explicit ErrorLog(std::vector<Kept>& kept) : kept_(&kept) {}
  ErrorLog(ErrorLog const&) = delete;
  ErrorLog& operator=(ErrorLog const&) = delete;
  ~ErrorLog() { finish(); }

  // `subject` is the line or name the message quotes, `path` the file;
  // `ends`: the read stops with this message.
  void report(Diagnostic diagnostic, std::string_view subject, std::string_view path, bool ends = false);
  // Empties the text, counted messages included.
  void clear();
  // Adds the line about left-out messages, once; later reports start over.
  void finish();
  bool empty() const { return (text_ == nullptr || text_->empty()) && omitted_ == 0; }
  // Reports messages another log kept, in their order.
  void report(std::vector<Kept> const& kept) {
    for (const Kept& k : kept) report(k.diagnostic, k.subject, k.path, k.ends);
  }

 private:
  std::string* text_ = nullptr;
  std::vector<Kept>* kept_ = nullptr;
  size_t omitted_ = 0;
};

}  // namespace qobj::obj
