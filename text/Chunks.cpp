#include "text/Chunks_internal.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <vector>

#include "platform/CheckedSize_internal.h"
#include "platform/Workers_internal.h"

namespace qobj::text {

namespace {

using Format = std::function<bool(size_t, size_t, ChunkBuffer&)>;

bool LayOutOne(const Format& format, size_t k, size_t slot, ChunkBuffer& buffer) {
  buffer.clear();
  try {
    if (format(k, slot, buffer)) return true;
  } catch (const std::bad_alloc&) {
  }
  buffer.clear();
  return false;
}

bool LayOutHere(size_t count, const Format& format, const std::function<void(ChunkBuffer&)>& emit) {
  ChunkBuffer buffer;
  for (size_t k = 0; k < count; ++k) {
    if (!LayOutOne(format, k, 0, buffer)) return false;
    emit(buffer);
  }
  return true;
}

}  // namespace

bool LayOutInOrder(size_t count, unsigned threads, const Format& format,
                   const std::function<void(ChunkBuffer&)>& emit) {
  if (count == 0) return true;
  if (threads <= 1) return LayOutHere(count, format, emit);
  const size_t window = SlotCount(threads);
  std::vector<ChunkBuffer> slots(window);
  // The chunk each slot holds, once laid out; no chunk has the number count.
  std::vector<size_t> held(window, count);
  std::mutex mutex;
  // Only threads ahead of the window wait, each for the slot of its chunk:
  // a chunk handed on wakes the one thread that waits for its slot, if any,
  // rather than every waiting thread, which would crowd the lock the
  // handing thread needs for the next chunk.
  std::vector<std::condition_variable> slotFreed(window);
  std::vector<bool> waiting(window, false);
  size_t next = 0;         // the next chunk to lay out
  size_t emitted = 0;      // the chunks handed on so far
  bool handing = false;    // a thread is handing chunks on
  bool stopped = false;    // a chunk could not be laid out
  bool complete = true;    // every chunk was handed on

  // Each thread lays out the next chunk; the one that finds the next chunk
  // to hand on laid out, and nobody handing on, hands on every chunk ready
  // in order. So the chunks reach emit in order and one at a time, and no
  // thread waits for another's turn.
  const auto work = [&] {
    std::unique_lock<std::mutex> lock(mutex);
    while (next < count) {
      const size_t k = next++;
      // The slot is free once the chunk a window earlier is handed on.
      // The flag is cleared by the thread that wakes the waiter, which may
      // take a while to get the lock back: another thread's wait for the
      // slot must not lose it meanwhile.
      while (k >= emitted + window) {
        waiting[k % window] = true;
        slotFreed[k % window].wait(lock);
      }
      const bool skip = stopped;
      lock.unlock();
      const bool done = !skip && LayOutOne(format, k, k % window, slots[k % window]);
      lock.lock();
      if (!done) stopped = true;
      held[k % window] = k;
      if (handing) continue;
      handing = true;
      while (emitted < count && held[emitted % window] == emitted) {
        // A chunk laid out before the failure was met may still be handed
        // on; after it, none is.
        if (stopped) complete = false;
        const bool hand = complete;
        lock.unlock();
        if (hand) emit(slots[emitted % window]);
        lock.lock();
        const size_t freed = emitted++ % window;
        if (waiting[freed]) {
          waiting[freed] = false;
          slotFreed[freed].notify_one();
        }
      }
      handing = false;
    }
  };
  platform::ThreadGroup workers(threads - 1);
  for (unsigned t = 1; t < threads; ++t)
    if (!workers.start(work)) break;
  work();
  workers.join();
  return complete;
}

void ChunkBuffer::put(std::string_view s) {
  if (s.empty()) return;
  char* p = reserve(s.size());
  std::memcpy(p, s.data(), s.size());
  commit(p + s.size());
}

void ChunkBuffer::grow(size_t n) {
  constexpr size_t kFirstCapacity = size_t(1) << 16;
  // A line of gigabytes doubles the buffer past SIZE_MAX on 32-bit.
  const std::optional<size_t> needed = platform::CheckedAdd(size_, n);
  if (!needed) throw std::bad_alloc();
  const size_t capacity = std::max({kFirstCapacity, platform::CheckedMul(capacity_, size_t(2)).value_or(*needed), *needed});
  platform::PageBuffer data = platform::MakePageBuffer(capacity);
  if (data == nullptr) throw std::bad_alloc();
  if (size_ > 0) std::memcpy(data.get(), data_.get(), size_);
  data_ = std::move(data);
  capacity_ = capacity;
}

}  // namespace qobj::text
