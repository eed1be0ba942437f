/*
 * Stores lines back to back in blocks and walks them by searching for line feeds, with no index of
 * line starts. Text enters by copying into the last block or by adopting a finished one, and a
 * line stays within a single block, which the iterator relies on. Each change of held_ is matched
 * by a NoteHeld call, so the memory count outside the list follows the blocks it owns.
 */
#include <algorithm>
#include <cstring>
#include <new>

#include "commands/LeanOBJ.h"

#include <utility>

#include "platform/MemoryBudget_internal.h"
#include "platform/PageBuffer_internal.h"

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

// Steps over the line feed; when that reaches the end of the block's text, goes on to the next
// block that holds any.
void LeanLineList::const_iterator::Advance() {
  start_ = end_ + 1;
  const Block* b = &(*blocks_)[block_];
  while (start_ == b->data.get() + b->used) {
    if (++block_ == blocks_->size()) {
      // A null start_ is the end position, since comparison looks at start_ alone.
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

LeanLineList::~LeanLineList() { qobj::platform::NoteHeld(-int64_t(held_)); }

LeanLineList::LeanLineList(LeanLineList&& other) noexcept
    : blocks_(std::move(other.blocks_)),
      bytes_(std::exchange(other.bytes_, 0)),
      held_(std::exchange(other.held_, 0)) {
  other.blocks_.clear();
}

LeanLineList& LeanLineList::operator=(LeanLineList&& other) noexcept {
  if (this != &other) {
    // Clearing first means the swaps leave the other list empty, with its count at zero.
    clear();
    std::swap(blocks_, other.blocks_);
    std::swap(bytes_, other.bytes_);
    std::swap(held_, other.held_);
  }
  return *this;
}

// Nothing in the list has changed yet if the allocation throws.
void LeanLineList::AddBlock(size_t capacity) {
  Block b;
  b.capacity = std::max(kBlockSize, capacity);
  // Left uninitialised: untouched pages of the last block cost nothing.
  b.data = qobj::platform::MakePageBuffer(b.capacity);
  if (b.data == nullptr) throw std::bad_alloc();
  blocks_.push_back(std::move(b));
  held_ += blocks_.back().capacity;
  qobj::platform::NoteHeld(int64_t(blocks_.back().capacity));
}

char* LeanLineList::Reserve(size_t bytes) {
  // The free tail of a block is given up when a line does not fit: with 10 bytes left, a line of
  // 12 and its line feed start a new block.
  if (blocks_.empty() || blocks_.back().capacity - blocks_.back().used < bytes) AddBlock(bytes);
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
}

void LeanLineList::append(std::string_view text) {
  if (text.empty()) return;
  if (text.back() != '\n') {
    const size_t last = text.rfind('\n');
    // "a\nb" gives whole = 2: "a\n" is appended as whole lines and "b" goes through push_back,
    // which adds the line feed.
    const size_t whole = last == std::string_view::npos ? 0 : last + 1;
    append(text.substr(0, whole));
    push_back(text.substr(whole));
    return;
  }
  while (!text.empty()) {
    const size_t room = blocks_.empty() ? 0 : blocks_.back().capacity - blocks_.back().used;
    size_t take = text.size();
    if (take > room) {
      // As many whole lines as fit; a line never straddles two blocks.
      const void* lf = room > 0 ? memrchr(text.data(), '\n', room) : nullptr;
      take = lf != nullptr ? size_t(static_cast<const char*>(lf) - text.data()) + 1 : 0;
    }
    if (take == 0) {
      // Not even the first line fits, so the new block is made large enough for it and the next
      // round is sure to copy something.
      AddBlock(text.find('\n') + 1);
      continue;
    }
    Block& b = blocks_.back();
    std::memcpy(b.data.get() + b.used, text.data(), take);
    b.used += take;
    bytes_ += take;
    text.remove_prefix(take);
  }
}

// The caller vouches for the block's form: the last used byte must be a line feed, or the iterator
// finds no end for the last line.
void LeanLineList::appendBlock(BlockMemory block, size_t used, size_t capacity) {
  if (used == 0) return;
  Block b;
  b.data = std::move(block);
  b.used = used;
  b.capacity = capacity;
  blocks_.push_back(std::move(b));
  bytes_ += used;
  held_ += capacity;
  qobj::platform::NoteHeld(int64_t(capacity));
}

size_t LeanLineList::size() const {
  size_t lines = 0;
  for (const Block& b : blocks_) {
    const char* end = b.data.get() + b.used;
    for (const char* p = b.data.get(); (p = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)))) != nullptr;
         ++p)
      ++lines;
  }
  return lines;
}

void LeanLineList::clear() {
  // Swapping with an empty vector also releases the vector's own storage, which clear() would
  // keep.
  std::vector<Block>().swap(blocks_);
  bytes_ = 0;
  qobj::platform::NoteHeld(-int64_t(std::exchange(held_, 0)));
}
