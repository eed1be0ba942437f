#include <algorithm>
#include <cstring>

#include "commands/LeanOBJ.h"

namespace {

// Large enough that a file is written in few calls, small enough that the
// unused tail of the last block costs little.
constexpr size_t kBlockSize = size_t(1) << 20;

}  // namespace

LeanLineList::const_iterator::const_iterator(const std::vector<Block>* blocks, size_t block,
                                             const char* start)
    : blocks_(blocks), block_(block), start_(start) {
  FindEnd();
}

void LeanLineList::const_iterator::FindEnd() {
  if (start_ == nullptr) return;
  const Block& b = (*blocks_)[block_];
  // Every line in a block is followed by its line feed in the same block.
  end_ = static_cast<const char*>(std::memchr(start_, '\n', size_t(b.data.get() + b.used - start_)));
}

void LeanLineList::const_iterator::Advance() {
  start_ = end_ + 1;
  const Block* b = &(*blocks_)[block_];
  while (start_ == b->data.get() + b->used) {
    if (++block_ == blocks_->size()) {
      start_ = end_ = nullptr;
      return;
    }
    b = &(*blocks_)[block_];
    start_ = b->data.get();
  }
  FindEnd();
}

LeanLineList::const_iterator LeanLineList::begin() const {
  for (size_t i = 0; i < blocks_.size(); ++i)
    if (blocks_[i].used > 0) return const_iterator(&blocks_, i, blocks_[i].data.get());
  return end();
}

char* LeanLineList::Reserve(size_t bytes) {
  if (blocks_.empty() || blocks_.back().capacity - blocks_.back().used < bytes) {
    Block b;
    b.capacity = std::max(kBlockSize, bytes);
    // Left uninitialised: untouched pages of the last block cost nothing.
    b.data.reset(new char[b.capacity]);
    blocks_.push_back(std::move(b));
  }
  Block& b = blocks_.back();
  char* at = b.data.get() + b.used;
  b.used += bytes;
  bytes_ += bytes;
  return at;
}

void LeanLineList::push_back(std::string_view line) {
  char* at = Reserve(line.size() + 1);
  if (!line.empty()) std::memcpy(at, line.data(), line.size());
  at[line.size()] = '\n';
  lines_ += 1 + size_t(std::count(line.begin(), line.end(), '\n'));
}

void LeanLineList::clear() {
  std::vector<Block>().swap(blocks_);
  lines_ = 0;
  bytes_ = 0;
}
