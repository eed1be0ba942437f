// Reads a text file in large blocks and hands out its lines in place, so
// that reading allocates nothing per line. Only regular files are read: a
// pipe or a device could block the caller or never end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "text/Chunks_internal.h"

namespace qobj::text {

enum class ReadStatus { kDone, kCannotOpen, kReadError };

class LineReader {
 public:
  static constexpr size_t kDefaultBlock = size_t(1) << 20;

  // maxLine 0: lines of any length. Otherwise next() hands out a longer
  // physical line in pieces of maxLine characters, each a line of its own.
  explicit LineReader(size_t maxLine = 0, size_t blockBytes = kDefaultBlock);
  ~LineReader();
  LineReader(LineReader const&) = delete;
  LineReader& operator=(LineReader const&) = delete;

  // False when the path is null, cannot be opened or is not a regular file.
  bool open(const char* path);
  bool open(const std::string& path) { return open(path.c_str()); }
  // Reads on from the position of a file the caller keeps open and closes.
  bool openShared(int fd);
  bool opened() const { return fd_ >= 0; }

  // The next line without its line feed, writable until the next call.
  // False at the end of the file or after a read error.
  bool next(char*& line, size_t& length);
  // Whether the line next() gave last ended in a line feed, which then
  // stands at line[length].
  bool endedInLineFeed() const { return lineFeed_; }
  bool failed() const { return failed_; }

  // Hands out the lines many at a time: every chunk holds whole lines,
  // each followed by its line feed (a last line without one gets one), in
  // the order of the file. A chunk is valid only during the call. A
  // carriage return before a line feed is part of its line.
  template <typename OnChunk>
  ReadStatus ForEachChunk(OnChunk&& onChunk);

 private:
  // Moves the bytes not handed out yet to the front and reads more after
  // them, growing the buffer when they fill it. The bytes read, 0 at the
  // end of the file, -1 on an error (then failed()).
  long refill();
  // Room for one byte after the end of the bytes read.
  void makeRoomForOne();

  int fd_ = -1;
  bool ownsFd_ = true;
  size_t maxLine_;
  std::unique_ptr<char[]> buffer_;  // left uninitialised: only what is read is touched
  size_t capacity_;
  size_t pos_ = 0;     // first byte not yet handed out
  size_t filled_ = 0;  // end of the bytes read
  bool eof_ = false;
  bool failed_ = false;
  bool lineFeed_ = false;
};

template <typename OnChunk>
ReadStatus LineReader::ForEachChunk(OnChunk&& onChunk) {
  if (fd_ < 0) return ReadStatus::kCannotOpen;
  size_t scanFrom = pos_;
  for (;;) {
    if (const void* lf = memrchr(buffer_.get() + scanFrom, '\n', filled_ - scanFrom)) {
      const size_t at = size_t(static_cast<const char*>(lf) - buffer_.get());
      onChunk(std::string_view(buffer_.get() + pos_, at + 1 - pos_));
      pos_ = at + 1;
    }
    const size_t pending = filled_ - pos_;
    const long got = refill();
    if (got < 0) return ReadStatus::kReadError;
    if (got == 0) {
      if (filled_ > pos_) {
        makeRoomForOne();
        buffer_[filled_++] = '\n';
        onChunk(std::string_view(buffer_.get() + pos_, filled_ - pos_));
      }
      pos_ = filled_;
      return ReadStatus::kDone;
    }
    scanFrom = pos_ + pending;
  }
}

// A regular file cut into pieces of whole lines, read by position: the
// pieces can be read on several threads at once and in any order, and in
// order of their numbers they hold the file's lines, each followed by its
// line feed (a last line without one gets one). A piece holds the lines
// that start in its `pieceBytes` of the file, so a line longer than that
// leaves the pieces after its start empty.
class LineChunks {
 public:
  explicit LineChunks(size_t pieceBytes) : piece_(pieceBytes) {}
  ~LineChunks();
  LineChunks(LineChunks const&) = delete;
  LineChunks& operator=(LineChunks const&) = delete;

  // False when the path is null, cannot be opened or is not a regular file.
  bool open(const char* path);
  size_t count() const { return count_; }
  // The file's size when opened.
  uint64_t bytes() const { return bytes_; }
  // The room read() takes in its scratch buffer for a piece whose closing
  // line ends within a page after it: with that room, read() maps nothing.
  size_t pieceRoom() const { return piece_ + 1 + kLookAhead + 1; }
  // Whether `path` names the open file (through links too).
  bool isFile(const char* path) const;
  // Piece k into `scratch`; `lines` is the piece's text within it. The
  // bytes past the size the file had when opened belong to the last piece.
  // False on a read error.
  bool read(size_t k, ChunkBuffer& scratch, std::string_view& lines) const;

 private:
  // What read() reads beyond a piece at first, for the rest of its closing line.
  static constexpr size_t kLookAhead = 4096;

  int fd_ = -1;
  size_t piece_;
  size_t count_ = 0;
  uint64_t bytes_ = 0;
};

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

}  // namespace qobj::text
