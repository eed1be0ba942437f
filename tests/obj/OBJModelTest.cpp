/*
 * Checks the model container by itself, without reading a file: each test builds an OBJModel,
 * fills it through its arrays and add calls, then inspects its fields directly. Faces refer to
 * vertices and materials by index, so the tests push vertices and add materials before the faces
 * that use them. Groups are filled by a separate call that takes a face index. The last test
 * compares the platform's count of held bytes before and after a large model's lifetime.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "obj/OBJModel.h"
#include "platform/MemoryBudget_internal.h"

using namespace WavefrontOBJ;

namespace {

// The red value serves as a tag that tells apart materials sharing a name.
OBJMaterial Named(const char* name, double red = 0) {
  OBJMaterial m;
  m._name = name;
  m._diffuse[0] = red;
  return m;
}

// Corners carry only a vertex index. The default material of -1 is also what getMaterialIndex
// returns for an unknown name.
OBJFace Triangle(unsigned a, unsigned b, unsigned c, int material = -1) {
  OBJFace f;
  f.addVertex(a, 0, 0, false, false);
  f.addVertex(b, 0, 0, false, false);
  f.addVertex(c, 0, 0, false, false);
  f._materialIndex = material;
  return f;
}

}  // namespace

TEST(OBJModel, StartsEmptyWithTheBlockSizesOfItsFlag) {
  struct Case {
    bool small;
    uint32_t vertices, normals, textures, faces;
  };
  for (const Case c : {Case{true, 4000, 4000, 8000, 4000}, Case{false, 16000, 16000, 32000, 16000}}) {
    SCOPED_TRACE(c.small);
    OBJModel m(c.small);
    EXPECT_TRUE(m._errorText.empty());
    EXPECT_EQ(m._vertices->_blockSize, c.vertices);
    EXPECT_EQ(m._normals->_blockSize, c.normals);
    EXPECT_EQ(m._textureCoords->_blockSize, c.textures);
    EXPECT_EQ(m._faces->_blockSize, c.faces);
    EXPECT_EQ(m._links, nullptr);
    EXPECT_EQ(m._smoothingGroupCount, 0u);
    EXPECT_TRUE(m._groupNames.empty());
    EXPECT_TRUE(m._materials.empty());
  }
  OBJModel m(true);
  // One element more than a block holds: 4001 vertices against blocks of 4000 put the last one in
  // the second block, whose index is 1.
  for (int i = 0; i < 4001; ++i) m._vertices->push_back(OBJVector{});
  for (int i = 0; i < 8001; ++i) m._textureCoords->push_back(OBJVector{});
  EXPECT_EQ(m._vertices->_lastBlock, 1);
  EXPECT_EQ(m._textureCoords->_lastBlock, 1);
}

TEST(OBJModel, GroupsInFirstFaceOrder) {
  OBJModel m(true);
  m.addFaceToGroup("a", 0);
  m.addFaceToGroup("b", 1);
  m.addFaceToGroup("a", 2);
  m.addFaceToGroup("a", 2);  // not searched first: listed twice
  ASSERT_EQ(m._groupNames, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(m._groups.at("a")._elements, (std::vector<uint32_t>{0, 2, 2}));
  EXPECT_EQ(m._groups.at("b")._elements, (std::vector<uint32_t>{1}));
}

TEST(OBJModel, AnEmptyEntryLeftByALookupStillBecomesAGroup) {
  OBJModel m(true);
  // The lookup inserts an empty entry, so a key already in the map must not be taken as proof that
  // the group's name was listed.
  m._groups["ghost"];
  m.addFaceToGroup("ghost", 0);
  EXPECT_EQ(m._groupNames, (std::vector<std::string>{"ghost"}));
  m.addFaceToGroup("ghost", 1);
  EXPECT_EQ(m._groupNames.size(), 1u);
}

TEST(OBJModel, MaterialsByNameFirstOneWins) {
  OBJModel m(true);
  EXPECT_EQ(m.getMaterialIndex("red"), -1);
  EXPECT_THROW(m.getMaterial("red"), std::out_of_range);
  m.addMaterial(Named("red", 1));
  m.addMaterial(Named("blue", 2));
  m.addMaterial(Named("red", 3));
  EXPECT_EQ(m._materials.size(), 3u);
  EXPECT_EQ(m._materialFaces.size(), 3u);
  EXPECT_EQ(m.getMaterialIndex("red"), 0);
  EXPECT_EQ(m.getMaterialIndex("blue"), 1);
  EXPECT_EQ(m.getMaterialIndex("Red"), -1);
  EXPECT_EQ(m.getMaterial("red")._diffuse[0], 1);
  EXPECT_THROW(m.getMaterial("green"), std::out_of_range);
}

TEST(OBJModel, AddFaceComputesNormalAndFilesMaterial) {
  OBJModel m(true);
  m._vertices->push_back(OBJVector{0, 0, 0, 1});
  m._vertices->push_back(OBJVector{2, 0, 0, 1});
  m._vertices->push_back(OBJVector{0, 2, 0, 1});
  m.addMaterial(Named("a"));
  m.addMaterial(Named("b"));
  OBJFace f = Triangle(0, 1, 2, 1);
  m.addFace(f);
  // The edges (2,0,0) and (0,2,0) have a cross product of length 4, and the expected w is 1/4.
  EXPECT_EQ(f._normal.w, 0.25f);  // the caller's face too
  OBJFace none = Triangle(0, 1, 2);
  m.addFace(none);
  OBJFace stray = Triangle(0, 1, 2, 7);  // names no material: stored, filed nowhere
  m.addFace(stray);
  ASSERT_EQ(m._faces->_count, 3u);
  EXPECT_EQ((*m._faces)[0]._normal.z, 1.0f);
  EXPECT_FLOAT_EQ((*m._faces)[0]._center.x, 2.0f / 3.0f);
  EXPECT_TRUE(m._materialFaces[0]._elements.empty());
  // Lists hold face indices: face 0 is the only one filed, while faces 1 and 2 appear under
  // neither material.
  EXPECT_EQ(m._materialFaces[1]._elements, (std::vector<uint32_t>{0}));
  EXPECT_TRUE(m._groupNames.empty());
}

TEST(OBJModel, LinksAreBuiltOnce) {
  OBJModel empty(true);
  EXPECT_TRUE(empty.LinkVertsToFaces());
  ASSERT_NE(empty._links, nullptr);
  EXPECT_EQ(empty._links->_count, 0u);

  OBJModel m(true);
  // Points (0,0), (1,1), (2,4) and (3,9) lie on a parabola, so no three are in line and each
  // triangle has an area.
  for (int i = 0; i < 4; ++i) m._vertices->push_back(OBJVector{float(i), float(i * i), 0, 1});
  OBJFace a = Triangle(0, 1, 2), b = Triangle(2, 1, 3);
  m.addFace(a);
  m.addFace(b);
  ASSERT_TRUE(m.LinkVertsToFaces());
  OBJLinkArray* links = m._links;
  EXPECT_EQ(links->_blockSize, m._vertices->_blockSize);
  ASSERT_EQ(links->_count, 4u);
  EXPECT_EQ((*links)[0].size(), 1u);
  EXPECT_EQ((*links)[1].size(), 2u);
  EXPECT_EQ((*links)[1][0], 0u);
  EXPECT_EQ((*links)[1][1], 1u);
  EXPECT_EQ((*links)[3][0], 1u);
  // Uses vertex 0 again, so rebuilt links would show two faces there instead of one.
  OBJFace c = Triangle(0, 1, 3);
  m.addFace(c);
  EXPECT_TRUE(m.LinkVertsToFaces());
  EXPECT_EQ(m._links, links);
  EXPECT_EQ((*links)[0].size(), 1u);  // not rebuilt
}

TEST(OBJModel, GetPath) {
  struct Case {
    const char* path;
    const char* folder;
  };
  // The folder keeps its final separator, either slash or backslash, and is empty when the path
  // has none.
  constexpr Case kCases[] = {{"/a/b/c.obj", "/a/b/"}, {"c.obj", ""}, {"a\\b.obj", "a\\"}, {"/x", "/"}, {"", ""}};
  OBJModel m(true);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(m.getPath(c.path), c.folder);
  }
}

// A model large enough that its pages are given back from threads before
// it is freed, its large lists among them: what it held is all given back.
TEST(OBJModel, LargeModelIsFreedWhole) {
  const uint64_t held = qobj::platform::HeldBytes();
  {
    auto model = std::make_unique<OBJModel>(false);
    for (int i = 0; i < 3; ++i) model->_vertices->push_back(OBJVector{float(i), 0, 0, 1});
    model->addMaterial(Named("all"));
    OBJFace face = Triangle(0, 1, 2, 0);
    // Enough faces to fill about 80 MiB whatever the size of a face, which leaves a margin over
    // the 64 MiB checked below.
    const auto faces = uint32_t((size_t(80) << 20) / sizeof(OBJFace));
    for (uint32_t f = 0; f < faces; ++f) {
      model->addFace(face);
      model->addFaceToGroup("all", f);
    }
    ASSERT_EQ(model->_faces->_count, faces);
    EXPECT_GE(model->_materialFaces[0]._elements.size(), faces);
    EXPECT_GT(qobj::platform::HeldBytes(), held + (uint64_t(64) << 20));
  }
  EXPECT_EQ(qobj::platform::HeldBytes(), held);
}
