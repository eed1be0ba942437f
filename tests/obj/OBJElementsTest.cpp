/*
 * Checks the records that hold a model (vectors, faces, chained face links, element lists,
 * materials) and the arrays that store them in fixed-size blocks. Tests read fields such as
 * _count, _lastBlock and _blocks directly, since how storage grows and what a refused allocation
 * leaves behind are checked as closely as the values. Small block sizes let a handful of elements
 * cross a block boundary. Simulated allocation failure outlives the call that sets it, so the
 * tests using it run on a fixture that switches it off. Other tests call block allocation and page
 * release directly, and the last one checks the message printed when a fatal check ends the
 * process.
 */
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <numbers>
#include <vector>

#include "ChildProcess.h"
#include "obj/OBJBasic.h"
#include "obj/OBJElementList.h"
#include "obj/OBJFaceArray.h"
#include "obj/OBJLinkArray.h"
#include "obj/OBJMaterial.h"
#include "obj/OBJVectorArray.h"
#include "obj/OBJ_internal.h"
#include "platform/MemoryBudget_internal.h"
#include "platform/Workers_internal.h"

using namespace WavefrontOBJ;

namespace {

// The arrays own their blocks, so they are handed out by pointer rather than copied. A caller
// passes a small blockSize to spread a few vectors over several blocks.
std::unique_ptr<OBJVectorArray> Positions(std::initializer_list<OBJVector> vs, unsigned long blockSize = 16) {
  auto a = std::make_unique<OBJVectorArray>(blockSize);
  for (const OBJVector& v : vs) a->push_back(v);
  return a;
}

// Texture indices count up from 100 for each vertex listed, so a test can tell them from vertex
// indices. A repeated vertex uses up a number too: {1, 2, 1, 3} offers 100 to 103, and 102 goes
// with the dropped repeat.
OBJFace FaceOf(std::initializer_list<unsigned> vertices) {
  OBJFace f;
  unsigned t = 100;
  for (unsigned v : vertices) f.addVertex(v, t++, 0, true, false);
  return f;
}

class AllocationFailures : public ::testing::Test {
 protected:
  // -1 turns simulated failures off. Doing it in the destructor covers a test body that returns
  // early, which would otherwise leave later tests failing to allocate.
  ~AllocationFailures() override { qobj::obj::FailBlockAllocationsAfter(-1); }
};

}  // namespace

TEST(OBJVector, CrossNormalizeAndRotate) {
  const OBJVector c = OBJVector{1, 0, 0, 1}.cross(OBJVector{0, 1, 0, 1});
  EXPECT_EQ(c.x, 0.0f);
  EXPECT_EQ(c.y, 0.0f);
  EXPECT_EQ(c.z, 1.0f);
  EXPECT_EQ(c.w, 1.0f);

  // The length comes from x, y and z alone: sqrt(9 + 0 + 16) = 5. w is then divided by it as well,
  // 2 / 5 = 0.4.
  const OBJVector v{3, 0, 4, 2};
  const OBJVector n = v.normalizeTo1();
  EXPECT_FLOAT_EQ(n.x, 0.6f);
  EXPECT_FLOAT_EQ(n.z, 0.8f);
  EXPECT_FLOAT_EQ(n.w, 0.4f);  // all four components are scaled
  EXPECT_EQ(v.x, 3.0f);        // the vector itself is unchanged
  // With x, y and z all zero the length is 0 although w is 1, and the division is not guarded:
  // callers get a non-finite x, not a zero vector.
  EXPECT_FALSE(std::isfinite(OBJVector{0, 0, 0, 1}.normalizeTo1().x));

  const float half = float(std::numbers::pi / 2);
  OBJVector a{1, 0, 0, 7};
  a.rotate(0, 0, half);
  // Compared with a tolerance because pi / 2 rounded to float has a cosine that is tiny but not
  // exactly 0. w takes no part in the rotation, so it is compared exactly.
  EXPECT_NEAR(a.x, 0.0f, 1e-6f);
  EXPECT_NEAR(a.y, 1.0f, 1e-6f);
  EXPECT_EQ(a.w, 7.0f);
  OBJVector b{0, 1, 0, 1};
  b.rotate(half, 0, 0);
  EXPECT_NEAR(b.y, 0.0f, 1e-6f);
  EXPECT_NEAR(b.z, 1.0f, 1e-6f);
  OBJVector c2{1, 0, 0, 1};
  c2.rotate(0, half, 0);  // about y: x goes to -z
  EXPECT_NEAR(c2.z, -1.0f, 1e-6f);
}

