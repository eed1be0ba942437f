#include "text/LineReader_internal.h"

#include <cstring>

#include "platform/Files_internal.h"

namespace qobj::text {

namespace posix = qobj::platform::posix;

LineReader::LineReader(size_t maxLine, size_t blockBytes)
    : maxLine_(maxLine), capacity_(maxLine != 0 && blockBytes < 2 * maxLine + 2 ? 2 * maxLine + 2 : blockBytes) {
  buffer_.reset(new char[capacity_]);
}

LineReader::~LineReader() {
  if (fd_ >= 0) posix::Close(fd_);
}

bool LineReader::open(const char* path) {
  if (path == nullptr || fd_ >= 0) return false;
  fd_ = posix::OpenRegularForReading(path);
  if (fd_ < 0) return false;
  posix::AdviseSequential(fd_);
  return true;
}

void LineReader::makeRoomForOne() {
  if (filled_ < capacity_) return;
  std::unique_ptr<char[]> larger(new char[capacity_ * 2]);
  std::memcpy(larger.get(), buffer_.get(), filled_);
  buffer_ = std::move(larger);
  capacity_ *= 2;
}

long LineReader::refill() {
  const size_t rest = filled_ - pos_;
  if (rest > 0 && pos_ > 0) std::memmove(buffer_.get(), buffer_.get() + pos_, rest);
  pos_ = 0;
  filled_ = rest;
  // Full only with a line longer than the buffer: make room for more of it.
  makeRoomForOne();
  const int64_t got = posix::ReadSome(fd_, buffer_.get() + filled_, int64_t(capacity_ - filled_));
  if (got > 0) {
    filled_ += size_t(got);
    return long(got);
  }
  if (got < 0) failed_ = true;
  eof_ = true;
  return got < 0 ? -1 : 0;
}

bool LineReader::next(char*& line, size_t& length) {
  if (fd_ < 0) return false;
  for (;;) {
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
    if (maxLine_ != 0 && available >= maxLine_) {
      line = start;
      length = maxLine_;
      pos_ += maxLine_;
      return true;
    }
    if (eof_ || refill() <= 0) {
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

}  // namespace qobj::text
