#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <system_error>

#include "obj/OBJFileOutput_internal.h"

namespace qobj::obj {

FileOutput::FileOutput(int fd) : fd_(fd) {
  buffers_[0].reset(new char[kBufferSize]);
  setp(buffers_[0].get(), buffers_[0].get() + kBufferSize);
}

FileOutput::~FileOutput() {
  if (!writer_.joinable()) return;
  waitUntilIdle();
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    quit_ = true;
  }
  changed_.notify_all();
  writer_.join();
}

bool FileOutput::drain() {
  if (writer_.joinable()) {
    handOff();
    waitUntilIdle();
  } else {
    writeAll(pbase(), size_t(pptr() - pbase()));
    setp(pbase(), epptr());
  }
  return !failed();
}

void FileOutput::handOff() {
  char* base = pbase();
  const size_t filled = size_t(pptr() - base);
  if (filled == 0) return;
  if (!writerTried_) {
    writerTried_ = true;
    startWriter();
  }
  if (!writer_.joinable()) {
    writeAll(base, filled);
    setp(base, base + kBufferSize);
    return;
  }
  // The other buffer is free once the writer has finished with it.
  waitUntilIdle();
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    job_ = base;
    jobSize_ = filled;
  }
  changed_.notify_all();
  current_ ^= 1;
  char* next = buffers_[current_].get();
  setp(next, next + kBufferSize);
}

bool FileOutput::startWriter() {
  try {
    buffers_[1].reset(new char[kBufferSize]);
    writer_ = std::thread([this] { run(); });
    return true;
  } catch (const std::bad_alloc&) {
  } catch (const std::system_error&) {
  }
  return false;
}

void FileOutput::waitUntilIdle() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return job_ == nullptr; });
}

void FileOutput::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return job_ != nullptr || quit_; });
    if (job_ == nullptr) return;
    const char* p = job_;
    const size_t n = jobSize_;
    lock.unlock();
    writeAll(p, n);
    startWriteback(n);
    lock.lock();
    job_ = nullptr;
    changed_.notify_all();
  }
}

// The file system would start writing these pages out at the latest when
// the finished file is renamed over the old one, and the rename would wait
// for it; started now, the disk works while the next buffer is laid out.
// Only advice: a descriptor that is not a file refuses it.
void FileOutput::startWriteback(size_t n) {
#if defined(__linux__)
  if (!failed()) ::sync_file_range(fd_, writtenOut_, off_t(n), SYNC_FILE_RANGE_WRITE);
#endif
  writtenOut_ += off_t(n);
}

void FileOutput::writeAll(const char* p, size_t left) {
  while (left > 0 && !failed()) {
    const ssize_t n = ::write(fd_, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      failed_.store(true, std::memory_order_relaxed);
      return;
    }
    p += n;
    left -= size_t(n);
  }
}

FileOutput::int_type FileOutput::overflow(int_type c) {
  handOff();
  if (!traits_type::eq_int_type(c, traits_type::eof())) {
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
  }
  return failed() ? traits_type::eof() : traits_type::not_eof(c);
}

std::streamsize FileOutput::xsputn(const char* s, std::streamsize n) {
  std::streamsize done = 0;
  while (done < n) {
    if (pptr() == epptr()) handOff();
    const std::streamsize room = std::min<std::streamsize>(epptr() - pptr(), n - done);
    std::memcpy(pptr(), s + done, size_t(room));
    pbump(int(room));
    done += room;
  }
  return failed() ? 0 : n;
}

}  // namespace qobj::obj
