/*
 * Checks the questions a model answers about its groups, smoothing groups and vertex links, and
 * the extraction of one group as a model of its own. Vertex ranges are spans from the lowest to
 * the highest index used, and extraction builds on the same span. Questions about things that
 * don't exist get a neutral value, except for getGroupElements, which throws. Vertex links must be
 * built with LinkVertsToFaces before they tell anything.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

#include "ModelBuilder.h"

namespace {

using namespace qobj::test;

// The count is highest minus lowest plus one, so 7 to 12 gives 6, but a span of a single vertex
// gives 0. The count alone therefore can't tell such a group from an empty one; first can, being 3
// in the one case and the vertex count 13 in the other.
TEST(GroupVertexRange, SpansInUnsignedArithmetic) {
  auto m = NewModel();
  AddVertices(*m, 13);
  AddFace(*m, {{7, 9}, {"a"}});
  AddFace(*m, {{12, 9, 8}, {"a"}});
  AddFace(*m, {{3}, {"single"}});
  AddFace(*m, {{3}, {"single"}});
  AddFace(*m, {{0, 1, 2}, {"low"}});
  // Entered by hand, since a group made through AddFace would have a face. Its index 3 is its
  // place in _groupNames.
  m->_groupNames.push_back("empty");
  m->_groups["empty"];

  struct Case {
    unsigned int group;
    unsigned int first, count;
  };
  const Case cases[] = {
      {0, 7, 6},     // 7, 9 and 12: 8, 10 and 11 are inside the span
      {1, 3, 0},     // faces that together use one vertex: 0, not 1
      {2, 0, 3},     //
      {3, 13, 0},    // no faces: first stays the vertex count
      {4, 13, 0},    // index equal to the group count
      {UINT32_MAX, 13, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.group);
    // A value no case expects, to show that first is written even when the count is 0.
    unsigned int first = 12345;
    EXPECT_EQ(m->GetGroupVertexRange(c.group, first), c.count);
    EXPECT_EQ(first, c.first);
  }
}

TEST(GroupVertexRange, ModelWithoutVertices) {
  auto m = NewModel();
  unsigned int first = 99;
  EXPECT_EQ(m->GetGroupVertexRange(0, first), 0u);
  EXPECT_EQ(first, 0u);
  EXPECT_EQ(m->GetSmoothingGroupVertexRange(0, first), 0u);
  EXPECT_EQ(first, 0u);
  // Without any vector array at all the count is 0 as well.
  delete m->_vertices;
  // Cleared so that nothing later reaches the deleted array.
  m->_vertices = nullptr;
  EXPECT_EQ(m->GetGroupVertexRange(0, first), 0u);
  EXPECT_EQ(first, 0u);
}

// These queries take the smoothing number itself, not an index as the group query does. Number 3
// has faces using 4 to 6 and 5, 15, 16, so its span is 4 to 16, or 13 vertices, although the face
// between them belongs to number 0.
TEST(SmoothingGroupQueries, SpanAndFaceCount) {
  auto m = NewModel();
  AddVertices(*m, 20);
  AddFace(*m, {{4, 5, 6}, {"g"}, -1, 3});
  AddFace(*m, {{10, 11, 12}, {"g"}, -1, 0});
  AddFace(*m, {{15, 16, 5}, {"g"}, -1, 3});
  AddFace(*m, {{2}, {"g"}, -1, 7});

  struct Case {
    unsigned int number;
    unsigned int first, count, faces;
  };
  const Case cases[] = {
      {3, 4, 13, 2}, {0, 10, 3, 1}, {7, 2, 0, 1}, {9, 20, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    unsigned int first = 0;
    EXPECT_EQ(m->GetSmoothingGroupVertexRange(c.number, first), c.count);
    EXPECT_EQ(first, c.first);
    EXPECT_EQ(m->GetSmoothingGroupFaceCount(c.number), c.faces);
  }
}

TEST(FaceGroups, MembershipAndFirstGroupName) {
  auto m = NewModel();
  AddVertices(*m, 4);
  AddFace(*m, {{0, 1, 2}, {"b", "a"}});
  AddFace(*m, {{1, 2, 3}, {"a"}});
  AddFace(*m, {{0, 2, 3}, {}});

  EXPECT_TRUE(m->IsFaceInGroup(0, "a"));
  EXPECT_TRUE(m->IsFaceInGroup(0, "b"));
  EXPECT_FALSE(m->IsFaceInGroup(1, "b"));
  EXPECT_FALSE(m->IsFaceInGroup(0, "nosuch"));
  // Indexing the map with [] would have inserted the name, and a mere question would have changed
  // the model.
  EXPECT_EQ(m->_groups.count("nosuch"), 0u) << "a lookup adds no group";

  EXPECT_EQ(m->GetFaceGroupName(0), "b");  // b comes first in _groupNames
  EXPECT_EQ(m->GetFaceGroupName(1), "a");
  // Face 2 exists but has no group; 3 equals the face count. Both get the same name, so "default"
  // doesn't prove that a face exists.
  EXPECT_EQ(m->GetFaceGroupName(2), "default");
  EXPECT_EQ(m->GetFaceGroupName(3), "default");
  EXPECT_EQ(m->GetFaceGroupName(UINT32_MAX), "default");
}

// The lookup goes through a const model, so a missing name can't be added and is reported by an
// exception instead.
TEST(FaceGroups, GroupElementsOrOutOfBounds) {
  auto m = NewModel();
  AddVertices(*m, 3);
  AddFace(*m, {{0, 1, 2}, {"a"}});
  AddFace(*m, {{0, 1, 2}, {"a"}});
  const OBJModel& constModel = *m;
  EXPECT_EQ(constModel.getGroupElements("a")._elements, (std::vector<uint32_t>{0, 1}));
  try {
    constModel.getGroupElements("b");
    FAIL() << "no exception";
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(), "Out of bounds");
  }
}

// The face query answers 0 for "none", which is also a valid face number, so the count has to be
// asked first. A count of -1 means that links are not built or the vertex doesn't exist.
TEST(VertexToFaceLinks, NeutralAnswersUntilBuilt) {
  auto m = NewModel();
  AddVertices(*m, 4);
  AddFace(*m, {{0, 1, 2}, {"a"}});
  AddFace(*m, {{2, 1, 3}, {"a"}});
  for (unsigned int v = 0; v < 5; ++v) {
    SCOPED_TRACE(v);
    EXPECT_EQ(m->GetVertToFaceCount(v), -1);
    EXPECT_EQ(m->GetFaceForVertexIndex(v, 0), 0u);
  }
  ASSERT_TRUE(m->LinkVertsToFaces());
  struct Case {
    unsigned int vertex;
    int k;
    int count;
    unsigned int face;
  };
  // Vertex 1 is in both faces, so k = 1 gives face 1. Vertex 3 is only in face 1, so k = 0 gives
  // 1, while k = 1 and k = -1 are out of range and give 0.
  const Case cases[] = {{0, 0, 1, 0}, {1, 1, 2, 1}, {3, 0, 1, 1}, {3, 1, 1, 0},
                        {3, -1, 1, 0}, {4, 0, -1, 0}, {UINT32_MAX, 0, -1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.vertex << "," << c.k);
    EXPECT_EQ(m->GetVertToFaceCount(c.vertex), c.count);
    EXPECT_EQ(m->GetFaceForVertexIndex(c.vertex, c.k), c.face);
  }
}

// Each vertex needs an exactly equal one in the other model, with no tolerance. Float equality
// decides the odd cases: -0 matches 0, and NaN matches nothing, so a model with a NaN is not even
// a subset of itself. An empty model is never a subset here.
TEST(ModelSubset, ExactVertexComparison) {
  auto empty = NewModel();
  auto full = NewModel();
  AddVertex(*full, 0, 0, 0);
  AddVertex(*full, 1, 2, 3);
  auto part = NewModel();
  AddVertex(*part, -0.0f, 0, 0);
  auto moved = NewModel();
  AddVertex(*moved, 1, 2, 3.0001f);
  auto nan = NewModel();
  AddVertex(*nan, std::numeric_limits<float>::quiet_NaN(), 0, 0);

  EXPECT_FALSE(empty->IsSubsetOf(*full));
  EXPECT_FALSE(empty->IsSubsetOf(*empty));
  EXPECT_TRUE(part->IsSubsetOf(*full));
  EXPECT_TRUE(full->IsSubsetOf(*full));
  EXPECT_FALSE(full->IsSubsetOf(*part));
  EXPECT_FALSE(moved->IsSubsetOf(*full));
  EXPECT_FALSE(nan->IsSubsetOf(*nan));
  EXPECT_FALSE(part->IsSubsetOf(*empty));
}

// The group uses vertices 100 to 199, so 100 vertices are copied and every index drops by 100:
// 150, 199, 120 become 50, 99, 20. Vertices inside the span that no face uses come along too.
TEST(ExtractGroup, CopiesTheSpanRenumberedWithItsMaterials) {
  auto m = NewModel();
  AddVertices(*m, 250);
  AddMaterial(*m, "red");
  AddMaterial(*m, "blue");
  AddTexture(*m, 0, 0);
  AddFace(*m, {{0, 1, 2}, {"other"}});
  AddFace(*m, {{150, 199, 120}, {"part"}, 1, 4, {0, 0, 0}});
  AddFace(*m, {{100, 101, 102, 103}, {"part"}, -1, 0});
  AddFace(*m, {{110, 111, 112}, {"part"}, 7});  // names no material

  // The caller owns the extracted model, hence the unique_ptr.
  std::unique_ptr<OBJModel> part(m->ExtractGroup(1));
  ASSERT_NE(part, nullptr);
  ASSERT_EQ(part->_vertices->_count, 100u);
  EXPECT_EQ((*part->_vertices)[0].x, 100.0f);
  EXPECT_EQ((*part->_vertices)[99].x, 199.0f);
  EXPECT_EQ(part->_vertices->_blockSize, 4000u);
  EXPECT_EQ(part->_groupNames, (std::vector<std::string>{"part"}));
  EXPECT_EQ(part->_groups.at("part")._elements, (std::vector<uint32_t>{0, 1, 2}));
  ASSERT_EQ(part->_faces->_count, 3u);
  const OBJFace& first = (*part->_faces)[0];
  EXPECT_EQ(first._vertexCount, 3u);
  EXPECT_EQ(first._vertexIndices[0], 50u);
  EXPECT_EQ(first._vertexIndices[1], 99u);
  EXPECT_EQ(first._vertexIndices[2], 20u);
  // The source face had texture indices, but the new model has no texture coordinates, so the flag
  // must be off or the indices would point at nothing.
  EXPECT_FALSE(first._hasTexture);
  EXPECT_EQ(first._smoothingGroup, 4u);
  EXPECT_EQ(first._materialIndex, 1);
  EXPECT_EQ((*part->_faces)[1]._vertexIndices[3], 3u);
  // Index 7 lies beyond the two materials and becomes -1.
  EXPECT_EQ((*part->_faces)[2]._materialIndex, -1);
  // Every material index names a material of the new model.
  ASSERT_EQ(part->_materials.size(), 2u);
  EXPECT_EQ(part->_materials[1]._name, "blue");
  // Faces are renumbered as well: this is face 1 of the source and face 0 here.
  EXPECT_EQ(part->_materialFaces[1]._elements, (std::vector<uint32_t>{0}));
  EXPECT_EQ(part->_textureCoords->_count, 0u);
  // The list of smoothing groups stays empty although the faces keep their numbers, such as the 4
  // above.
  EXPECT_EQ(part->_smoothingGroupCount, 0u);
  // The normal is computed from the new vertex array.
  EXPECT_TRUE(std::isfinite(first._normal.x));
}

// Group 0 uses one vertex, whose span counts as 0, so it yields no model although it has a face.
// Index 1 equals the group count.
TEST(ExtractGroup, NullForAnEmptySpan) {
  auto m = NewModel();
  AddVertices(*m, 5);
  AddFace(*m, {{2}, {"dot"}});
  EXPECT_EQ(m->ExtractGroup(0), nullptr);
  EXPECT_EQ(m->ExtractGroup(1), nullptr);
}

// The block size steps up just above 64000 vertices: 64000 still gets blocks of 4000, one more
// gets 16000.
TEST(ExtractGroup, LargeSpansGetLargeBlocks) {
  struct Case {
    uint32_t span;
    uint32_t blockSize;
  };
  for (const Case c : {Case{64000, 4000}, Case{64001, 16000}}) {
    SCOPED_TRACE(c.span);
    auto m = NewModel();
    AddVertices(*m, c.span);
    // One face naming the first and last vertex is enough to stretch the span over the whole
    // array.
    AddFace(*m, {{0, c.span - 1, 1}, {"g"}});
    std::unique_ptr<OBJModel> part(m->ExtractGroup(0));
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part->_vertices->_count, c.span);
    EXPECT_EQ(part->_vertices->_blockSize, c.blockSize);
  }
}

}  // namespace
