// The messages of the OBJ and material readers, each built in one place,
// and the error text they go to, which is capped so that a hostile file
// cannot fill memory (or the host's buffer) with warnings.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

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

  explicit ErrorLog(std::string& text) : text_(text) {}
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
  bool empty() const { return text_.empty() && omitted_ == 0; }

  // The log as it stands, for a reader that may take back what it reports
  // after: restore() puts the text and the count back.
  struct Mark {
    std::string text;
    size_t omitted = 0;
  };
  Mark mark() const { return Mark{text_, omitted_}; }
  void restore(Mark const& mark) {
    text_ = mark.text;
    omitted_ = mark.omitted;
  }

 private:
  std::string& text_;
  size_t omitted_ = 0;
};

}  // namespace qobj::obj
