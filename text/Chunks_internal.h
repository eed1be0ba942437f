// Text laid out in chunks on several threads and handed on in order: the
// writer's runs of lines and the scaler's blocks of lines.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>
#include <utility>

#include "platform/PageBuffer_internal.h"

namespace qobj::text {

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
  size_t capacity() const { return capacity_; }
  // Lays out in `data`, of `capacity` bytes, from now on (nothing when
  // null); what the buffer held is dropped.
  void adopt(platform::PageBuffer data, size_t capacity) {
    if (data == nullptr) return;
    data_ = std::move(data);
    size_ = 0;
    capacity_ = capacity;
  }
  // Hands the memory over and leaves the buffer empty.
  platform::PageBuffer release() {
    size_ = capacity_ = 0;
    return std::exchange(data_, platform::NoPageBuffer());
  }

 private:
  void grow(size_t n);

  // Pages, not heap: the buffers grow on worker threads.
  platform::PageBuffer data_ = platform::NoPageBuffer();
  size_t size_ = 0;
  size_t capacity_ = 0;
};

// Lays out chunks 0 .. count-1 with format(k, slot, buffer) into an empty
// buffer on up to `threads` threads, the calling thread among them, and
// hands each laid-out chunk to emit(buffer) in order of k, one at a time,
// on whichever of the threads holds it when its turn comes; the buffer may
// be taken over (release). `slot`, below SlotCount(threads), belongs to
// chunk k alone while it is laid out and handed on (for scratch memory of
// its own). `format` and `emit` must touch nothing but their buffer, the
// slot's scratch and what no other thread changes, and allocate nothing
// from the heap. A format that returns false (or throws bad_alloc) ends
// the work: the result is false, the chunks emitted are a leading run of
// them, and none is laid out after the failure is seen. With one thread,
// or when no thread can be started, everything runs on the calling
// thread. Every thread is joined before the return.
bool LayOutInOrder(size_t count, unsigned threads,
                   const std::function<bool(size_t k, size_t slot, ChunkBuffer& buffer)>& format,
                   const std::function<void(ChunkBuffer& buffer)>& emit);

// The number of slots LayOutInOrder uses with `threads` threads.
constexpr size_t SlotCount(unsigned threads) { return threads <= 1 ? 1 : 2 * size_t(threads); }

}  // namespace qobj::text
