// Chunks laid out on several threads are handed on in order, and a chunk
// that cannot be laid out ends the work with a leading run handed on.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "text/Chunks_internal.h"

namespace {

using qobj::text::ChunkBuffer;
using qobj::text::LayOutInOrder;

// Chunk k is its number as text; every seventh takes a little longer, so
// that threads finish out of order and run ahead of the window.
bool Format(size_t k, ChunkBuffer& buffer) {
  if (k % 7 == 3) std::this_thread::sleep_for(std::chrono::microseconds(200));
  buffer.put(std::to_string(k) + ";");
  return true;
}

TEST(LayOutInOrder, ChunksAreHandedOnInOrder) {
  for (const unsigned threads : {1u, 2u, 8u}) {
    for (const size_t count : {size_t(0), size_t(1), size_t(5), size_t(500)}) {
      SCOPED_TRACE(std::to_string(threads) + " threads, " + std::to_string(count) + " chunks");
      std::string expected, got;
      for (size_t k = 0; k < count; ++k) expected += std::to_string(k) + ";";
      std::atomic<size_t> slotMisuse{0};
      std::vector<std::atomic<int>> inSlot(qobj::text::SlotCount(threads));
      const bool complete = LayOutInOrder(
          count, threads,
          [&](size_t k, size_t slot, ChunkBuffer& buffer) {
            if (slot >= inSlot.size() || inSlot[slot].fetch_add(1) != 0) ++slotMisuse;
            const bool done = Format(k, buffer);
            if (slot < inSlot.size()) inSlot[slot].fetch_sub(1);
            return done;
          },
          [&](ChunkBuffer& buffer) { got.append(buffer.data(), buffer.size()); });
      EXPECT_TRUE(complete);
      EXPECT_EQ(got, expected);
      EXPECT_EQ(slotMisuse.load(), 0u);
    }
  }
}

TEST(LayOutInOrder, AFailedChunkEndsTheWork) {
  constexpr size_t kCount = 400, kFailing = 123;
  for (const unsigned threads : {1u, 8u}) {
    SCOPED_TRACE(threads);
    std::atomic<size_t> furthest{0};
    std::vector<size_t> handedOn;
    const bool complete = LayOutInOrder(
        kCount, threads,
        [&](size_t k, size_t, ChunkBuffer& buffer) {
          for (size_t seen = furthest.load(); k > seen && !furthest.compare_exchange_weak(seen, k);) {
          }
          return k != kFailing && Format(k, buffer);
        },
        [&](ChunkBuffer& buffer) { handedOn.push_back(std::stoul(std::string(buffer.data(), buffer.size()))); });
    EXPECT_FALSE(complete);
    // A leading run, which stops before the failed chunk.
    for (size_t i = 0; i < handedOn.size(); ++i) EXPECT_EQ(handedOn[i], i);
    EXPECT_LE(handedOn.size(), kFailing);
    // No chunk a window beyond the failed one is laid out: its slot is
    // freed only once the failure has been seen.
    EXPECT_LT(furthest.load(), kFailing + (threads > 1 ? qobj::text::SlotCount(threads) : 1));
  }
}

// Whichever thread hands a chunk on, only one does at a time, and the
// others go on laying out meanwhile: a slow hand-on does not stop the
// layout of the chunks behind it.
TEST(LayOutInOrder, OneChunkIsHandedOnAtATime) {
  constexpr size_t kCount = 300;
  std::atomic<int> handing{0}, overlaps{0}, laidOutWhileHanding{0};
  size_t handedOn = 0;
  const bool complete = LayOutInOrder(
      kCount, 8,
      [&](size_t k, size_t, ChunkBuffer& buffer) {
        if (handing.load() > 0) ++laidOutWhileHanding;
        return Format(k, buffer);
      },
      [&](ChunkBuffer&) {
        if (handing.fetch_add(1) != 0) ++overlaps;
        std::this_thread::sleep_for(std::chrono::microseconds(50));
        ++handedOn;
        handing.fetch_sub(1);
      });
  EXPECT_TRUE(complete);
  EXPECT_EQ(handedOn, kCount);
  EXPECT_EQ(overlaps.load(), 0);
  EXPECT_GT(laidOutWhileHanding.load(), 0);
}

// Room that with what the buffer holds passes SIZE_MAX is refused: a
// wrapped sum would give a small buffer for a large write.
TEST(ChunkBuffer, RoomPastSizeMaxIsRefused) {
  ChunkBuffer buffer;
  buffer.put("abc");
  EXPECT_THROW(buffer.reserve(SIZE_MAX - 1), std::bad_alloc);
  EXPECT_EQ(buffer.size(), 3u);
  EXPECT_EQ(std::string(buffer.data(), buffer.size()), "abc");
}

}  // namespace
