// The reads when an allocation on the reading thread throws: this program
// replaces operator new, so that the n-th allocation of the thread that
// arms it throws bad_alloc (once: the message of the failure may take a
// few bytes more). It also notes the sizes of the large allocations of a
// thread that asks, to see how often a list is allocated.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "TempDir.h"
#include "obj/OBJModel.h"
#include "obj/OBJParallelRead_internal.h"
#include "obj/ReferenceReader.h"

namespace {

thread_local long tAllocationsLeft = -1;  // negative: never throw

// Allocations of at least kLargeBytes while tNoteLarge, noted without
// allocating.
constexpr std::size_t kLargeBytes = std::size_t(256) << 10;
thread_local bool tNoteLarge = false;
thread_local std::size_t tLarge[64];
thread_local std::size_t tLargeCount = 0;

}  // namespace

void* operator new(std::size_t bytes) {
  if (tNoteLarge && bytes >= kLargeBytes && tLargeCount < std::size(tLarge)) tLarge[tLargeCount++] = bytes;
  if (tAllocationsLeft == 0) {
    tAllocationsLeft = -1;
    throw std::bad_alloc();
  }
  if (tAllocationsLeft > 0) --tAllocationsLeft;
  if (void* p = std::malloc(bytes != 0 ? bytes : 1)) return p;
  throw std::bad_alloc();
}
// GCC takes the free() of what this operator new gave for a mismatch.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using qobj::obj::ParallelReadTuning;
using WavefrontOBJ::OBJModel;

// Groups, materials, smoothing groups and faces across many small rounds.
std::string Text() {
  std::string text = "mtllib none.mtl\n";
  for (int i = 0; i < 3000; ++i) {
    text += "v " + std::to_string(i) + " 1 2\nvt 0.5 0.5\n";
    if (i % 40 == 39) {
      text += "g part" + std::to_string(i % 120) + " shared\nusemtl m" + std::to_string(i % 7) + "\ns " +
              std::to_string(i % 50) + "\n";
    }
    if (i >= 2) text += "f -1/-1 -2/-2 -3/-3\n";
  }
  return text;
}

struct Outcome {
  bool threw = false;
  bool result = false;
  std::unique_ptr<OBJModel> model;
};

Outcome ReadFailingAt(const std::string& path, long allocation, const ParallelReadTuning& tuning) {
  Outcome o;
  o.model = std::make_unique<OBJModel>(true);
  qobj::obj::SetParallelReadTuning(&tuning);
  std::string argument = path;
  tAllocationsLeft = allocation;
  try {
    o.result = o.model->read(std::move(argument), false);
  } catch (...) {
    o.threw = true;
  }
  tAllocationsLeft = -1;
  qobj::obj::SetParallelReadTuning(nullptr);
  return o;
}

ParallelReadTuning Parallel() {
  ParallelReadTuning t;
  t.minFileBytes = 0;
  t.windowBytes = 8192;
  t.leastRoundBytes = 2048;
  t.chunkBytes = 512;
  t.threads = 3;
  t.minElementsPerMB = 0;
  return t;
}

ParallelReadTuning LineByLine() {
  ParallelReadTuning t;
  t.minFileBytes = SIZE_MAX;
  return t;
}

// At every allocation of the reading thread, in turn: the read never
// throws, and gives the whole model or fails with the memory's message.
TEST(ReadOutOfHeap, FailsWithTheMemorysMessageOrReadsTheWholeModel) {
  qobj::test::TempDir dir;
  const std::string path = dir.write("model.obj", Text());
  const struct {
    const char* name;
    ParallelReadTuning tuning;
  } reads[] = {{"line by line", LineByLine()}, {"in parallel", Parallel()}};
  for (const auto& read : reads) {
    SCOPED_TRACE(read.name);
    const Outcome full = ReadFailingAt(path, -1, read.tuning);
    ASSERT_TRUE(full.result);
    long failed = 0;
    for (long n = 0; n < 4000; n += n < 200 ? 1 : 37) {
      SCOPED_TRACE(n);
      const Outcome o = ReadFailingAt(path, n, read.tuning);
      ASSERT_FALSE(o.threw);
      if (o.result) {
        // A list whose trim to its stepped capacity found no memory keeps
        // the larger one.
        const std::string difference = qobj::test::CompareModels(*full.model, *o.model);
        EXPECT_TRUE(difference.empty() || difference.find("capacity differs") != std::string::npos) << difference;
      } else {
        ++failed;
        EXPECT_EQ(o.model->_errorText.rfind("Out of memory at (", 0), 0u) << o.model->_errorText;
      }
    }
    EXPECT_GT(failed, 0);
  }
}

// Lists of a hundred thousand entries over a hundred rounds, with groups
// taken up again and a line-by-line stretch between the rounds (a round
// with a message): the parallel read allocates each list once at the
// capacity the line-by-line read leaves it with, rather than growing it
// round by round and copying it into that capacity at the end; only the
// stretch, which appends line by line, may grow it once more before.
TEST(ReadOutOfHeap, ParallelReadAllocatesEachListOnce) {
  qobj::test::TempDir dir;
  const auto Faces = [](int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += "f 1 2 3\n";
    return out;
  };
  dir.write("lib.mtl", "newmtl red\nKd 1 0 0\n");
  const std::string head = "mtllib lib.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl red\ng a\n";
  const struct {
    const char* name;
    std::string text;
    size_t mostPerList;  // large allocations of a list
  } cases[] = {
      {"rounds only", head + Faces(90000) + "g b\n" + Faces(70000) + "g a\n" + Faces(40000), 1},
      {"a line-by-line stretch between",
       head + Faces(90000) + "f 1/x 2 3\n" + Faces(40000) + "g a\n" + Faces(70000), 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.write("lists.obj", c.text);
    ParallelReadTuning tuning = Parallel();
    tuning.windowBytes = 16384;
    tuning.leastRoundBytes = 16384;
    tuning.chunkBytes = 1024;
    auto model = std::make_unique<OBJModel>(true);
    qobj::obj::SetParallelReadTuning(&tuning);
    const uint64_t completed = qobj::obj::ParallelReadsCompleted();
    tLargeCount = 0;
    tNoteLarge = true;
    const bool read = model->read(path, false);
    tNoteLarge = false;
    qobj::obj::SetParallelReadTuning(nullptr);
    ASSERT_TRUE(read);
    EXPECT_EQ(qobj::obj::ParallelReadsCompleted(), completed + 1);
    std::vector<size_t> capacities;
    for (auto const& [name, list] : model->_groups) capacities.push_back(list._elements.capacity() * sizeof(uint32_t));
    for (auto const& list : model->_materialFaces) capacities.push_back(list._elements.capacity() * sizeof(uint32_t));
    ASSERT_EQ(capacities.size(), c.mostPerList == 1 ? 3u : 2u);
    const std::vector<size_t> large(tLarge, tLarge + tLargeCount);
    std::string sizes;
    for (const size_t bytes : large) sizes += " " + std::to_string(bytes);
    SCOPED_TRACE("large allocations:" + sizes);
    for (const size_t bytes : capacities) {
      EXPECT_EQ(std::count(large.begin(), large.end(), bytes), std::count(capacities.begin(), capacities.end(), bytes))
          << bytes;
    }
    EXPECT_LE(large.size(), capacities.size() * c.mostPerList);
  }
}

}  // namespace
