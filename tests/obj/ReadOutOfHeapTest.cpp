// The reads when an allocation on the reading thread throws: this program
// replaces operator new, so that the n-th allocation of the thread that
// arms it throws bad_alloc (once: the message of the failure may take a
// few bytes more).
#include <gtest/gtest.h>

#include <cstdlib>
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

}  // namespace

void* operator new(std::size_t bytes) {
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

}  // namespace
