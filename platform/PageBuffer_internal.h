// Buffers of whole pages straight from the system, for large buffers that
// worker threads fill or that live until the next command: freed, their
// memory goes back to the system at once, where the heap would keep it (a
// worker's first allocation even gives it a heap of its own).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

namespace qobj::platform {

// At least `bytes` bytes, contents not set; null when refused. Given back
// with FreePageBuffer, which takes null too.
char* AllocatePageBuffer(size_t bytes);
void FreePageBuffer(char* buffer);

using PageBuffer = std::unique_ptr<char[], void (*)(char*)>;

inline PageBuffer MakePageBuffer(size_t bytes) { return PageBuffer(AllocatePageBuffer(bytes), FreePageBuffer); }
inline PageBuffer NoPageBuffer() { return PageBuffer(nullptr, FreePageBuffer); }

// `count` page buffers of at least `bytes` bytes each, mapped in one call
// on the thread that makes the run and advised for huge pages. Taking one
// makes no call to the system: a mapping takes the process's address-space
// lock for writing, and threads that each map their own buffer wait for
// one another's page faults. Each buffer is taken at most once, from any
// thread, and given back on its own; the run gives back those not taken.
class PageBufferRun {
 public:
  PageBufferRun(size_t count, size_t bytes);
  ~PageBufferRun();
  PageBufferRun(const PageBufferRun&) = delete;
  PageBufferRun& operator=(const PageBufferRun&) = delete;

  // Buffer k, of capacity() bytes; null when k was taken or is beyond the
  // run, or the run could not be mapped.
  PageBuffer take(size_t k);
  size_t capacity() const { return capacity_; }

 private:
  char* base_ = nullptr;
  size_t stride_ = 0;
  size_t count_ = 0;
  size_t capacity_ = 0;
  std::unique_ptr<bool[]> taken_;
};

// The allocator of a container that the calling thread sizes for the
// usual case and a worker may grow: up to kHeapCount elements from the
// heap, more in pages.
template <class T, size_t kHeapCount>
struct WorkerGrownAllocator {
  using value_type = T;
  template <class U>
  struct rebind {
    using other = WorkerGrownAllocator<U, kHeapCount>;
  };

  WorkerGrownAllocator() = default;
  template <class U>
  explicit WorkerGrownAllocator(WorkerGrownAllocator<U, kHeapCount> const&) {}

  T* allocate(size_t n) {
    static_assert(alignof(T) <= 64);
    if (n <= kHeapCount) return std::allocator<T>().allocate(n);
    if (n > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
    char* pages = AllocatePageBuffer(n * sizeof(T));
    if (pages == nullptr) throw std::bad_alloc();
    return reinterpret_cast<T*>(pages);
  }
  void deallocate(T* p, size_t n) {
    if (n <= kHeapCount) {
      std::allocator<T>().deallocate(p, n);
    } else {
      FreePageBuffer(reinterpret_cast<char*>(p));
    }
  }
  friend bool operator==(WorkerGrownAllocator const&, WorkerGrownAllocator const&) { return true; }
};

}  // namespace qobj::platform