TEST(OBJFace, DefaultsAndRepeatedCorner) {
  const OBJFace f;
  EXPECT_EQ(f._vertexCount, 0u);
  EXPECT_FALSE(f._hasTexture);
  EXPECT_FALSE(f._hasNormal);
  EXPECT_EQ(f._smoothingGroup, 0u);
  EXPECT_EQ(f._materialIndex, -1);
  EXPECT_EQ(f._normal.w, 1.0f);
  EXPECT_EQ(gNullFace._vertexCount, 0u);
  EXPECT_EQ(gNullFace._materialIndex, -1);
  EXPECT_EQ(gZeroVector.w, 1.0f);
  EXPECT_EQ(gZeroVector.x, 0.0f);
  EXPECT_EQ(gZeroLinks.size(), 0u);

  // The second 1 is dropped and the corners after it close up, so 3 lands at index 2, not 3.
  OBJFace g = FaceOf({1, 2, 1, 3});
  ASSERT_EQ(g._vertexCount, 3u);
  EXPECT_EQ(g._vertexIndices[0], 1u);
  EXPECT_EQ(g._vertexIndices[1], 2u);
  EXPECT_EQ(g._vertexIndices[2], 3u);
  EXPECT_TRUE(g.addVertex(2, 9, 9, false, true));  // repeat: unchanged, true
  EXPECT_EQ(g._vertexCount, 3u);
  EXPECT_TRUE(g._hasTexture);
  EXPECT_TRUE(g.addVertex(4, 9, 9, false, true));  // the last corner's flags win
  EXPECT_FALSE(g._hasTexture);
  EXPECT_TRUE(g._hasNormal);
}

TEST(OBJFace, EightyEightCornersAndNoMore) {
  OBJFace f;
  for (unsigned v = 0; v < 88; ++v) ASSERT_TRUE(f.addVertex(v, v, v, false, false)) << v;
  EXPECT_EQ(f._vertexCount, 88u);
  // Vertex 88 would be the 89th distinct corner. A refusal must leave the flags alone too: both
  // are passed as true here, and _hasTexture stays false.
  EXPECT_FALSE(f.addVertex(88, 0, 0, true, true));
  EXPECT_EQ(f._vertexCount, 88u);
  EXPECT_FALSE(f._hasTexture);
  // A full face still accepts a vertex it already holds, so a false return means that a new corner
  // was lost.
  EXPECT_TRUE(f.addVertex(87, 0, 0, false, false));  // a repeat is still fine
}

TEST(OBJFace, ReverseKeepsTextureOrder) {
  OBJFace f = FaceOf({0, 1, 2, 3});
  // Only the vertex indices turn round. Corner 0 then pairs vertex 3 with texture index 100, which
  // belonged to vertex 0 before.
  f.ReverseFace();
  for (unsigned i = 0; i < 4; ++i) {
    EXPECT_EQ(f._vertexIndices[i], 3 - i);
    EXPECT_EQ(f._textureIndices[i], 100 + i);
  }
  OBJFace odd = FaceOf({5, 6, 7});
  odd.ReverseFace();
  EXPECT_EQ(odd._vertexIndices[0], 7u);
  EXPECT_EQ(odd._vertexIndices[1], 6u);
  EXPECT_EQ(odd._vertexIndices[2], 5u);
}

