// Private helpers of the streaming OBJ tools: the line kinds, the short
// number form, reading a file as lines and replacing a file safely.
#pragma once

#include "platform/FileReplacement_internal.h"

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace qobj::lean {

constexpr std::string_view kScaleHeader = "# Resized by Trelmont plugin for Kelvra";
constexpr std::string_view kSwapHeader = "# written by Ombrel plugin for Kelvra";

// "v" followed by a space; "vt", "vn" and "v<tab>" are not vertex lines.
inline bool IsVertexLine(std::string_view line) {
  return line.size() >= 2 && line[0] == 'v' && line[1] == ' ';
}

// The three leading numbers of a vertex line, read as single-precision
// floats after optional white space each. False when one of them is
// missing, is not written as a decimal number, or lies outside the float
// range; the caller then keeps the line as it is.
bool ParseVertex(std::string_view line, float xyz[3]);

// Longest text FormatShort writes: "-1.23457e+308" and room to spare.
constexpr size_t kShortNumberMax = 24;

// printf's "%g" (precision 6, no '#') of `value`, independent of the
// process locale. Writes at most kShortNumberMax bytes; returns the end.
char* FormatShort(char* out, double value);

// "v x y z" in the short form, at most kVertexLineMax bytes; returns the end.
constexpr size_t kVertexLineMax = 2 + 3 * kShortNumberMax + 2;
char* FormatVertexLine(char* out, const float xyz[3]);

enum class ReadStatus { kDone, kCannotOpen, kReadError };

// Reads a file as lines, in large blocks. A last line without a line feed
// is a line; an empty file has none; a carriage return before a line feed
// is part of its line.
class LineReader {
 public:
  explicit LineReader(const char* path);
  ~LineReader();
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  bool opened() const { return fd_ >= 0; }

  // Hands out the lines many at a time: every chunk holds whole lines,
  // each followed by its line feed (a last line without one gets one), in
  // the order of the file. A chunk is valid only during the call.
  template <typename OnChunk>
  ReadStatus ForEachChunk(OnChunk&& onChunk);

 private:
  // Moves the unfinished line to the front and reads more after it.
  // Returns the bytes read, 0 at the end of the file, -1 on an error.
  long Refill();

  int fd_ = -1;
  std::vector<char> buffer_;
  size_t begin_ = 0;  // first byte not yet handed out
  size_t end_ = 0;    // end of the bytes read
};

template <typename OnChunk>
ReadStatus LineReader::ForEachChunk(OnChunk&& onChunk) {
  if (fd_ < 0) return ReadStatus::kCannotOpen;
  size_t scanFrom = begin_;
  for (;;) {
    if (const void* lf = memrchr(buffer_.data() + scanFrom, '\n', end_ - scanFrom)) {
      const size_t at = size_t(static_cast<const char*>(lf) - buffer_.data());
      onChunk(std::string_view(buffer_.data() + begin_, at + 1 - begin_));
      begin_ = at + 1;
    }
    const size_t pending = end_ - begin_;
    const long got = Refill();
    if (got < 0) return ReadStatus::kReadError;
    if (got == 0) {
      if (end_ > begin_) {
        if (end_ == buffer_.size()) buffer_.push_back('\n');
        buffer_[end_++] = '\n';
        onChunk(std::string_view(buffer_.data() + begin_, end_ - begin_));
      }
      begin_ = end_;
      return ReadStatus::kDone;
    }
    scanFrom = begin_ + pending;
  }
}

// Calls `onLine` for each line of a chunk (each line followed by its line
// feed), without the line feed.
template <typename OnLine>
void ForEachLineOf(std::string_view chunk, OnLine&& onLine) {
  const char* p = chunk.data();
  const char* end = p + chunk.size();
  while (p < end) {
    const char* lf = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
    onLine(std::string_view(p, size_t(lf - p)));
    p = lf + 1;
  }
}

// Buffered output to a file that is replaced only once its new contents
// are complete (see FileReplacement).
class SafeFileWriter {
 public:
  using NonRegular = qobj::platform::FileReplacement::NonRegular;

  SafeFileWriter() = default;
  SafeFileWriter(const SafeFileWriter&) = delete;
  SafeFileWriter& operator=(const SafeFileWriter&) = delete;

  bool Open(const char* path, NonRegular nonRegular = NonRegular::kWriteInPlace) {
    return file_.Open(path, nonRegular);
  }
  bool Write(std::string_view bytes);
  bool Commit();

 private:
  bool Flush();
  bool WriteAll(const char* data, size_t size);

  qobj::platform::FileReplacement file_;
  bool failed_ = false;
  std::vector<char> pending_;
};

// The diagnostic of an output file that cannot be written.
void ReportCannotWrite(const char* operation, const char* path);

}  // namespace qobj::lean
