#include "text/LineReader_internal.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/Files_internal.h"
#include "text/LineWindow_internal.h"

namespace qobj::text {

namespace posix = qobj::platform::posix;

LineReader::LineReader(size_t maxLine, size_t blockBytes)
    : maxLine_(maxLine), capacity_(maxLine != 0 && blockBytes < 2 * maxLine + 2 ? 2 * maxLine + 2 : blockBytes) {
  buffer_.reset(new char[capacity_]);
}

LineReader::~LineReader() {
  if (fd_ >= 0 && ownsFd_) posix::Close(fd_);
}

bool LineReader::open(const char* path) {
  if (path == nullptr || fd_ >= 0) return false;
  fd_ = posix::OpenRegularForReading(path);
  if (fd_ < 0) return false;
  posix::AdviseSequential(fd_);
  return true;
}

bool LineReader::openShared(int fd) {
  if (fd < 0 || fd_ >= 0) return false;
  fd_ = fd;
  ownsFd_ = false;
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
  lineFeed_ = false;
  if (fd_ < 0) return false;
  for (;;) {
    char* start = buffer_.get() + pos_;
    const size_t available = filled_ - pos_;
    if (CutLine(start, available, maxLine_, length, lineFeed_)) {
      line = start;
      pos_ += length + lineFeed_;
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

LineChunks::~LineChunks() {
  if (fd_ >= 0) posix::Close(fd_);
}

bool LineChunks::open(const char* path) {
  if (path == nullptr || fd_ >= 0 || piece_ == 0) return false;
  fd_ = posix::OpenRegularForReading(path);
  if (fd_ < 0) return false;
  const int64_t size = posix::Size(fd_);
  if (size < 0) {
    posix::Close(fd_);
    fd_ = -1;
    return false;
  }
  posix::AdviseSequential(fd_);
  const uint64_t pieces = (uint64_t(size) + piece_ - 1) / piece_;
  if (pieces > SIZE_MAX) {
    posix::Close(fd_);
    fd_ = -1;
    return false;
  }
  count_ = std::max<size_t>(1, size_t(pieces));
  bytes_ = uint64_t(size);
  return true;
}

bool LineChunks::isFile(const char* path) const {
  FileRef open{}, named{};
  return fd_ >= 0 && path != nullptr && posix::Identify(fd_, open) &&
         posix::Resolve(path, named) == posix::Lookup::kFound && open.device == named.device &&
         open.inode == named.inode;
}

namespace {

// Reads up to n more bytes at the end of `buffer` from `offset`; the bytes
// read, -1 on an error.
int64_t ReadMore(int fd, ChunkBuffer& buffer, size_t n, int64_t offset) {
  char* at = buffer.reserve(n);
  const int64_t got = posix::ReadAt(fd, at, int64_t(n), offset);
  if (got > 0) buffer.commit(at + got);
  return got;
}

}  // namespace

bool LineChunks::read(size_t k, ChunkBuffer& scratch, std::string_view& lines) const {
  // The piece is read with a page beyond it, which nearly always holds the
  // rest of its closing line; a longer line is read on in steps that
  // double up to a piece, so that neither a short nor a long one is read
  // twice over.
  const size_t largestStep = std::max(piece_, kLookAhead);
  size_t more = kLookAhead;
  scratch.clear();
  lines = {};
  if (fd_ < 0 || k >= count_) return false;
  const bool last = k + 1 == count_;
  // One byte before the piece tells whether a line starts at its first byte.
  const int64_t from = k == 0 ? 0 : int64_t(k) * int64_t(piece_) - 1;
  const int64_t stop = (int64_t(k) + 1) * int64_t(piece_);
  bool atEnd = false;
  const size_t first = size_t(stop - from) + kLookAhead;
  int64_t got = ReadMore(fd_, scratch, first, from);
  if (got < 0) return false;
  atEnd = size_t(got) < first;
  // With no line feed before its last byte, no line starts in the piece:
  // it lies inside a longer line, which the piece where that line starts
  // reads on to its end. Only the last piece may take bytes beyond it.
  const size_t ownBytes = size_t(stop - 1 - from);
  if (k > 0 && !last && std::memchr(scratch.data(), '\n', std::min(scratch.size(), ownBytes)) == nullptr) return true;
  // The line that holds the piece's last byte ends the piece: read on to
  // its line feed (for the last piece, to the end of the file).
  size_t closingFrom = ownBytes;
  const char* closing = nullptr;
  for (;;) {
    if (!last && scratch.size() > closingFrom) {
      closing = static_cast<const char*>(
          std::memchr(scratch.data() + closingFrom, '\n', scratch.size() - closingFrom));
      if (closing != nullptr) break;
      closingFrom = scratch.size();
    }
    if (atEnd) break;
    got = ReadMore(fd_, scratch, more, from + int64_t(scratch.size()));
    if (got < 0) return false;
    atEnd = got == 0;
    more = std::min(2 * more, largestStep);
  }
  const char* begin = scratch.data();
  const char* end = closing != nullptr ? closing + 1 : scratch.data() + scratch.size();
  if (k > 0) {
    const auto* lf = static_cast<const char*>(std::memchr(begin, '\n', size_t(end - begin)));
    if (lf == nullptr) return true;  // inside a line that started earlier
    begin = lf + 1;
  }
  if (begin == end) return true;
  if (end[-1] != '\n') {
    // The file's last line: give it its line feed.
    const size_t offset = size_t(begin - scratch.data()), length = size_t(end - begin);
    char* room = scratch.reserve(1);
    *room = '\n';
    scratch.commit(room + 1);
    lines = std::string_view(scratch.data() + offset, length + 1);
    return true;
  }
  lines = std::string_view(begin, size_t(end - begin));
  return true;
}

}  // namespace qobj::text