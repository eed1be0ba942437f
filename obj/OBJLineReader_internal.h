// Reads a text file in large blocks and hands out its lines in place, so
// that reading allocates nothing per line.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace qobj::obj {

class LineReader {
 public:
  // maxLine 0: lines of any length. Otherwise a longer physical line is
  // handed out in pieces of maxLine characters, each a line of its own.
  explicit LineReader(size_t maxLine, size_t blockBytes = size_t(1) << 20);
  ~LineReader();
  LineReader(LineReader const&) = delete;
  LineReader& operator=(LineReader const&) = delete;

  bool open(const std::string& path);
  // The next line without its line feed, writable until the next call.
  // False at the end of the file or after a read error.
  bool next(char*& line, size_t& length);
  bool failed() const { return failed_; }

 private:
  bool refill();

  int fd_ = -1;
  size_t maxLine_;
  std::unique_ptr<char[]> buffer_;  // left uninitialised: only what is read is touched
  size_t capacity_;
  size_t pos_ = 0;
  size_t filled_ = 0;
  bool eof_ = false;
  bool failed_ = false;
};

}  // namespace qobj::obj