TEST(OBJFace, CenterAndNormal) {
  const auto p = Positions({{0, 0, 0, 1}, {2, 0, 0, 1}, {0, 2, 0, 1}});
  OBJFace f = FaceOf({0, 1, 2});
  const OBJVector c = f.getCenter(*p);
  EXPECT_FLOAT_EQ(c.x, 2.0f / 3.0f);
  EXPECT_FLOAT_EQ(c.y, 2.0f / 3.0f);
  EXPECT_EQ(c.z, 0.0f);
  EXPECT_EQ(c.w, 1.0f);
  // The two edges from the first corner, (2, 0, 0) and (0, 2, 0), cross to (0, 0, 4) with w = 1.
  // Normalizing divides all four components by 4, which is why w comes out as 0.25.
  const OBJVector n = f.getNormal(*p);
  EXPECT_EQ(n.x, 0.0f);
  EXPECT_EQ(n.y, 0.0f);
  EXPECT_EQ(n.z, 1.0f);
  EXPECT_EQ(n.w, 0.25f);
  f.ComputeNormalAndCenter(*p);
  EXPECT_EQ(f._normal.w, 0.25f);
  EXPECT_FLOAT_EQ(f._center.x, 2.0f / 3.0f);

  // Too few corners for a plane or a centre: the defaults, nothing read beyond.
  const OBJFace empty;
  EXPECT_EQ(empty.getCenter(*p).x, 0.0f);
  EXPECT_EQ(empty.getCenter(*p).w, 1.0f);
  // Two corners have a centre, (0 + 2) / 2 = 1 in x, but span no plane, so the normal keeps its
  // default with w = 1.
  const OBJFace two = FaceOf({0, 1});
  EXPECT_EQ(two.getNormal(*p).z, 0.0f);
  EXPECT_EQ(two.getNormal(*p).w, 1.0f);
  EXPECT_FLOAT_EQ(two.getCenter(*p).x, 1.0f);
}

TEST(OBJFace, CopyLeavesNormalAndCenterAssignmentCopiesThem) {
  const auto p = Positions({{0, 0, 0, 1}, {2, 0, 0, 1}, {0, 2, 0, 1}});
  OBJFace f = FaceOf({0, 1, 2});
  f._smoothingGroup = 4;
  f._materialIndex = 2;
  f.ComputeNormalAndCenter(*p);
  // Copy construction takes the corners, smoothing group and material but resets normal and centre
  // to their defaults. Code that needs them in a new face must assign or compute them again.
  const OBJFace copy(f);
  EXPECT_EQ(copy._vertexCount, 3u);
  EXPECT_EQ(copy._vertexIndices[2], 2u);
  EXPECT_EQ(copy._textureIndices[1], 101u);
  EXPECT_EQ(copy._smoothingGroup, 4u);
  EXPECT_EQ(copy._materialIndex, 2);
  EXPECT_EQ(copy._normal.z, 0.0f);
  EXPECT_EQ(copy._normal.w, 1.0f);
  EXPECT_EQ(copy._center.x, 0.0f);
  OBJFace assigned;
  assigned = f;
  EXPECT_EQ(assigned._normal.z, 1.0f);
  EXPECT_EQ(assigned._normal.w, 0.25f);
  EXPECT_FLOAT_EQ(assigned._center.y, 2.0f / 3.0f);
  EXPECT_EQ(assigned._vertexIndices[1], 1u);
  // Assigning through a reference to the same object is self-assignment, which must leave the
  // corners in place.
  OBJFace& alias = assigned;
  assigned = alias;
  EXPECT_EQ(assigned._vertexCount, 3u);
}

TEST(OBJVectorArray, SecondBlockKeepsFirstElementInPlace) {
  OBJVectorArray a(4);
  EXPECT_EQ(a._lastBlock, -1);
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(a.push_back(OBJVector{float(i), 0, 0, 1}));
  // Growing adds a block and never moves the elements already stored, so a pointer taken now must
  // still hold after the fifth push. A single reallocated buffer would break this.
  const OBJVector* first = &a[0];
  EXPECT_EQ(a._lastBlock, 0);
  ASSERT_TRUE(a.push_back(OBJVector{4, 0, 0, 1}));
  EXPECT_EQ(a._lastBlock, 1);
  EXPECT_EQ(a._blocks.size(), 2u);
  EXPECT_EQ(&a[0], first);
  EXPECT_EQ(a[4].x, 4.0f);
  EXPECT_EQ(a._count, 5u);
}

