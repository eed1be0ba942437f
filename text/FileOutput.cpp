/*
 * Buffers text in a streambuf's put area and passes it to a file replacement. Every path to the
 * file ends in writeAll, which drops data once the failure flag is set, so nothing is written
 * after a gap. Chunks laid out on several threads come back in order through put, and OutputFile
 * drains the buffer before it commits.
 */
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "text/FileOutput_internal.h"

#include "platform/Files_internal.h"
#include "platform/Workers_internal.h"

namespace qobj::text {

// Keeps a reference only: the replacement must outlive this object.
FileOutput::FileOutput(platform::FileReplacement& file) : file_(file), buffer_(new char[kBufferSize]) {
  resetArea();
}

bool FileOutput::drain() {
  writeAll(pbase(), size_t(pptr() - pbase()));
  resetArea();
  return !failed();
}

void FileOutput::writeBuffer() {
  writeAll(pbase(), size_t(pptr() - pbase()));
  resetArea();
}

void FileOutput::writeAll(const char* p, size_t n) {
  if (n == 0 || failed()) return;
  // Relaxed order is enough, as the flag publishes no other data.
  if (!file_.Write(p, n)) failed_.store(true, std::memory_order_relaxed);
}

namespace {

// A host application has other work for its cores: these are enough for
// the layout to keep up with the one thread that can write into a file at
// a time.
constexpr unsigned kMaxLayoutThreads = 8;

}  // namespace

void FileOutput::writeChunks(size_t count, const std::function<void(size_t, ChunkBuffer&)>& format,
                             const std::function<void(ChunkBuffer&)>& settle) {
  if (count == 0 || failed()) return;
  const bool complete = LayOutInOrder(
      count, platform::WorkerThreads(count, kMaxLayoutThreads),
      [&](size_t k, size_t, ChunkBuffer& buffer) {
        // Ends the layout early once a write has failed.
        if (failed()) return false;
        format(k, buffer);
        return true;
      },
      [&](ChunkBuffer& buffer) {
        // LayOutInOrder does not catch what emit throws, so running out of memory is turned into
        // the failure flag here.
        if (settle) {
          try {
            settle(buffer);
          } catch (const std::bad_alloc&) {
            failed_.store(true, std::memory_order_relaxed);
          }
        }
        put({buffer.data(), buffer.size()});
      });
  if (!complete) failed_.store(true, std::memory_order_relaxed);
}

FileOutput::int_type FileOutput::overflow(int_type c) {
  writeBuffer();
  // With eof there is no character to store and the call only flushes.
  if (!traits_type::eq_int_type(c, traits_type::eof())) {
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
  }
  return failed() ? traits_type::eof() : traits_type::not_eof(c);
}

std::streamsize FileOutput::xsputn(const char* s, std::streamsize n) {
  if (size_t(n) >= kDirectPut) {
    // Earlier buffered text must reach the file before the direct write, or the order would
    // change.
    writeBuffer();
    writeAll(s, size_t(n));
    return failed() ? 0 : n;
  }
  std::streamsize done = 0;
  while (done < n) {
    if (pptr() == epptr()) writeBuffer();
    // With 100 bytes free and n = 250, copies 100, flushes, then copies 150.
    const std::streamsize room = std::min<std::streamsize>(epptr() - pptr(), n - done);
    std::memcpy(pptr(), s + done, size_t(room));
    pbump(int(room));
    done += room;
  }
  return failed() ? 0 : n;
}

bool OutputFile::open(const char* path, NonRegular nonRegular) {
  // An object opens one file at most: out_ stays set even after commit.
  if (path == nullptr || out_ || !file_.Open(path, nonRegular)) return false;
  out_.emplace(file_);
  return true;
}

bool OutputFile::commit() {
  if (!out_) return false;
  const bool written = out_->drain();
  return file_.Commit(written);
}

void ReportCannotWrite(const char* operation, const char* path) {
  // A null pointer for %s is undefined, hence the empty string.
  std::fprintf(stderr, "%s: Couldn't write to .OBJ file '%s'\n", operation, path != nullptr ? path : "");
}

}  // namespace qobj::text
