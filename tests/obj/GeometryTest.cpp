/*
 * Checks the operations that change or read a model's coordinates. The first half mirrors, scales
 * and swaps vertex arrays and looks at which derived face data follows and which is left alone.
 * The second half uses one square in texture space to test points against a polygon and to clip
 * segments to it. The clipping tests rely on the edge rule that the point tests establish.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ModelBuilder.h"

namespace {

using namespace qobj::test;

// Axis 0 is x and 1 is y; any other value in the table, 7 and -1 included, flips z.
TEST(FlipAxis, InvertsTheSignBitOfOneComponent) {
  struct Case {
    int axis;
    int flipped;  // 0 x, 1 y, 2 z
  };
  const Case cases[] = {{0, 0}, {1, 1}, {2, 2}, {7, 2}, {-1, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.axis);
    auto m = NewModel();
    AddVertex(*m, 0, 2, 3);
    m->FlipAxis(c.axis);
    const OBJVector& p = (*m->_vertices)[0];
    const float expected[3] = {c.flipped == 0 ? -0.0f : 0.0f, c.flipped == 1 ? -2.0f : 2.0f,
                               c.flipped == 2 ? -3.0f : 3.0f};
    const float got[3] = {p.x, p.y, p.z};
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(got[i], expected[i]);
      // Needed beside the comparison above because 0.0f equals -0.0f, so a zero whose sign was not
      // flipped would pass there.
      EXPECT_EQ(std::signbit(got[i]), std::signbit(expected[i])) << "component " << i;
    }
    EXPECT_EQ(p.w, 1.0f);
  }
}

TEST(FlipAxis, NaNChangesSignAndFaceNormalsFollow) {
  auto m = NewModel();
  AddVertex(*m, 0, 0, 0);
  AddVertex(*m, 1, 0, 0);
  AddVertex(*m, 0, 1, 0);
  // No face uses this vertex, so its NaN can't reach the face normal or centre checked below.
  AddVertex(*m, std::numeric_limits<float>::quiet_NaN(), 0, 0);
  AddNormal(*m, 1, 0, 0);
  AddFace(*m, {{0, 1, 2}, {"g"}});
  ASSERT_EQ((*m->_faces)[0]._normal.z, 1.0f);
  m->FlipAxis(0);
  EXPECT_TRUE(std::signbit((*m->_vertices)[3].x));
  EXPECT_TRUE(std::isnan((*m->_vertices)[3].x));
  // The corners become (0,0), (-1,0), (0,1) in unchanged order, which now runs clockwise, so the
  // recomputed normal points to -z.
  EXPECT_EQ((*m->_faces)[0]._normal.z, -1.0f) << "mirrored winding";
  EXPECT_FLOAT_EQ((*m->_faces)[0]._center.x, -1.0f / 3);
  EXPECT_EQ((*m->_normals)[0].x, 1.0f) << "normals are not mirrored";
  EXPECT_EQ((*m->_faces)[0]._vertexIndices[1], 1u) << "corner order is kept";
}

TEST(FlipAxis, ModelWithoutFaces) {
  auto m = NewModel();
  AddVertex(*m, 1, 1, 1);
  m->FlipAxis(1);
  EXPECT_EQ((*m->_vertices)[0].y, -1.0f);
}

// w keeps its value, and the face centre stays where it was before the scaling. A caller that
// needs centres at the new size can't rely on this call for them.
TEST(ReSizeVerts, ScalesPositionsOnly) {
  auto m = NewModel();
  m->_vertices->push_back(OBJVector{1, -2, 0.5f, 0.25f});
  AddVertex(*m, 0, 1, 0);
  AddVertex(*m, 1, 1, 0);
  AddFace(*m, {{0, 1, 2}, {"g"}});
  // Taken as a copy, since a reference would follow any change and the last check would compare
  // the centre with itself.
  const OBJVector centre = (*m->_faces)[0]._center;
  m->ReSizeVerts(2);
  const OBJVector& p = (*m->_vertices)[0];
  EXPECT_EQ(p.x, 2.0f);
  EXPECT_EQ(p.y, -4.0f);
  EXPECT_EQ(p.z, 1.0f);
  EXPECT_EQ(p.w, 0.25f);
  EXPECT_EQ((*m->_faces)[0]._center.x, centre.x) << "centres are not recomputed";
}

// The arrays change hands as pointers and nothing is copied, so pointers taken before the swap now
// belong to the other model. Faces stay behind, and the equal counts keep their vertex indices in
// range.
TEST(SwapVertices, OnlyBetweenEqualCounts) {
  auto a = NewModel();
  auto b = NewModel();
  AddVertex(*a, 1, 1, 1);
  AddVertex(*b, 2, 2, 2);
  AddFace(*a, {{0}, {"g"}});
  const auto* aVertices = a->_vertices;
  const auto* bVertices = b->_vertices;
  EXPECT_TRUE(a->SwapVertices(*b));
  EXPECT_EQ(a->_vertices, bVertices);
  EXPECT_EQ(b->_vertices, aVertices);
  EXPECT_EQ((*a->_vertices)[0].x, 2.0f);
  EXPECT_EQ(a->_faces->_count, 1u);

  // b now holds two vertices against one in a, so the second swap must be refused and leave both
  // models as they were.
  AddVertex(*b, 3, 3, 3);
  EXPECT_FALSE(a->SwapVertices(*b));
  EXPECT_EQ(a->_vertices, bVertices);
  EXPECT_EQ(b->_vertices->_count, 2u);
}

// The unit square (0,0) (1,0) (1,1) (0,1), counter-clockwise, as texture
// coordinates 0..3 of face 0.
class UnitSquare : public ::testing::Test {
 protected:
  void SetUp() override {
    model_ = NewModel();
    AddVertices(*model_, 4);
    AddTexture(*model_, 0, 0);
    AddTexture(*model_, 1, 0);
    AddTexture(*model_, 1, 1);
    AddTexture(*model_, 0, 1);
    // The face is not added to the model. The queries take it as an argument and use the model
    // only for the texture coordinates its indices name.
    face_ = MakeFace({{0, 1, 2, 3}, {}, -1, 0, {0, 1, 2, 3}});
  }
  std::unique_ptr<OBJModel> model_;
  OBJFace face_;
};

// The square is half open: points on the left and bottom edges are inside, points on the right and
// top edges are outside. So (0, 0) is in and (1, 1) is out, and squares laid side by side would
// not both claim a shared edge point.
TEST_F(UnitSquare, InsideTextureOnEdgesAndAround) {
  struct Case {
    double u, v;
    bool inside;
  };
  const Case cases[] = {
      {0.5, 0.5, true},  {1.5, 0.5, false}, {0, 0.5, true},   {1, 0.5, false},
      {0.5, 1, false},   {0.5, 0, true},    {-0.1, 0.5, false}, {0.5, -0.1, false},
      {0.999, 0.999, true}, {0, 0, true},   {1, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.u << "," << c.v);
    EXPECT_EQ(model_->insideTexture(face_, c.u, c.v), c.inside);
  }
}

// A face may lack texture indices or name one out of range, here 4 with coordinates 0 to 3. Both
// count as outside, and the clip leaves its outputs untouched, which the 9s show.
TEST_F(UnitSquare, UnreadablePolygonsAreOutside) {
  OBJFace noTexture = MakeFace({{0, 1, 2, 3}});
  EXPECT_FALSE(model_->insideTexture(noTexture, 0.5, 0.5));
  OBJFace beyond = MakeFace({{0, 1, 2, 3}, {}, -1, 0, {0, 1, 2, 4}});
  EXPECT_FALSE(model_->insideTexture(beyond, 0.5, 0.5));
  OBJVector p0{0.2f, 0.2f, 0, 1}, p1{0.4f, 0.4f, 0, 1};
  OBJVector q0{9, 9, 9, 9}, q1{9, 9, 9, 9};
  EXPECT_FALSE(model_->intersectTexture(p0, p1, beyond, q0, q1));
  EXPECT_EQ(q0.x, 9.0f);
}

// Outputs are interpolated along the segment. In the first case x = -1 + 3t meets the square at t
// = 1/3 and t = 2/3, so z = 3t gives 1 and 2. In the last one y = 0.5 + t reaches the top edge at
// t = 0.5.
TEST_F(UnitSquare, IntersectTextureClipsTheSegment) {
  struct Case {
    OBJVector p0, p1;
    bool result;
    OBJVector q0, q1;
  };
  const Case cases[] = {
      // across the square: enters at t = 1/3, leaves at t = 2/3
      {{-1, 0.5f, 0, 1}, {2, 0.5f, 3, 1}, true, {0, 0.5f, 1, 1}, {1, 0.5f, 2, 1}},
      // wholly inside: t 0 to 1, w set to 1
      {{0.25f, 0.25f, 5, 7}, {0.75f, 0.5f, 6, 7}, true, {0.25f, 0.25f, 5, 1}, {0.75f, 0.5f, 6, 1}},
      // from inside to beyond the top edge
      {{0.5f, 0.5f, 0, 1}, {0.5f, 1.5f, 0, 1}, true, {0.5f, 0.5f, 0, 1}, {0.5f, 1, 0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.p0.x << "," << c.p0.y << " -> " << c.p1.x << "," << c.p1.y);
    OBJVector p0 = c.p0, p1 = c.p1, q0, q1;
    EXPECT_EQ(model_->intersectTexture(p0, p1, face_, q0, q1), c.result);
    const OBJVector got[2] = {q0, q1}, want[2] = {c.q0, c.q1};
    for (int i = 0; i < 2; ++i) {
      EXPECT_NEAR(got[i].x, want[i].x, 1e-6);
      EXPECT_NEAR(got[i].y, want[i].y, 1e-6);
      EXPECT_NEAR(got[i].z, want[i].z, 1e-6);
      // Compared exactly because w is set to 1 and not interpolated, even where the inputs carry
      // 7.
      EXPECT_EQ(got[i].w, want[i].w);
    }
  }
}

// Crossing an edge's line is not enough; the crossing has to lie within the segment. The third
// case has x = -1 + 0.5t, which would reach the square only at t = 2.
TEST_F(UnitSquare, IntersectTextureRejectsSegmentsOutside) {
  struct Case {
    OBJVector p0, p1;
  };
  const Case cases[] = {
      {{-1, 2, 0, 1}, {3, 2, 0, 1}},        // parallel to the top edge, above it
      {{2, -1, 0, 1}, {2, 3, 0, 1}},        // parallel to the right edge, beside it
      {{-1, 0.5f, 0, 1}, {-0.5f, 0.5f, 0, 1}},  // stops before the square
      {{2, 0.5f, 0, 1}, {3, 3, 0, 1}},      // points away from it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.p0.x << "," << c.p0.y << " -> " << c.p1.x << "," << c.p1.y);
    OBJVector p0 = c.p0, p1 = c.p1, q0, q1;
    EXPECT_FALSE(model_->intersectTexture(p0, p1, face_, q0, q1));
  }
}

// A segment of no length has no direction to clip along, so the inside test decides. The outputs
// receive the point even when the answer is false, unlike for an unreadable polygon.
TEST_F(UnitSquare, IntersectTextureOfAPointIsItsInsideTest) {
  OBJVector inside{0.5f, 0.5f, 2, 1}, outside{1.5f, 0.5f, 2, 1}, q0, q1;
  EXPECT_TRUE(model_->intersectTexture(inside, inside, face_, q0, q1));
  EXPECT_EQ(q0.z, 2.0f);
  EXPECT_EQ(q1.x, 0.5f);
  EXPECT_FALSE(model_->intersectTexture(outside, outside, face_, q0, q1));
  EXPECT_EQ(q0.x, 1.5f);
}

}  // namespace