TEST(OBJVectorArray, ContainsSubsetAndExtract) {
  const auto a = Positions({{0, 0, 0, 1}, {1, 2, 3, 1}}, 1);
  // Elements compare as floats, not as bytes: -0.0f matches 0, while NaN below matches nothing,
  // not even itself. w counts, so (1, 2, 3, 0) is not found.
  EXPECT_TRUE(a->Contains(OBJVector{-0.0f, 0, 0, 1}));
  EXPECT_FALSE(a->Contains(OBJVector{1, 2, 3, 0}));
  const auto nan = Positions({{NAN, 0, 0, 1}});
  EXPECT_FALSE(nan->Contains(OBJVector{NAN, 0, 0, 1}));
  const OBJVectorArray empty(8);
  // An empty array is not treated as a subset, unlike the usual set rule.
  EXPECT_FALSE(empty.IsSubsetOf(*a));
  const auto sub = Positions({{1, 2, 3, 1}});
  EXPECT_TRUE(sub->IsSubsetOf(*a));
  EXPECT_FALSE(a->IsSubsetOf(*sub));

  // Blocks of two put the third vector in a second block, so the copy has to join blocks. It
  // writes four floats per vector, hence room for 12.
  auto three = Positions({{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}}, 2);
  float out[12] = {};
  three->ExtractVertices(out);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(out[i], float(i + 1));
}

// Sizes whose sum or product passes SIZE_MAX are refused, not wrapped
// into a small mapping that the caller then fills as if it were whole.
TEST(BlockStorage, SizesPastSizeMaxAreRefused) {
  struct Case {
    const char* what;
    size_t bytes;
    size_t count;
  };
  const size_t faceBlock = 4000 * sizeof(OBJFace);
  // The first two sizes fit in size_t but pass SIZE_MAX once rounded up to a whole page or huge
  // page. In the third, each block fits but the product wraps to about a third of SIZE_MAX, which
  // would look like a plausible size.
  std::vector<Case> cases = {
      {"a block a page short of SIZE_MAX", SIZE_MAX - 2048, 1},
      {"a block a huge page short of SIZE_MAX", SIZE_MAX - (size_t(1) << 20), 1},
      {"four blocks of a third of SIZE_MAX", SIZE_MAX / 3, 4},
  };
  // A round of a 32 MB file of one-corner faces on a 32-bit host.
  if (SIZE_MAX / faceBlock < 4096) cases.push_back({"face blocks past SIZE_MAX", faceBlock, SIZE_MAX / faceBlock + 1});
  const uint64_t held = qobj::platform::HeldBytes();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<void*> out(c.count, nullptr);
    EXPECT_EQ(qobj::obj::AllocateBlocks(c.bytes, c.count, out.data()), 0u);
    if (c.count == 1) {
      EXPECT_EQ(qobj::obj::AllocateBlock(c.bytes, false, false), nullptr);
    }
    // A refused request must not stay charged to the memory budget.
    EXPECT_EQ(qobj::platform::HeldBytes(), held);
  }
}

// A block size whose bytes pass SIZE_MAX: 2^28 + 1 vectors are 16 bytes
// more than 4 GiB, which a 32-bit size_t wraps to 16.
TEST(BlockStorage, BlockBytesPastSizeMaxRefuseTheFirstElement) {
  const unsigned long blockSize = (1ul << 28) + 1;
  if (SIZE_MAX / sizeof(OBJVector) >= blockSize) {
    GTEST_SKIP() << "a block of 2^28 + 1 vectors is 4 GiB here: it wraps only where size_t is 32 bits";
  }
  OBJVectorArray a(blockSize);
  EXPECT_FALSE(a.push_back(OBJVector{1, 0, 0, 1}));
  EXPECT_EQ(a._count, 0u);
  EXPECT_TRUE(a._blocks.empty());
}

