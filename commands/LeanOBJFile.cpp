/*
 * Buffered input and output over POSIX descriptors: the reader refills one growing buffer from the
 * file, and the writer gathers small pieces before writing them. A failed write sets failed_,
 * which makes later writes return false and is handed on by Commit, so a caller may check only the
 * result of Commit, called last.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "commands/LeanOBJ_internal.h"

namespace qobj::lean {

namespace {

constexpr size_t kReadBlock = size_t(1) << 20;
// Smaller writes are gathered, larger ones go straight to the file.
constexpr size_t kWriteBlock = size_t(1) << 16;

}  // namespace

LineReader::LineReader(const char* path) {
  if (path == nullptr) return;
  do fd_ = ::open(path, O_RDONLY | O_CLOEXEC);
  while (fd_ < 0 && errno == EINTR);
  if (fd_ < 0) return;
  posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
  buffer_.resize(kReadBlock);
}

LineReader::~LineReader() {
  if (fd_ >= 0) ::close(fd_);
}

// Moves the unread bytes [begin_, end_) to the front and reads behind them, so pointers into the
// buffer do not survive a call. Returns the number of bytes added, 0 at the end of the file, -1 on
// a read error.
long LineReader::Refill() {
  if (begin_ > 0) {
    std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  // A line longer than the buffer: make room for more of it.
  if (end_ == buffer_.size()) buffer_.resize(buffer_.size() * 2);
  for (;;) {
    const ssize_t got = ::read(fd_, buffer_.data() + end_, buffer_.size() - end_);
    if (got >= 0) {
      end_ += size_t(got);
      return long(got);
    }
    if (errno != EINTR) return -1;
  }
}

bool SafeFileWriter::WriteAll(const char* data, size_t size) {
  while (size > 0) {
    const ssize_t put = ::write(file_.fd(), data, size);
    if (put < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // write may accept only part of the data; the loop carries on with the rest.
    data += put;
    size -= size_t(put);
  }
  return true;
}

bool SafeFileWriter::Flush() {
  if (pending_.empty()) return true;
  const bool ok = WriteAll(pending_.data(), pending_.size());
  pending_.clear();
  return ok;
}

bool SafeFileWriter::Write(std::string_view bytes) {
  if (file_.fd() < 0 || failed_) return false;
  // Flushing first keeps the bytes in order: with 60000 pending, 10000 more would pass 65536, so
  // the 60000 go out and the 10000 are gathered.
  if (pending_.size() + bytes.size() > kWriteBlock) {
    if (!Flush()) failed_ = true;
  }
  if (!failed_) {
    if (bytes.size() >= kWriteBlock) {
      if (!WriteAll(bytes.data(), bytes.size())) failed_ = true;
    } else {
      pending_.insert(pending_.end(), bytes.begin(), bytes.end());
    }
  }
  return !failed_;
}

bool SafeFileWriter::Commit() {
  if (file_.fd() < 0) return false;
  if (!failed_ && !Flush()) failed_ = true;
  return file_.Commit(!failed_);
}

void ReportCannotWrite(const char* operation, const char* path) {
  std::fprintf(stderr, "%s: Couldn't write to .OBJ file '%s'\n", operation, path != nullptr ? path : "");
}

}  // namespace qobj::lean
