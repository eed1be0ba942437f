// Buffers of whole pages straight from the system, for large buffers that
// worker threads fill or that live until the next command: freed, their
// memory goes back to the system at once, where the heap would keep it (a
// worker's first allocation even gives it a heap of its own).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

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

// A list that the calling thread makes room in for the usual case and a
// worker may grow: room for kFirst elements from the heap, made by
// reserveFirst() on the calling thread, more in pages. A worker that grows
// it frees nothing of the heap, where its first free, as its first malloc,
// would give it a malloc arena of its own: the heap room stays until the
// list goes.
template <class T, size_t kFirst>
class WorkerGrownList {
  static_assert(std::is_trivially_copyable_v<T> && alignof(T) <= 64 && kFirst > 0);

 public:
  WorkerGrownList() = default;
  ~WorkerGrownList() { freePages(); }
  WorkerGrownList(WorkerGrownList&& other) noexcept { swap(other); }
  WorkerGrownList& operator=(WorkerGrownList&& other) noexcept {
    swap(other);
    return *this;
  }

  void reserveFirst() {
    if (first_ != nullptr) return;
    first_.reset(new T[kFirst]);
    if (data_ == nullptr) {
      data_ = first_.get();
      capacity_ = kFirst;
    }
  }
  // Throws bad_alloc when the pages are refused.
  void push_back(const T& value) {
    if (size_ == capacity_) grow();
    data_[size_++] = value;
  }
  size_t size() const { return size_; }
  T* data() { return data_; }
  const T* data() const { return data_; }
  T* begin() { return data_; }
  T* end() { return data_ + size_; }
  const T* begin() const { return data_; }
  const T* end() const { return data_ + size_; }

 private:
  void grow() {
    const size_t capacity = capacity_ < kFirst ? kFirst : 2 * capacity_;
    if (capacity > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
    char* pages = AllocatePageBuffer(capacity * sizeof(T));
    if (pages == nullptr) throw std::bad_alloc();
    if (size_ > 0) std::memcpy(pages, static_cast<const void*>(data_), size_ * sizeof(T));
    freePages();
    data_ = reinterpret_cast<T*>(pages);
    capacity_ = capacity;
  }
  void freePages() {
    if (data_ != nullptr && data_ != first_.get()) FreePageBuffer(reinterpret_cast<char*>(data_));
  }
  void swap(WorkerGrownList& other) noexcept {
    std::swap(first_, other.first_);
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
  }

  std::unique_ptr<T[]> first_;
  T* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

}  // namespace qobj::platform