// Pages given back from several threads: every whole page of the ranges
// reads as zero after, the bytes of a page partly outside them and those
// between them are kept; ranges too small for threads to pay, or one
// thread allowed, are left as they are.
TEST(BlockStorage, PagesGivenBackFromThreads) {
  const size_t mb = size_t(1) << 20;
  // The largest case ends at 100 + 40 MB + 8 MB + 40 MB - 100 = 88 MB, so bytes past the second
  // range remain to be checked.
  const size_t bytes = 96 * mb;
  void* mapping = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(mapping, MAP_FAILED);
  auto* base = static_cast<unsigned char*>(mapping);
  struct Case {
    const char* what;
    const char* threads;  // QOBJ_THREADS
    size_t first, second;  // the bytes of the two ranges
    bool released;
  };
  // With a single usable CPU no threads are started, so nothing is released whatever QOBJ_THREADS
  // asks for.
  const bool cpus = qobj::platform::UsableCPUs() > 1;
  const Case cases[] = {
      {"80 MB", nullptr, 40 * mb, 40 * mb - 100, cpus},
      {"80 MB on three threads", "3", 40 * mb, 40 * mb - 100, cpus},
      {"60 MB", nullptr, 30 * mb, 30 * mb, false},
      {"80 MB on one thread", "1", 40 * mb, 40 * mb - 100, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Filled again for each case, because an earlier one may have left zeroed pages.
    std::memset(base, 0xAB, bytes);
    // The first range starts inside a page; the second 8 MB after the first ends.
    unsigned char* first = base + 100;
    unsigned char* second = first + c.first + 8 * mb;
    const std::vector<qobj::obj::PageRange> ranges = {{first, c.first}, {second, c.second}};
    if (c.threads != nullptr) setenv("QOBJ_THREADS", c.threads, 1);
    EXPECT_EQ(qobj::obj::ReleaseFromThreads(ranges), c.released);
    unsetenv("QOBJ_THREADS");
    // Rounds p down to its 4096-byte page and asks whether one range covers that whole page. The
    // first range starts at base + 100, so the page at base is not covered and the one at base +
    // 4096 is.
    const auto inWholePage = [&](const unsigned char* p) {
      for (const qobj::obj::PageRange& range : ranges) {
        const auto start = reinterpret_cast<uintptr_t>(range.at), end = start + range.bytes;
        const uintptr_t page = reinterpret_cast<uintptr_t>(p) & ~uintptr_t(4095);
        if (page >= start && page + 4096 <= end) return true;
      }
      return false;
    };
    size_t wrong = 0;
    // Eight samples per page. Mismatches are counted and checked once, rather than raising a
    // failure for each of nearly 200,000 samples.
    for (size_t i = 0; i < bytes; i += 512) {
      const unsigned char expected = c.released && inWholePage(base + i) ? 0 : 0xAB;
      wrong += base[i] != expected;
    }
    // Bytes just inside and outside the ranges that must survive in every case. first + 3995 is
    // base + 4095, the last byte of the page the range only partly covers.
    for (const unsigned char* p : {first, first + 3995, first + c.first, second - 1, second + c.second}) {
      EXPECT_EQ(*p, 0xAB);
    }
    EXPECT_EQ(wrong, 0u);
  }
  munmap(base, bytes);
}

TEST_F(AllocationFailures, RefusedBlockLeavesArrayUnchanged) {
  OBJVectorArray a(2);
  a.push_back(OBJVector{1, 0, 0, 1});
  a.push_back(OBJVector{2, 0, 0, 1});
  // 0 makes the very next block allocation fail. The block of two is full, so the third push needs
  // one.
  qobj::obj::FailBlockAllocationsAfter(0);
  EXPECT_FALSE(a.push_back(OBJVector{3, 0, 0, 1}));
  EXPECT_EQ(a._count, 2u);
  EXPECT_EQ(a._lastBlock, 0);
  EXPECT_EQ(a._blocks.size(), 1u);
  qobj::obj::FailBlockAllocationsAfter(-1);
  EXPECT_TRUE(a.push_back(OBJVector{3, 0, 0, 1}));
  EXPECT_EQ(a[2].x, 3.0f);
}

TEST(OBJFaceArray, PushCountsAndExtract) {
  OBJFaceArray faces(2);
  const auto p = Positions({{0, 0, 0, 1}, {2, 0, 0, 1}, {0, 2, 0, 1}, {2, 2, 0, 1}});
  OBJFace tri = FaceOf({0, 1, 2});
  tri.ComputeNormalAndCenter(*p);
  ASSERT_TRUE(faces.push_back(tri));
  ASSERT_TRUE(faces.push_back(FaceOf({0, 1, 3, 2})));
  ASSERT_TRUE(faces.push_back(FaceOf({1, 3, 2})));
  // push_back keeps the computed normal, although copy-constructing a face drops it; a w of 1 here
  // would mean the slot was filled by the copy constructor.
  EXPECT_EQ(faces[0]._normal.w, 0.25f);  // stored with its normal
  EXPECT_EQ(faces.FaceTypeCount(3), 2u);
  EXPECT_EQ(faces.FaceTypeCount(4), 1u);
  unsigned count = 99;
  // With no face of five corners the result is null and count is still written, replacing the 99.
  EXPECT_EQ(faces.ExtractFaceIndices(5, count), nullptr);
  EXPECT_EQ(count, 0u);
  unsigned* tris = faces.ExtractFaceIndices(3, count);
  ASSERT_NE(tris, nullptr);
  ASSERT_EQ(count, 2u);
  // Indices lie flat, three per face, in the order the faces were pushed; the quad between the two
  // triangles is skipped.
  const unsigned expected[] = {0, 1, 2, 1, 3, 2};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(tris[i], expected[i]);
  // The caller owns the buffer and releases it with free, not delete[].
  std::free(tris);

  faces.ComputeNormalsAndCenters(*p);
  EXPECT_EQ(faces[1]._center.x, 1.0f);
  EXPECT_EQ(faces[2]._normal.z, 1.0f);
  float color[4] = {1, 2, 3, 4};
  faces.RenderNormals(1.0f, color);
  EXPECT_EQ(color[0], 1.0f);
}

TEST(OBJFaceArray, UncommittedSlotIsReused) {
  OBJFaceArray faces(1);
  OBJFace* slot = faces.beginPush();
  ASSERT_NE(slot, nullptr);
  slot->addVertex(7, 0, 0, false, false);
  EXPECT_EQ(faces._count, 0u);
  // With one face per block, the uncommitted slot already fills the first block. Beginning again
  // must hand back that slot, cleared, instead of opening a second block.
  slot = faces.beginPush();
  EXPECT_EQ(slot->_vertexCount, 0u);  // a fresh face in the same slot
  slot->addVertex(8, 0, 0, false, false);
  faces.commitPush();
  EXPECT_EQ(faces._blocks.size(), 1u);
  EXPECT_EQ(faces[0]._vertexIndices[0], 8u);
  ASSERT_TRUE(faces.push_back(FaceOf({1})));
  EXPECT_EQ(faces._blocks.size(), 2u);
}

TEST(OBJLinks, ChainsOfThirteenAndTwentyFive) {
  OBJLinks l;
  for (unsigned i = 0; i < 13; ++i) ASSERT_TRUE(l.push_back(100 + i));
  // size() adds up the whole chain, while _count covers one record, which holds 12 faces. Index 12
  // is therefore entry 0 of the next record.
  EXPECT_EQ(l.size(), 13u);
  EXPECT_EQ(l._count, 12u);
  ASSERT_NE(l._next, nullptr);
  EXPECT_EQ(l._next->_count, 1u);
  EXPECT_EQ(l._next->_faceIndices[0], 112u);
  EXPECT_EQ(l[12], 112u);
  for (unsigned i = 13; i < 25; ++i) l.push_back(100 + i);
  EXPECT_EQ(l.size(), 25u);
  ASSERT_NE(l._next->_next, nullptr);
  EXPECT_EQ(l._next->_next->_count, 1u);
  EXPECT_EQ(l._next->_next->_next, nullptr);
  for (unsigned i = 0; i < 25; ++i) EXPECT_EQ(l[i], 100 + i);

  const OBJLinks copy(l);  // the chain is copied, not shared
  EXPECT_NE(copy._next, l._next);
  EXPECT_EQ(copy.size(), 25u);
  EXPECT_EQ(copy[24], 124u);
}

TEST(OBJLinkArray, ReserveOnlyWhenEmpty) {
  OBJLinkArray a(4);
  // Nine records in blocks of four take three blocks, so the last block index is 2. Each record
  // starts with no faces.
  ASSERT_TRUE(a.reserve(9));
  EXPECT_EQ(a._count, 9u);
  EXPECT_EQ(a._lastBlock, 2);
  for (unsigned i = 0; i < 9; ++i) EXPECT_EQ(a[i].size(), 0u);
  for (unsigned f = 0; f < 30; ++f) a[8].push_back(f);  // a chain the array must release
  // Reserving is refused once the array holds records, and the existing ones, chains included,
  // stay as they were.
  EXPECT_FALSE(a.reserve(20));
  EXPECT_EQ(a._count, 9u);
  EXPECT_EQ(a._lastBlock, 2);
  EXPECT_EQ(a[8].size(), 30u);

  OBJLinks record;
  for (unsigned f = 0; f < 14; ++f) record.push_back(f);
  EXPECT_TRUE(a.push_back(record));
  EXPECT_EQ(a._count, 10u);
  EXPECT_EQ(a[9][13], 13u);
  // The array's record has its own chain, so it does not depend on the lifetime of the one pushed.
  EXPECT_NE(a[9]._next, record._next);

  OBJLinkArray none(4);
  EXPECT_TRUE(none.reserve(0));
  EXPECT_EQ(none._lastBlock, -1);
}

TEST_F(AllocationFailures, ReserveKeepsCountZeroWhenABlockFails) {
  OBJLinkArray a(4);
  // One block is granted and the second refused. The granted block stays, but the count remains 0,
  // so reserve can be called again.
  qobj::obj::FailBlockAllocationsAfter(1);
  EXPECT_FALSE(a.reserve(9));
  EXPECT_EQ(a._count, 0u);
  EXPECT_EQ(a._lastBlock, 0);
  EXPECT_EQ(a._blocks.size(), 1u);
  qobj::obj::FailBlockAllocationsAfter(-1);
  EXPECT_TRUE(a.reserve(9));
  EXPECT_EQ(a._count, 9u);
  // The retry uses the block kept from the failed attempt: three blocks in total, not four.
  EXPECT_EQ(a._lastBlock, 2);
}

TEST(OBJElementList, GrowsByAFixedStep) {
  OBJElementList list;
  for (unsigned i = 0; i < 1024; ++i) list.addFace(i);
  EXPECT_EQ(list._elements.capacity(), 1024u);
  list.addFace(1024);
  EXPECT_EQ(list._elements.capacity(), 2048u);
  const OBJElementList copy(list);
  // A copy has room for exactly its 1025 elements and does not take over the spare capacity of the
  // source.
  EXPECT_EQ(copy._elements.capacity(), 1025u);
  EXPECT_EQ(copy._elements, list._elements);
}

TEST(OBJMaterial, DefaultsAndCopies) {
  OBJMaterial m;
  EXPECT_TRUE(m._name.empty());
  EXPECT_EQ(m._diffuse[0], 0.0);
  EXPECT_EQ(m._specular[2], 0.0);
  EXPECT_EQ(m._shininess, 0.0);
  // Dissolve and optical density start at 1, unlike the other numbers checked here, which start at
  // 0.
  EXPECT_EQ(m._dissolve, 1.0);
  EXPECT_EQ(m._opticalDensity, 1.0);
  EXPECT_EQ(m._illumination, 0.0);
  m._name = "skin";
  m._ambient[1] = 0.5;
  m._bumpMap = "/m/b.png";
  const OBJMaterial copy(m);
  OBJMaterial assigned;
  assigned = m;
  // The cast gives both pointers the same type, without which the braced list cannot be deduced.
  for (const OBJMaterial* c : {&copy, static_cast<const OBJMaterial*>(&assigned)}) {
    EXPECT_EQ(c->_name, "skin");
    EXPECT_EQ(c->_ambient[1], 0.5);
    EXPECT_EQ(c->_bumpMap, "/m/b.png");
  }
}

using OBJFatalCheckDeathTest = ::testing::Test;

TEST(OBJFatalCheckDeathTest, NamesFunctionModuleAndLine) {
  // The threadsafe style re-executes the test program, which an emulated
  // program cannot do; a plain fork checks the same message.
  GTEST_FLAG_SET(death_test_style, qobj::test::UnderEmulator() ? "fast" : "threadsafe");
  OBJVectorArray v(4);
  // The array is empty, so index 4 fails the check and ends the process. EXPECT_DEATH runs this in
  // a child, so the test carries on. The pattern includes the reported line number and has to
  // follow it when it changes.
  EXPECT_DEATH(v[4], "operator\\[\\].*OBJVectorArray, line 61");
  OBJFaceArray f(4);
  EXPECT_DEATH(f[0], "operator\\[\\].*OBJFaceArray, line 64");
  OBJLinkArray l(4);
  EXPECT_DEATH(l[0], "operator\\[\\].*OBJLinkArray, line 140");
  // Calling the check directly shows where each argument goes in the message: condition, function,
  // module, line.
  EXPECT_DEATH(qobj::obj::FatalCheck(false, "vertexI == vertexICount", "ExtractFaceIndices", "OBJFaceArray", 148),
               "\"vertexI == vertexICount\" failed in ExtractFaceIndices \\(OBJFaceArray, line 148\\)");
}
