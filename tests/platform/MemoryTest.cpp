/*
 * Checks the allocation calls, the byte operations beside them and the page buffers. Most
 * allocation tests take a block, compare its recorded size and the running total gAllocatedMem,
 * then free it. The total and the two error flags are global to the process, so tests compare
 * against a value read at their own start, and the one that forces the total up puts it back.
 * Large blocks are also looked up in /proc/self/maps to see where they lie and that freeing unmaps
 * them.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "Sanitizers.h"

#include "platform/KelvraPlugin.h"
#include "platform/PageBuffer_internal.h"

namespace {

TEST(Memory, AllocationAddsItsSizeAndFreeingLowersNothing) {
  const int32_t before = gAllocatedMem;
  void* block = MY_MEM_MALLOC(1000, "test block");
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(Sys_GetMemSize(block), 1000);
  EXPECT_EQ(gAllocatedMem, before + 1000);
  MY_MEM_FREE(block);
  EXPECT_EQ(gAllocatedMem, before + 1000);

  void* untagged = MY_MEM_MALLOC(7, nullptr);
  ASSERT_NE(untagged, nullptr);
  EXPECT_EQ(Sys_GetMemSize(untagged), 7);
  // The first block is already freed, yet its 1000 bytes still count: 1000 + 7.
  EXPECT_EQ(gAllocatedMem, before + 1007);
  MY_MEM_FREE(untagged);
}

TEST(Memory, NullIsSizeZeroAndFreeingItDoesNothing) {
  EXPECT_EQ(Sys_GetMemSize(nullptr), 0);
  MY_MEM_FREE(nullptr);
}

TEST(Memory, BlocksAreAlignedForAnyFundamentalType) {
  // Size 0 must also give a real, aligned block, not null.
  for (int32_t size : {0, 1, 3, 16, 17, 4096}) {
    SCOPED_TRACE(size);
    void* block = MY_MEM_MALLOC(size, "aligned");
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % alignof(std::max_align_t), 0u);
    MY_MEM_FREE(block);
  }
}

TEST(Memory, EveryAllocationClearsTheSkipFlag) {
  gMem_SkipNExtErrorMessage = 1;
  void* block = MY_MEM_MALLOC(8, "skip");
  EXPECT_EQ(gMem_SkipNExtErrorMessage, 0);
  MY_MEM_FREE(block);

  gMem_SkipNExtErrorMessage = 1;
  // A refused request clears the flag just as a successful one does.
  EXPECT_EQ(MY_MEM_MALLOC(-1, "skip"), nullptr);
  EXPECT_EQ(gMem_SkipNExtErrorMessage, 0);
}

TEST(Memory, FailureFlagStaysSetThroughLaterSuccesses) {
  const int32_t before = gAllocatedMem;
  EXPECT_EQ(MY_MEM_MALLOC(-5, "negative"), nullptr);
  EXPECT_EQ(gMemAllocationFailed, 1);
  // A refused size must not reach the total; adding -5 would lower it.
  EXPECT_EQ(gAllocatedMem, before);
  void* block = MY_MEM_MALLOC(16, "after failure");
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(gMemAllocationFailed, 1);
  MY_MEM_FREE(block);
  EXPECT_EQ(MY_MEM_MALLOC_CLEAR(-5, "negative"), nullptr);
}

TEST(Memory, TotalStopsAtTheLargestCountInsteadOfWrapping) {
  const int32_t saved = gAllocatedMem;
  // 10 below the maximum plus 100 would pass it by 90, so the total is pinned at the maximum.
  gAllocatedMem = std::numeric_limits<int32_t>::max() - 10;
  void* block = MY_MEM_MALLOC(100, "overflow");
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(gAllocatedMem, std::numeric_limits<int32_t>::max());
  MY_MEM_FREE(block);
  // Later tests expect the total to grow by each block's size, which a total left at its maximum
  // could not do.
  gAllocatedMem = saved;
}

TEST(Memory, ClearedBlockIsZero) {
  // Dirty a block of the same size first so that a reused one would show.
  void* dirty = MY_MEM_MALLOC(256, "dirty");
  ASSERT_NE(dirty, nullptr);
  Sys_MemSet(dirty, 0xA5, 256);
  MY_MEM_FREE(dirty);

  auto* block = static_cast<unsigned char*>(MY_MEM_MALLOC_CLEAR(256, "clear"));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(Sys_GetMemSize(block), 256);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(block[i], 0) << i;
  MY_MEM_FREE(block);
}

// The address sanitizer build reports any byte written into an empty block.
TEST(Memory, ClearedBlockOfSizeZeroWritesNothing) {
  const int32_t before = gAllocatedMem;
  void* block = MY_MEM_MALLOC_CLEAR(0, "empty");
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(Sys_GetMemSize(block), 0);
  EXPECT_EQ(gAllocatedMem, before);
  MY_MEM_FREE(block);
}

constexpr int32_t kLargePage = int32_t(2) << 20;

// The start of the mapping of /proc/self/maps that holds `at`, or 0.
uintptr_t MappingStart(const void* at) {
  const auto address = reinterpret_cast<uintptr_t>(at);
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    std::istringstream range(line);
    uintptr_t start = 0, end = 0;
    char dash = 0;
    range >> std::hex >> start >> dash >> end;
    // A line begins with start-end in hex and the end is exclusive, so an address equal to it
    // belongs to the next mapping.
    if (start <= address && address < end) return start;
  }
  return 0;
}

TEST(Memory, LargeBlocksKeepTheirSizeAndCount) {
  // One byte below, at and above the 2 MB threshold, and a size that is no whole number of large
  // pages.
  for (int32_t size : {kLargePage - 1, kLargePage, kLargePage + 1, 5 * kLargePage + 3}) {
    SCOPED_TRACE(size);
    const int32_t before = gAllocatedMem;
    auto* block = static_cast<unsigned char*>(MY_MEM_MALLOC(size, "large"));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(Sys_GetMemSize(block), size);
    EXPECT_EQ(gAllocatedMem - before, size);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % alignof(std::max_align_t), 0u);
    block[0] = 1;
    // Writing the last byte shows that the block is usable to its full size, beyond any rounding.
    block[size - 1] = 2;
    EXPECT_EQ(block[0] + block[size - 1], 3);
    MY_MEM_FREE(block);
  }
}

// Blocks of 2 MB and more are mappings of their own, on a large-page
// boundary, and are gone from the address space once freed.
TEST(Memory, LargeBlocksAreMappingsOnLargePageBoundaries) {
  if (qobj::test::kAddressSanitized) GTEST_SKIP() << "the heap serves every block under AddressSanitizer";
  for (int32_t size : {kLargePage, 7 * kLargePage + 5}) {
    SCOPED_TRACE(size);
    void* block = MY_MEM_MALLOC(size, "large");
    ASSERT_NE(block, nullptr);
    const uintptr_t start = MappingStart(block);
    ASSERT_NE(start, 0u);
    EXPECT_EQ(start % uintptr_t(kLargePage), 0u);
    // The block does not start the mapping itself; fewer than 64 bytes may lie before it.
    EXPECT_LT(reinterpret_cast<uintptr_t>(block) - start, 64u);
    MY_MEM_FREE(block);
    // Only the address is looked up, the freed block is not read. MappingStart gives 0 when
    // nothing is mapped there now.
    EXPECT_NE(MappingStart(block), start);
  }
}

TEST(Memory, ClearedLargeBlockIsZero) {
  const int32_t size = 3 * kLargePage + 11;
  void* dirty = MY_MEM_MALLOC(size, "dirty");
  ASSERT_NE(dirty, nullptr);
  Sys_MemSet(dirty, 0xA5, size);
  MY_MEM_FREE(dirty);

  auto* block = static_cast<unsigned char*>(MY_MEM_MALLOC_CLEAR(size, "clear"));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(Sys_GetMemSize(block), size);
  for (int32_t i = 0; i < size; ++i) ASSERT_EQ(block[i], 0) << i;
  MY_MEM_FREE(block);
}

std::vector<unsigned char> Sequence(size_t n) {
  std::vector<unsigned char> bytes(n);
  // Counting from 1 keeps 0 out of short sequences, so a byte cleared by mistake shows.
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<unsigned char>(i + 1);
  return bytes;
}

TEST(Memory, SetOverOddAddress) {
  std::vector<unsigned char> bytes(16, 0);
  // Covers bytes 3 to 13, with neither end on a word boundary. The value 200 does not fit a signed
  // char.
  Sys_MemSet(bytes.data() + 3, 200, 11);
  for (size_t i = 0; i < bytes.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(bytes[i], (i >= 3 && i < 14) ? 200 : 0);
  }
}

TEST(Memory, CopyAndZero) {
  const auto source = Sequence(10);
  // The 0xEE at each end would show a copy that starts early or runs long.
  std::vector<unsigned char> target(12, 0xEE);
  Sys_MemCopy(target.data() + 1, source.data(), 10);
  EXPECT_EQ(target, (std::vector<unsigned char>{0xEE, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0xEE}));
  Sys_MemZero(target.data() + 2, 3);
  EXPECT_EQ(target, (std::vector<unsigned char>{0xEE, 1, 0, 0, 0, 5, 6, 7, 8, 9, 10, 0xEE}));
}

TEST(Memory, MoveHandlesOverlapBothWays) {
  auto up = Sequence(8);
  // A plain forward copy would read bytes it had just written and give 1, 2, 1, 2, 1, 2, 1, 8.
  Sys_MemMove(up.data() + 2, up.data(), 5);
  EXPECT_EQ(up, (std::vector<unsigned char>{1, 2, 1, 2, 3, 4, 5, 8}));
  auto down = Sequence(8);
  // Here a backward copy is the one that fails, so the direction must follow the overlap.
  Sys_MemMove(down.data(), down.data() + 2, 5);
  EXPECT_EQ(down, (std::vector<unsigned char>{3, 4, 5, 6, 7, 6, 7, 8}));
}

TEST(Memory, CountOfZeroOrLessDoesNothing) {
  // Taken as an unsigned size, a negative count would become huge and run past the 8 bytes.
  for (int32_t count : {0, -1, std::numeric_limits<int32_t>::min()}) {
    SCOPED_TRACE(count);
    auto bytes = Sequence(8);
    const auto original = bytes;
    const auto other = std::vector<unsigned char>(8, 0x77);
    Sys_MemCopy(bytes.data(), other.data(), count);
    Sys_MemMove(bytes.data(), other.data(), count);
    Sys_MemSet(bytes.data(), 0x55, count);
    Sys_MemZero(bytes.data(), count);
    EXPECT_EQ(bytes, original);
  }
}

// Buffers taken from a run outlive it and one another; the ones not taken
// go with the run.
// Sizes whose pages and header pass SIZE_MAX give no buffer, whatever the
// machine's page size.
TEST(PageBuffer, SizesPastSizeMaxGiveNone) {
  const size_t page = size_t(sysconf(_SC_PAGESIZE));
  // SIZE_MAX wraps when rounded up to pages. The last size is already a multiple of the page, so
  // only adding the header carries it past the end.
  for (size_t bytes : {SIZE_MAX, SIZE_MAX - page, SIZE_MAX - page + 1}) {
    SCOPED_TRACE(bytes);
    EXPECT_EQ(qobj::platform::AllocatePageBuffer(bytes), nullptr);
  }
}

TEST(PageBufferRun, EachBufferIsTakenOnceAndLivesOnItsOwn) {
  std::vector<qobj::platform::PageBuffer> kept;
  {
    qobj::platform::PageBufferRun run(5, 10000);
    ASSERT_GE(run.capacity(), 10000u);
    for (size_t k : {3u, 0u, 1u}) {
      qobj::platform::PageBuffer b = run.take(k);
      ASSERT_NE(b, nullptr);
      // Fills the whole capacity, which may exceed the 10000 bytes asked for, so buffers that
      // overlap would spoil each other's letter: d, a and b for 3, 0 and 1.
      std::memset(b.get(), int('a' + k), run.capacity());
      kept.push_back(std::move(b));
    }
    // Buffer 3 is already taken, and 5 is one past the last index of a run of five.
    EXPECT_EQ(run.take(3), nullptr);
    EXPECT_EQ(run.take(5), nullptr);
  }
  // Frees buffer 0, filled with a, after the run is gone; d and b must remain intact.
  kept.erase(kept.begin() + 1);
  for (size_t i = 0; i < kept.size(); ++i) {
    const char want = i == 0 ? 'd' : 'b';
    EXPECT_EQ(kept[i][0], want);
    EXPECT_EQ(kept[i][9999], want);
  }
}

}  // namespace
