// Buffered output of OBJ text to a file descriptor, and the one report of
// an output file that cannot be written.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <streambuf>
#include <string_view>

#include "platform/FileReplacement_internal.h"
#include "text/Chunks_internal.h"

namespace qobj::text {

// Lines are laid out in a 1 MB buffer and written to a FileReplacement,
// which starts their writeback. A long put (a block of lines laid out
// elsewhere) goes straight to the file rather than through the buffer. Long
// runs of independent lines go through writeChunks, which lays them out on
// several threads.
//
// Every write is checked; after a failure the rest of the output is dropped
// and failed() stays true. One thread at a time may use it: the thread that
// made it, and writeChunks' threads while it runs.
class FileOutput : public std::streambuf {
 public:
  static constexpr size_t kBufferSize = size_t(1) << 20;
  static constexpr size_t kDirectPut = kBufferSize / 4;

  explicit FileOutput(platform::FileReplacement& file);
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
  // empty buffer, on several threads at once, the calling thread among
  // them. Each chunk is written in order by whichever of them holds it when
  // its turn comes, after settle(buffer), which may lay it out anew, has
  // seen it. `format` and `settle` must touch nothing but their buffer and
  // what no other thread changes, and allocate nothing from the heap. A
  // chunk that cannot be laid out (no memory) is a failure of the output.
  void writeChunks(size_t count, const std::function<void(size_t, ChunkBuffer&)>& format,
                   const std::function<void(ChunkBuffer&)>& settle = nullptr);

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* s, std::streamsize n) override;
  int sync() override { return drain() ? 0 : -1; }

 private:
  // Writes the buffer out and starts over in it.
  void writeBuffer();
  void resetArea() { setp(buffer_.get(), buffer_.get() + kBufferSize); }
  void writeAll(const char* p, size_t n);

  platform::FileReplacement& file_;
  std::unique_ptr<char[]> buffer_;
  // Set by the writes and by a layout thread out of memory.
  std::atomic<bool> failed_{false};
};

// The diagnostic of an output file that cannot be written, on the
// standard error stream: "<operation>: Couldn't write to .OBJ file '<path>'".
void ReportCannotWrite(const char* operation, const char* path);

// A file written through a FileOutput that replaces its old contents only
// once every byte is written (see FileReplacement); abandoned unless
// committed.
class OutputFile {
 public:
  using NonRegular = platform::FileReplacement::NonRegular;

  // False when the file cannot be written (see FileReplacement::Open).
  bool open(const char* path, NonRegular nonRegular = NonRegular::kWriteInPlace);
  FileOutput& out() { return *out_; }
  // Writes out what is buffered and puts the file in place; false, the old
  // file staying, when any write failed.
  bool commit();

 private:
  platform::FileReplacement file_;
  std::optional<FileOutput> out_;
};

// Writes `path` with body(FileOutput&), which returns false when it could
// not produce the contents; reports "operation" on any failure.
template <typename Body>
bool WriteReplacing(const char* operation, const char* path, Body&& body) {
  OutputFile file;
  if (!file.open(path)) {
    ReportCannotWrite(operation, path);
    return false;
  }
  const bool produced = body(file.out());
  if (!produced || !file.commit()) {
    ReportCannotWrite(operation, path);
    return false;
  }
  return true;
}

}  // namespace qobj::text
