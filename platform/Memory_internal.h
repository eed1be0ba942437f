// The owner of one block of tracked memory: taken with MY_MEM_MALLOC and
// given back with MY_MEM_FREE on every path out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <utility>

#include "platform/Memory.h"

namespace qobj::platform {

class TrackedBlock {
 public:
  // The largest block MY_MEM_MALLOC takes.
  static constexpr int64_t kMaxSize = std::numeric_limits<int32_t>::max();

  TrackedBlock() = default;
  // A new block of `size` bytes, or none for a size MY_MEM_MALLOC cannot
  // take or a failed allocation.
  TrackedBlock(int64_t size, const char* tag)
      : data_(size >= 0 && size <= kMaxSize
                  ? static_cast<uint8_t*>(MY_MEM_MALLOC(static_cast<int32_t>(size), tag))
                  : nullptr),
        size_(data_ ? static_cast<size_t>(size) : 0) {}
  // Takes over a block that MY_MEM_MALLOC made, such as LoadFromFile's.
  static TrackedBlock Adopt(void* block, size_t size) {
    TrackedBlock b;
    b.data_ = static_cast<uint8_t*>(block);
    b.size_ = block ? size : 0;
    return b;
  }
  ~TrackedBlock() { MY_MEM_FREE(data_); }
  TrackedBlock(TrackedBlock&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}
  TrackedBlock& operator=(TrackedBlock&& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    return *this;
  }

  explicit operator bool() const { return data_ != nullptr; }
  uint8_t* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

}  // namespace qobj::platform
