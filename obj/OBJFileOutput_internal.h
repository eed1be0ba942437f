// Buffered output of the OBJ writer to a file descriptor.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <streambuf>
#include <string_view>

namespace qobj::obj {

// A growing buffer that one thread lays lines out in.
class ChunkBuffer {
 public:
  // Room for n bytes at the end.
  char* reserve(size_t n) {
    if (capacity_ - size_ < n) grow(n);
    return data_.get() + size_;
  }
  void commit(char* end) { size_ = size_t(end - data_.get()); }
  void put(std::string_view s);
  void clear() { size_ = 0; }
  const char* data() const { return data_.get(); }
  size_t size() const { return size_; }

 private:
  void grow(size_t n);

  std::unique_ptr<char[]> data_;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

// Lines are laid out in a 1 MB buffer; each full buffer starts its own
// writeback as soon as it is written. Long runs of independent lines go
// through writeChunks, which lays them out on several threads.
//
// Every write is checked; after a failure the rest of the output is dropped
// and failed() stays true. Only the thread that made the object may use it.
class FileOutput : public std::streambuf {
 public:
  static constexpr size_t kBufferSize = size_t(1) << 20;

  explicit FileOutput(int fd);
  FileOutput(const FileOutput&) = delete;
  FileOutput& operator=(const FileOutput&) = delete;

  // Room for n bytes at the put position (n at most kBufferSize).
  char* reserve(size_t n) {
    if (size_t(epptr() - pptr()) < n) writeBuffer();
    return pptr();
  }
  void commit(char* end) { pbump(int(end - pptr())); }
  void put(std::string_view s) { xsputn(s.data(), std::streamsize(s.size())); }

  // Writes out everything buffered and waits until it is in the file; false
  // once anything has failed.
  bool drain();
  bool failed() const { return failed_.load(std::memory_order_relaxed); }

  // Appends `count` chunks, each laid out by format(k, buffer) into an
  // empty buffer. The chunks are laid out on several threads at once and
  // written in order by the calling thread; `format` must therefore touch
  // nothing but its buffer and what no thread changes. A chunk that cannot
  // be laid out (no memory) is a failure of the output.
  void writeChunks(size_t count, const std::function<void(size_t, ChunkBuffer&)>& format);

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* s, std::streamsize n) override;
  int sync() override { return drain() ? 0 : -1; }

 private:
  // Writes the buffer out and starts over in it.
  void writeBuffer();
  // Writes n bytes and starts their writeback.
  void writeOut(const char* p, size_t n);
  void resetArea() { setp(buffer_.get(), buffer_.get() + kBufferSize); }
  void writeAll(const char* p, size_t left);
  void startWriteback(off_t from, size_t n);
  bool layOutChunk(const std::function<void(size_t, ChunkBuffer&)>& format, size_t k, ChunkBuffer& buffer);
  void layOutHere(size_t count, const std::function<void(size_t, ChunkBuffer&)>& format);

  int fd_;
  std::unique_ptr<char[]> buffer_;
  // Set by the calling thread's writes and by a layout thread out of memory.
  std::atomic<bool> failed_{false};
  off_t position_ = 0;  // bytes written so far
};

}  // namespace qobj::obj
