#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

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

// The file system would start writing these pages out at the latest when
// the finished file is renamed over the old one, and the rename would wait
// for it; started now, the disk works while the next lines are laid out.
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

bool FileOutput::layOutChunk(const std::function<void(size_t, ChunkBuffer&)>& format, size_t k,
                             ChunkBuffer& buffer) {
  buffer.clear();
  if (failed()) return false;
  try {
    format(k, buffer);
    return true;
  } catch (const std::bad_alloc&) {
    failed_.store(true, std::memory_order_relaxed);
    buffer.clear();
    return false;
  }
}

void FileOutput::layOutHere(size_t count, const std::function<void(size_t, ChunkBuffer&)>& format) {
  ChunkBuffer buffer;
  for (size_t k = 0; k < count && layOutChunk(format, k, buffer); ++k) put({buffer.data(), buffer.size()});
}

void FileOutput::writeChunks(size_t count, const std::function<void(size_t, ChunkBuffer&)>& format) {
  if (count == 0) return;
  const unsigned threads = LayoutThreads(count);
  if (threads <= 1) {
    layOutHere(count, format);
    return;
  }
  // Everything before the chunks is in the file before the first of them.
  if (!drain()) return;
  const size_t window = 2 * size_t(threads);
  std::vector<ChunkBuffer> slots(window);
  // The chunk each slot holds, once laid out; no chunk has the number count.
  std::vector<size_t> held(window, count);
  std::mutex mutex;
  std::condition_variable changed;
  size_t next = 0;     // the next chunk to lay out
  size_t written = 0;  // the chunks written so far

  const auto layOut = [&] {
    std::unique_lock<std::mutex> lock(mutex);
    while (next < count) {
      const size_t k = next++;
      // The slot is free once the chunk a window earlier is written.
      changed.wait(lock, [&] { return k < written + window; });
      lock.unlock();
      layOutChunk(format, k, slots[k % window]);
      lock.lock();
      held[k % window] = k;
      changed.notify_all();
    }
  };
  std::vector<std::thread> workers;
  try {
    for (unsigned t = 0; t < threads; ++t) workers.emplace_back(layOut);
  } catch (const std::system_error&) {
  }
  if (workers.empty()) {
    layOutHere(count, format);
    return;
  }
  for (size_t k = 0; k < count; ++k) {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return held[k % window] == k; });
    lock.unlock();
    writeOut(slots[k % window].data(), slots[k % window].size());
    lock.lock();
    written = k + 1;
    changed.notify_all();
  }
  for (std::thread& worker : workers) worker.join();
}

void ChunkBuffer::put(std::string_view s) {
  char* p = reserve(s.size());
  std::memcpy(p, s.data(), s.size());
  commit(p + s.size());
}

void ChunkBuffer::grow(size_t n) {
  constexpr size_t kFirstCapacity = size_t(1) << 16;
  const size_t capacity = std::max({kFirstCapacity, 2 * capacity_, size_ + n});
  std::unique_ptr<char[]> data(new char[capacity]);
  if (size_ > 0) std::memcpy(data.get(), data_.get(), size_);
  data_ = std::move(data);
  capacity_ = capacity;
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
