#include <algorithm>
#include <cstdio>
#include <cstring>

#include "text/FileOutput_internal.h"

#include "platform/Files_internal.h"
#include "platform/Workers_internal.h"

namespace qobj::text {

FileOutput::FileOutput(int fd) : fd_(fd), buffer_(new char[kBufferSize]) { resetArea(); }

bool FileOutput::drain() {
  writeAll(pbase(), size_t(pptr() - pbase()));
  resetArea();
  return !failed();
}

void FileOutput::writeBuffer() {
  writeOut(pbase(), size_t(pptr() - pbase()));
  resetArea();
}

void FileOutput::writeOut(const char* p, size_t n) {
  const int64_t at = position_;
  writeAll(p, n);
  startWriteback(at, n);
}

// The commit syncs the file before it is put in place and waits for every
// page; started now, the disk works while the next lines are laid out, and
// the sync finds little left to wait for.
void FileOutput::startWriteback(int64_t from, size_t n) {
  if (!failed()) platform::posix::StartWriteback(fd_, from, int64_t(n));
}

void FileOutput::writeAll(const char* p, size_t n) {
  if (n == 0 || failed()) return;
  const int64_t done = platform::posix::Write(fd_, p, int64_t(n));
  position_ += done;
  if (done != int64_t(n)) failed_.store(true, std::memory_order_relaxed);
}

namespace {

// A host application has other work for its cores: a few threads are
// enough to keep ahead of the file system.
constexpr unsigned kMaxLayoutThreads = 4;

unsigned LayoutThreads(size_t chunks) { return platform::WorkerThreads(chunks, kMaxLayoutThreads); }

}  // namespace

void FileOutput::writeChunks(size_t count, const std::function<void(size_t, ChunkBuffer&)>& format) {
  if (count == 0 || failed()) return;
  const bool complete = LayOutInOrder(
      count, LayoutThreads(count),
      [&](size_t k, size_t, ChunkBuffer& buffer) {
        if (failed()) return false;
        format(k, buffer);
        return true;
      },
      [&](ChunkBuffer& buffer) { put({buffer.data(), buffer.size()}); });
  if (!complete) failed_.store(true, std::memory_order_relaxed);
}

FileOutput::int_type FileOutput::overflow(int_type c) {
  writeBuffer();
  if (!traits_type::eq_int_type(c, traits_type::eof())) {
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
  }
  return failed() ? traits_type::eof() : traits_type::not_eof(c);
}

std::streamsize FileOutput::xsputn(const char* s, std::streamsize n) {
  if (size_t(n) >= kDirectPut) {
    writeBuffer();
    writeOut(s, size_t(n));
    return failed() ? 0 : n;
  }
  std::streamsize done = 0;
  while (done < n) {
    if (pptr() == epptr()) writeBuffer();
    const std::streamsize room = std::min<std::streamsize>(epptr() - pptr(), n - done);
    std::memcpy(pptr(), s + done, size_t(room));
    pbump(int(room));
    done += room;
  }
  return failed() ? 0 : n;
}

bool OutputFile::open(const char* path, NonRegular nonRegular) {
  if (path == nullptr || out_ || !file_.Open(path, nonRegular)) return false;
  out_.emplace(file_.fd());
  return true;
}

bool OutputFile::commit() {
  if (!out_) return false;
  const bool written = out_->drain();
  return file_.Commit(written);
}

void ReportCannotWrite(const char* operation, const char* path) {
  std::fprintf(stderr, "%s: Couldn't write to .OBJ file '%s'\n", operation, path != nullptr ? path : "");
}

}  // namespace qobj::text
