/*
 * Hands out lines as pointers into one buffer. next searches the unread bytes from pos_ to filled_
 * and calls refill when they hold no complete line or piece; refill moves them to the front and
 * reads more behind them, which is why a line lasts only until the next call.
 */
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "obj/OBJLineReader_internal.h"

namespace qobj::obj {

LineReader::LineReader(size_t maxLine, size_t blockBytes)
    : maxLine_(maxLine), capacity_(maxLine != 0 && blockBytes < 2 * maxLine + 2 ? 2 * maxLine + 2 : blockBytes) {
  buffer_.reset(new char[capacity_]);
}

LineReader::~LineReader() {
  if (fd_ >= 0) close(fd_);
}

bool LineReader::open(const std::string& path) {
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  return fd_ >= 0;
}

bool LineReader::refill() {
  const size_t rest = filled_ - pos_;
  if (rest > 0 && pos_ > 0) std::memmove(buffer_.get(), buffer_.get() + pos_, rest);
  pos_ = 0;
  filled_ = rest;
  // Without free room, read would be asked for 0 bytes and its result taken for the end of the
  // file.
  if (filled_ == capacity_) {  // only for lines of unlimited length
    std::unique_ptr<char[]> larger(new char[capacity_ * 2]);
    std::memcpy(larger.get(), buffer_.get(), filled_);
    buffer_ = std::move(larger);
    capacity_ *= 2;
  }
  for (;;) {
    const ssize_t got = ::read(fd_, buffer_.get() + filled_, capacity_ - filled_);
    if (got > 0) {
      filled_ += size_t(got);
      return true;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) failed_ = true;
    eof_ = true;
    return false;
  }
}

bool LineReader::next(char*& line, size_t& length) {
  if (fd_ < 0) return false;
  for (;;) {
    // Worked out anew on each turn, as refill may move the bytes or replace the buffer.
    char* start = buffer_.get() + pos_;
    const size_t available = filled_ - pos_;
    // A line feed right after maxLine characters ends that piece; the empty
    // line it would otherwise start is skipped by every caller anyway.
    const size_t window = maxLine_ != 0 && available > maxLine_ + 1 ? maxLine_ + 1 : available;
    if (auto* lf = static_cast<char*>(std::memchr(start, '\n', window))) {
      line = start;
      length = size_t(lf - start);
      pos_ += length + 1;
      return true;
    }
    // With maxLine 4, "abcdef" comes out as "abcd" and "ef".
    if (maxLine_ != 0 && available >= maxLine_) {
      line = start;
      length = maxLine_;
      pos_ += maxLine_;
      return true;
    }
    if (eof_ || !refill()) {
      // After a read error the unfinished rest is dropped; at a normal end it is the last line,
      // one without a line feed.
      if (failed_) return false;
      const size_t rest = filled_ - pos_;
      if (rest == 0) return false;
      line = buffer_.get() + pos_;
      length = rest;
      pos_ = filled_;
      return true;
    }
  }
}

}  // namespace qobj::obj
