/*
 * Checks the transfers that carry a group of an OBJ model onto a host mesh, either as a mask byte
 * on its vertices or as crease bits on its border edges. The tests build a small model, size a
 * host record for it, snapshot the bytes, run the transfer and compare both the returned count and
 * the bytes. The first tests call the mesh functions directly with zero-based positions. The
 * fixture at the end goes through the commands, which take one-based numbers and read the global
 * model, so that global has to be set before a call and cleared afterwards.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "CommandCall.h"
#include "HostRecordBuilder.h"
#include "ModelBuilder.h"
#include "commands/Mesh3DUtils.h"
#include "commands/Mesh3DUtils_internal.h"

namespace {

using qobj::test::TestFace;
using qobj::test::HostMeshBuilder;
using qobj::test::GridQuads;
using qobj::test::MakeModel;
using WavefrontOBJ::OBJModel;
namespace host32 = qobj::test::host32;

// Host mesh records sized for a model: 8-byte vertex attributes and 4-byte
// face crease elements, filled with a pattern.
struct MeshFor {
  // Has to stay the first member: members are initialised in declaration order, and the two arrays
  // below are created through it.
  HostMeshBuilder host;
  HostMeshBuilder::Array attribs;
  HostMeshBuilder::Array creases;

  // Takes the counts directly so that a test can build a mesh whose size disagrees with the model.
  MeshFor(int32_t vertices, int32_t faces)
      : attribs(host.addArray(host32::kVertexAttribs, vertices, 8)),
        creases(host.addArray(host32::kFaceCreases, faces, 4)) {}
  explicit MeshFor(const OBJModel& model)
      : MeshFor(int32_t(model._vertices->_count), int32_t(model._faces->_count)) {}

  AMash3D* mask() { return host.as<AMash3D>(); }
  AMash3DDXF* dxf() { return host.as<AMash3DDXF>(); }
  // Byte 2 of a face's 4-byte element holds two bits per edge: edge j owns the bits 3 << (2 * j),
  // so edge 0 is 0x03, edge 1 is 0x0C, edge 2 is 0x30 and edge 3 is 0xC0. Edge j runs from corner
  // j to the next corner.
  uint8_t creaseByte(size_t face) const { return creases.byte(face, 2, 4); }
  uint8_t maskByte(size_t vertex) const { return attribs.byte(vertex, 2, 8); }
  // The crease transfer adds bits to what is already there, so a test that expects exact byte
  // values starts from zero instead of the fill pattern.
  void zeroCreaseBytes() const {
    for (size_t f = 0; f < creases.bytes / 4; ++f) creases.byte(f, 2, 4) = 0;
  }
};

// The centre quad of a 3 x 3 grid split into two triangles along its
// diagonal; the triangles are group "pair" (faces 8 and 9), the eight quads
// around them "ring" (faces 0 to 7).
std::unique_ptr<OBJModel> PairInRing() {
  // Vertices of the 4 x 4 grid: (x, y) is y * 4 + x.
  auto quad = [](uint32_t x, uint32_t y) {
    // With x = 1 and y = 0 this gives the corners 1, 2, 6, 5, whose edge 2 (6 to 5) lies on the
    // centre cell. The corner order decides which edge number a border gets, and so the bits
    // expected below.
    const uint32_t v = y * 4 + x;
    return TestFace{{v, v + 1, v + 5, v + 4}, {"ring"}, 1};
  };
  // Skipping the centre cell numbers the quads 0 to 2 in row 0, 3 and 4 to the left and right of
  // the centre, and 5 to 7 in row 2. The triangles must be added last to become faces 8 and 9.
  std::vector<TestFace> faces;
  for (uint32_t y = 0; y < 3; ++y)
    for (uint32_t x = 0; x < 3; ++x)
      if (x != 1 || y != 1) faces.push_back(quad(x, y));
  // Centre cell corners a = (1,1) = 5, b = (2,1) = 6, c = (2,2) = 10, d = (1,2) = 9.
  faces.push_back({{5, 6, 10}, {"pair"}, 2});
  faces.push_back({{5, 10, 9}, {"pair"}, 2});
  return MakeModel(16, faces);
}

TEST(CreaseTransfer, TwoTrianglesInsideOtherFacesMarkTheirFourOuterEdges) {
  auto model = PairInRing();
  // The group arguments below are positions in this list, so the test stops here if "pair" is not
  // at position 1.
  ASSERT_EQ(model->_groupNames[1], "pair");
  // The pair is both group position 1 and smoothing position 1 (the smoothing number 2), so both
  // routes have to give identical bytes.
  for (bool smoothing : {false, true}) {
    SCOPED_TRACE(smoothing ? "smoothing group" : "group");
    MeshFor mesh(*model);
    const auto before = mesh.creases.snapshot();
    const int32_t found = smoothing ? Mesh3D_CreaseSmoothingGroupFromOBJ(mesh.dxf(), model.get(), 1)
                                    : Mesh3D_CreaseGroupsFromOBJ(mesh.dxf(), model.get(), 1);
    EXPECT_EQ(found, 4);
    // Triangle 5-6-10: edges 0 and 1 border the ring, edge 2 is the shared diagonal.
    EXPECT_EQ(mesh.creaseByte(8), before[8 * 4 + 2] | 0x0F);
    // Triangle 5-10-9: edge 0 is the diagonal, edges 1 and 2 border the ring.
    EXPECT_EQ(mesh.creaseByte(9), before[9 * 4 + 2] | 0x3C);
    // Only byte 2 of the selected faces is written.
    auto after = mesh.creases.snapshot();
    // Putting the old values back in the two bytes that may change lets one comparison cover every
    // other byte of the array.
    after[8 * 4 + 2] = before[8 * 4 + 2];
    after[9 * 4 + 2] = before[9 * 4 + 2];
    EXPECT_EQ(after, before);
    EXPECT_NE(model->_links, nullptr);
  }
}

TEST(CreaseTransfer, BitsAlreadySetStaySetAndOnlyBorderEdgesAreAdded) {
  auto model = PairInRing();
  MeshFor mesh(*model);
  mesh.zeroCreaseBytes();
  // The diagonal is not a border edge, so its bits come from this line alone. The result is 0x30 |
  // 0x0F = 0x3F, and the count stays at 4 because it counts border edges found, not bits set
  // before.
  mesh.creases.byte(8, 2, 4) = 0x30;  // the diagonal of face 8, set by someone else
  EXPECT_EQ(Mesh3D_CreaseGroupsFromOBJ(mesh.dxf(), model.get(), 1), 4);
  EXPECT_EQ(mesh.creaseByte(8), 0x3F);
  EXPECT_EQ(mesh.creaseByte(9), 0x3C);
}

TEST(CreaseTransfer, RingAroundAHoleMarksItsInnerEdges) {
  auto model = PairInRing();
  MeshFor mesh(*model);
  mesh.zeroCreaseBytes();
  // Ring faces 1, 3, 4 and 6 touch the centre by one edge each; the corner
  // quads touch it at a vertex only.
  EXPECT_EQ(Mesh3D_CreaseGroupsFromOBJ(mesh.dxf(), model.get(), 0), 4);
  // Indexed by face. Face 1 meets the centre at its edge 2 (0x30), face 3 at edge 1 (0x0C), face 4
  // at edge 3 (0xC0) and face 6 at edge 0 (0x03). The last two entries are the triangles, which
  // lie outside the selection and stay untouched.
  const uint8_t expected[] = {0, 0x30, 0, 0x0C, 0xC0, 0, 0x03, 0, 0, 0};
  for (size_t f = 0; f < 10; ++f) {
    SCOPED_TRACE(f);
    EXPECT_EQ(mesh.creaseByte(f), expected[f]);
  }
}

TEST(CreaseTransfer, WholeMeshSelectionMarksNothing) {
  auto model = MakeModel(16, qobj::test::GridQuads(3, 3, "all"));
  MeshFor mesh(*model);
  const auto before = mesh.creases.snapshot();
  // An edge is marked when a face outside the selection shares it. The outer rim of the grid has
  // no face on its other side, so it is not marked either.
  EXPECT_EQ(Mesh3D_CreaseGroupsFromOBJ(mesh.dxf(), model.get(), 0), 0);
  EXPECT_EQ(Mesh3D_CreaseSmoothingGroupFromOBJ(mesh.dxf(), model.get(), 0), 0);
  EXPECT_EQ(mesh.creases.snapshot(), before);
}

TEST(CreaseTransfer, QuadsLastEdgeSetsBitsSixAndSeven) {
  // Quad 0: corners 1, 4, 3, 0 so that its last edge (0 -> 1) is the one
  // it shares with the triangle 0-2-1 outside the selection.
  auto model = MakeModel(5, {{{1, 4, 3, 0}, {"quad"}}, {{0, 2, 1}, {"other"}}});
  MeshFor mesh(*model);
  mesh.zeroCreaseBytes();
  EXPECT_EQ(Mesh3D_CreaseGroupsFromOBJ(mesh.dxf(), model.get(), 0), 1);
  EXPECT_EQ(mesh.creaseByte(0), 0xC0);
  EXPECT_EQ(mesh.creaseByte(1), 0);
}

TEST(CreaseTransfer, FifthEdgeOfASixCornerFaceCountsWithoutABit) {
  // Hexagon 0..5; its edge 4 (corner 4 -> 5) is shared with the triangle
  // 4-6-5, edge 0 with the triangle 0-7-1.
  auto model = MakeModel(8, {{{0, 1, 2, 3, 4, 5}, {"hex"}}, {{4, 6, 5}, {"other"}}, {{0, 7, 1}, {"other"}}});
  MeshFor mesh(*model);
  mesh.zeroCreaseBytes();
  // Both borders are counted, but the bits for edge 4 would start at bit 8, past the end of the
  // byte. The byte therefore shows edge 0 alone, as 0x03.
  EXPECT_EQ(Mesh3D_CreaseGroupsFromOBJ(mesh.dxf(), model.get(), 0), 2);
  EXPECT_EQ(mesh.creaseByte(0), 0x03);

  // With the fifth edge as the sole border, a count of 1 goes with an untouched byte, so a caller
  // cannot infer from the count that any bit was set.
  auto fifthOnly = MakeModel(7, {{{0, 1, 2, 3, 4, 5}, {"hex"}}, {{4, 6, 5}, {"other"}}});
  MeshFor other(*fifthOnly);
  other.zeroCreaseBytes();
  EXPECT_EQ(Mesh3D_CreaseGroupsFromOBJ(other.dxf(), fifthOnly.get(), 0), 1);
  EXPECT_EQ(other.creaseByte(0), 0);
}

TEST(CreaseTransfer, EdgeSharedWithTwoOutsideFacesCountsTwice) {
  // Three triangles on the edge 0-1.
  auto model = MakeModel(5, {{{0, 1, 2}, {"fin"}}, {{1, 0, 3}, {"other"}}, {{0, 1, 4}, {"other"}}});
  MeshFor mesh(*model);
  mesh.zeroCreaseBytes();
  // The count is of pairs of an edge and an outside face, while setting the same two bits twice
  // changes nothing. Edge 0 has two outside faces, hence 2 found and 0x03.
  EXPECT_EQ(Mesh3D_CreaseGroupsFromOBJ(mesh.dxf(), model.get(), 0), 2);
  EXPECT_EQ(mesh.creaseByte(0), 0x03);
}

TEST(CreaseTransfer, SecondRunGivesTheSameBytesAndCount) {
  auto model = PairInRing();
  MeshFor mesh(*model);
  EXPECT_EQ(Mesh3D_CreaseGroupsFromOBJ(mesh.dxf(), model.get(), 1), 4);
  const auto first = mesh.creases.snapshot();
  // The address is kept to show that the second run reuses the links of the first and does not
  // build them again.
  const auto* links = model->_links;
  EXPECT_EQ(Mesh3D_CreaseGroupsFromOBJ(mesh.dxf(), model.get(), 1), 4);
  EXPECT_EQ(mesh.creases.snapshot(), first);
  EXPECT_EQ(model->_links, links);  // built once and kept
}

TEST(CreaseTransfer, GroupListingAFaceTwiceWalksItTwice) {
  auto model = MakeModel(4, {{{0, 1, 2}, {"a"}}, {{0, 2, 3}, {"b"}}});
  // Group "a" now lists face 0 two times. Its edge 2 (corner 2 to 0) borders face 1, so the count
  // is 2 while the byte holds 0x30 once.
  model->addFaceToGroup("a", 0);
  MeshFor mesh(*model);
  mesh.zeroCreaseBytes();
  EXPECT_EQ(Mesh3D_CreaseGroupsFromOBJ(mesh.dxf(), model.get(), 0), 2);
  EXPECT_EQ(mesh.creaseByte(0), 0x30);
}

// The crease transfer of a group written out step by step through the
// model's own queries, for comparison: crease bytes by face, and the count.
int32_t CreaseByTheQueries(OBJModel& model, uint32_t group, std::vector<uint8_t>& bits) {
  // The vertex-to-face queries below read these links, so they have to be built first.
  model.LinkVertsToFaces();
  const std::string name = model._groupNames[group];
  const uint32_t faceCount = model._faces->_count;
  int32_t found = 0;
  for (uint32_t c : model.getGroupElements(name)._elements) {
    const WavefrontOBJ::OBJFace& face = (*model._faces)[c];
    const uint32_t m = face._vertexCount;
    for (uint32_t j = 0; j < m; ++j) {
      // The modulo closes the loop: the last corner pairs with corner 0.
      const uint32_t a = face._vertexIndices[j], b = face._vertexIndices[(j + 1) % m];
      for (int k = 0; k < model.GetVertToFaceCount(a); ++k) {
        const uint32_t f = model.GetFaceForVertexIndex(a, k);
        // Drops entries past the face array, the face itself, and faces of the same group, since
        // an edge between two members is an inner one.
        if (f >= faceCount || f == c || model.IsFaceInGroup(f, name)) continue;
        for (int i = 0; i < model.GetVertToFaceCount(b); ++i) {
          // A face counts as sharing the edge when it is linked to both end vertices. The break
          // keeps one outside face from being counted again through repeated entries at b.
          if (model.GetFaceForVertexIndex(b, i) != f) continue;
          // Edges from the fifth on are still counted below but have no bits.
          if (j < 4) bits[c] |= uint8_t(3u << (2 * j));
          ++found;
          break;
        }
      }
    }
  }
  return found;
}

// Groups from one face to many in a model far larger than most of them,
// some listing their faces out of order or twice: every one gives the
// bytes and the count of the step-by-step transfer.
TEST(CreaseTransfer, GroupsSmallAndLargeInALargeModel) {
  // Gives 48 * 48 = 2304 faces over 49 * 49 = 2401 vertices. The groups range from "all" with
  // every face, through "quarter" with 576 and "row" with 48, down to the 211 "cell" groups with
  // 10 or 11 faces each.
  constexpr uint32_t kSide = 48;
  std::vector<TestFace> faces = GridQuads(kSide, kSide, "all");
  for (uint32_t f = 0; f < faces.size(); ++f) {
    const uint32_t x = f % kSide, y = f / kSide;
    if (x < 24 && y < 24) faces[f].groups.push_back("quarter");
    if (y == 7) faces[f].groups.push_back("row");
    if ((x + 3 * y) % 97 == 0) faces[f].groups.push_back("scattered");
    faces[f].groups.push_back("cell" + std::to_string(f % 211));
  }
  auto model = MakeModel((kSide + 1) * (kSide + 1), faces);
  // Out of order on purpose, with face 5 listed twice. The count must then include its borders
  // twice, as the step-by-step version does.
  for (uint32_t f : {2000u, 5u, 1000u, 5u}) model->addFaceToGroup("unordered", f);
  ASSERT_GT(model->_groupNames.size(), 200u);
  MeshFor mesh(*model);
  for (uint32_t g = 0; g < model->_groupNames.size(); ++g) {
    SCOPED_TRACE(model->_groupNames[g]);
    // The same mesh serves all groups, so bits left by the group before would otherwise show up in
    // this comparison.
    mesh.zeroCreaseBytes();
    std::vector<uint8_t> expected(faces.size(), 0);
    const int32_t count = CreaseByTheQueries(*model, g, expected);
    EXPECT_EQ(Mesh3D_CreaseGroupsFromOBJ(mesh.dxf(), model.get(), g), count);
    for (size_t f = 0; f < faces.size(); ++f)
      if (mesh.creaseByte(f) != expected[f]) {
        // Reports the first differing face and stops, which limits the output to one such failure
        // per group.
        ADD_FAILURE() << "face " << f;
        break;
      }
  }
}

// A record spoiled in one way, and the mesh left as it was.
struct Spoil {
  const char* what;
  // A plain function pointer, so the lambdas in the tables below cannot capture anything and work
  // on the mesh they are given.
  void (*apply)(MeshFor&);
};

TEST(CreaseTransfer, RefusalsWriteNothing) {
  // The crease array must have exactly as many elements as the model has faces: with 10 faces,
  // both 9 and 11 are refused. The mask transfer is looser and skips vertices the mesh lacks.
  const Spoil spoils[] = {
      {"no face crease array",
       [](MeshFor& m) { qobj::test::Poke<void*>(m.host.mesh(), qobj::test::HostOffset(host32::kFaceCreases), nullptr); }},
      {"no storage descriptor", [](MeshFor& m) { m.creases.dropMem(); }},
      {"no storage", [](MeshFor& m) { m.creases.dropData(); }},
      {"8-byte elements", [](MeshFor& m) { m.creases.setElementSize(8); }},
      {"one face fewer", [](MeshFor& m) { m.creases.setCount(9); }},
      {"one face more", [](MeshFor& m) { m.creases.setCount(11); }},
      {"negative count", [](MeshFor& m) { m.creases.setCount(-10); }},
  };
  auto model = PairInRing();
  for (const Spoil& spoil : spoils) {
    SCOPED_TRACE(spoil.what);
    MeshFor mesh(*model);
    const auto before = mesh.creases.snapshot();
    // The snapshot comes before the spoiling, so the comparison afterwards covers the original
    // bytes even where the record no longer points to them.
    spoil.apply(mesh);
    EXPECT_EQ(Mesh3D_CreaseGroupsFromOBJ(mesh.dxf(), model.get(), 1), -1);
    EXPECT_EQ(Mesh3D_CreaseSmoothingGroupFromOBJ(mesh.dxf(), model.get(), 1), -1);
    EXPECT_EQ(mesh.creases.snapshot(), before);
  }
  EXPECT_EQ(model->_links, nullptr);  // refused before the links were needed
  MeshFor mesh(*model);
  const auto before = mesh.creases.snapshot();
  EXPECT_EQ(Mesh3D_CreaseGroupsFromOBJ(mesh.dxf(), nullptr, 0), -1);
  EXPECT_EQ(Mesh3D_CreaseGroupsFromOBJ(nullptr, model.get(), 0), -1);
  // The model has two groups, at positions 0 and 1, so 2 is the first invalid position. UINT32_MAX
  // covers the far end, where adding one would wrap to 0.
  EXPECT_EQ(Mesh3D_CreaseGroupsFromOBJ(mesh.dxf(), model.get(), 2), -1);
  EXPECT_EQ(Mesh3D_CreaseGroupsFromOBJ(mesh.dxf(), model.get(), UINT32_MAX), -1);
  EXPECT_EQ(Mesh3D_CreaseSmoothingGroupFromOBJ(mesh.dxf(), model.get(), 2), -1);
  EXPECT_EQ(mesh.creases.snapshot(), before);
}

TEST(MaskTransfer, WritesTheMaskByteOfEveryCornerOfTheGroup) {
  auto model = PairInRing();
  MeshFor mesh(*model);
  const auto before = mesh.attribs.snapshot();
  // Two triangles: six corners over four vertices; the diagonal's vertices are written twice.
  EXPECT_EQ(Mesh3D_MaskGroupFromOBJ(mesh.mask(), model.get(), 1, 0xA5), 6);
  auto expected = before;
  // The mask is byte 2 of an 8-byte element, so vertex 5 is written at offset 5 * 8 + 2 = 42. The
  // return value counts corners written, which is why four changed bytes go with a result of 6.
  for (size_t v : {5, 6, 9, 10}) expected[v * 8 + 2] = 0xA5;
  EXPECT_EQ(mesh.attribs.snapshot(), expected);

  MeshFor bySmoothing(*model);
  EXPECT_EQ(Mesh3D_MaskSmoothingGroupFromOBJ(bySmoothing.mask(), model.get(), 1, 0xA5), 6);
  EXPECT_EQ(bySmoothing.attribs.snapshot(), expected);
}

TEST(MaskTransfer, CornersBeyondTheMeshVerticesAreSkipped) {
  auto model = MakeModel(6, {{{0, 4, 1}, {"g"}}, {{5, 2, 3}, {"g"}}});
  // The mesh has four vertices and the model six. Corners 4 and 5 are skipped without failing the
  // transfer, leaving four writes out of six corners, one for each mesh vertex.
  MeshFor mesh(4, 2);
  EXPECT_EQ(Mesh3D_MaskGroupFromOBJ(mesh.mask(), model.get(), 0, 9), 4);
  for (size_t v = 0; v < 4; ++v) EXPECT_EQ(mesh.maskByte(v), 9);
}

TEST(MaskTransfer, SmoothingNumberThatNoFaceCarriesWritesNothing) {
  auto model = PairInRing();
  // Adds a third list entry that matches no face. Position 2 is now valid, so the result is 0 for
  // nothing selected and not -1 for a bad position.
  model->_smoothingGroups[model->_smoothingGroupCount++] = 77;
  MeshFor mesh(*model);
  const auto before = mesh.attribs.snapshot();
  EXPECT_EQ(Mesh3D_MaskSmoothingGroupFromOBJ(mesh.mask(), model.get(), 2, 1), 0);
  EXPECT_EQ(Mesh3D_CreaseSmoothingGroupFromOBJ(mesh.dxf(), model.get(), 2), 0);
  EXPECT_EQ(mesh.attribs.snapshot(), before);
}

TEST(MaskTransfer, RefusalsWriteNothing) {
  // The element size has to be 8 exactly, so one smaller and one larger size are tried. The
  // negative count must be refused before it is used as a limit.
  const Spoil spoils[] = {
      {"no vertex attribute array",
       [](MeshFor& m) { qobj::test::Poke<void*>(m.host.mesh(), qobj::test::HostOffset(host32::kVertexAttribs), nullptr); }},
      {"no storage descriptor", [](MeshFor& m) { m.attribs.dropMem(); }},
      {"no storage", [](MeshFor& m) { m.attribs.dropData(); }},
      {"4-byte elements", [](MeshFor& m) { m.attribs.setElementSize(4); }},
      {"16-byte elements", [](MeshFor& m) { m.attribs.setElementSize(16); }},
      {"negative count", [](MeshFor& m) { m.attribs.setCount(-16); }},
  };
  auto model = PairInRing();
  for (const Spoil& spoil : spoils) {
    SCOPED_TRACE(spoil.what);
    MeshFor mesh(*model);
    const auto before = mesh.attribs.snapshot();
    spoil.apply(mesh);
    EXPECT_EQ(Mesh3D_MaskGroupFromOBJ(mesh.mask(), model.get(), 1, 3), -1);
    EXPECT_EQ(Mesh3D_MaskSmoothingGroupFromOBJ(mesh.mask(), model.get(), 1, 3), -1);
    EXPECT_EQ(mesh.attribs.snapshot(), before);
  }
  MeshFor mesh(*model);
  const auto before = mesh.attribs.snapshot();
  EXPECT_EQ(Mesh3D_MaskGroupFromOBJ(mesh.mask(), nullptr, 0, 3), -1);
  EXPECT_EQ(Mesh3D_MaskGroupFromOBJ(nullptr, model.get(), 0, 3), -1);
  EXPECT_EQ(Mesh3D_MaskGroupFromOBJ(mesh.mask(), model.get(), 2, 3), -1);
  EXPECT_EQ(Mesh3D_MaskSmoothingGroupFromOBJ(mesh.mask(), model.get(), 2, 3), -1);
  EXPECT_EQ(Mesh3D_MaskSmoothingGroupFromOBJ(mesh.mask(), model.get(), UINT32_MAX, 3), -1);
  EXPECT_EQ(mesh.attribs.snapshot(), before);
}

// A group list longer than the transfers read ahead, with entries past
// the face array at its start, middle and end: both transfers give what
// the list of its faces alone gives.
TEST(Transfers, ListEntriesPastTheFacesAreSkipped) {
  const std::vector<TestFace> faces = GridQuads(8, 8, "all");
  auto model = MakeModel(81, faces);
  const uint32_t faceCount = uint32_t(faces.size());
  std::vector<uint32_t> valid;
  for (uint32_t f = 0; f < faceCount; f += 2) valid.push_back(f);
  valid.push_back(faceCount - 1);
  // The bad entries are chosen around likely slips: faceCount is the first index past the end, and
  // 1u << 31 would turn negative if it were held as a signed 32-bit value.
  std::vector<uint32_t> listed = {faceCount, 1u << 31};
  // The 33 valid faces are copied in order, with one bad index placed after the seventeenth.
  // Together with the two at the front and the one at the end, the list has 37 entries.
  for (size_t i = 0; i < valid.size(); ++i) {
    listed.push_back(valid[i]);
    if (i == valid.size() / 2) listed.push_back(faceCount + 5);
  }
  listed.push_back(UINT32_MAX);
  for (uint32_t f : valid) model->addFaceToGroup("valid", f);
  for (uint32_t f : listed) model->addFaceToGroup("listed", f);
  // The two groups were created last and in this order, so they hold the last two positions in the
  // name list.
  const uint32_t byValid = uint32_t(model->_groupNames.size() - 2), byListed = byValid + 1;

  MeshFor expected(*model), got(*model);
  const int32_t writes = Mesh3D_MaskGroupFromOBJ(expected.mask(), model.get(), byValid, 0x3C);
  EXPECT_EQ(Mesh3D_MaskGroupFromOBJ(got.mask(), model.get(), byListed, 0x3C), writes);
  // Without this the comparison would also pass if both transfers wrote nothing. The same holds
  // for the crease count below.
  EXPECT_GT(writes, 0);
  EXPECT_EQ(got.attribs.snapshot(), expected.attribs.snapshot());
  expected.zeroCreaseBytes();
  got.zeroCreaseBytes();
  const int32_t found = Mesh3D_CreaseGroupsFromOBJ(expected.dxf(), model.get(), byValid);
  EXPECT_EQ(Mesh3D_CreaseGroupsFromOBJ(got.dxf(), model.get(), byListed), found);
  EXPECT_GT(found, 0);
  EXPECT_EQ(got.creases.snapshot(), expected.creases.snapshot());
}

// The commands on the loaded model.
class TransferCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    model_ = PairInRing();
    // The global borrows the model that the fixture owns. TearDown clears it before the fixture
    // member is destroyed, so no later test can reach a freed model.
    gOBJModel = model_.get();
    // Set again for every test, because the value is global and one test below changes it through
    // a command.
    qobj::mesh::sDefaultMaskValue = 0x5A;
  }
  void TearDown() override { gOBJModel = nullptr; }

  // The text chooses between mask and crease, and the value is the one-based group number. Smooth
  // below does the same for smoothing groups.
  static float Group(const char* text, double value, char** hostData) {
    return qobj::test::CallCommand(SetMesh3DFromOBJGroup, text, value, nullptr, 0, hostData);
  }
  static float Smooth(const char* text, double value, char** hostData) {
    return qobj::test::CallCommand(SetMesh3DFromOBJSmoothGroup, text, value, nullptr, 0, hostData);
  }

  std::unique_ptr<OBJModel> model_;
};

TEST_F(TransferCommands, MaskAndCreaseOneBasedGroups) {
  MeshFor mesh(*model_);
  EXPECT_EQ(Group("mask", 2, mesh.host.hostData()), 6);
  EXPECT_EQ(mesh.maskByte(5), 0x5A);
  // The fraction is dropped, so 2.7 selects group 2, which is position 1, the pair.
  EXPECT_EQ(Group("crease", 2.7, mesh.host.hostData()), 4);
  EXPECT_EQ(Smooth("crease", 1, mesh.host.hostData()), 4);  // the ring, smoothing group 1
  EXPECT_EQ(Smooth("mask", 2, mesh.host.hostData()), 6);
}

TEST_F(TransferCommands, MaskUsesTheDefaultMaskValueOfTheMoment) {
  MeshFor mesh(*model_);
  // The default is stored as a byte: 300 - 256 = 44, the value found in the mesh below. The
  // transfer reads it when it runs and not when the model is loaded.
  EXPECT_EQ(qobj::test::CallCommand(SetMesh3DInfo, "maskValue", 300, nullptr, 0, mesh.host.hostData()), 0);
  EXPECT_EQ(Group("mask", 2, mesh.host.hostData()), 6);
  EXPECT_EQ(mesh.maskByte(10), 44);
}

TEST_F(TransferCommands, Results) {
  struct Case {
    const char* what;
    const char* text;
    double value;
    float result;
  };
  // Numbers are cut to whole ones before the position is checked: 2.99 becomes 2 and works, while
  // 0.5 becomes 0 and is refused. The value 1e12 does not fit 32 bits and must not wrap into a
  // valid group. Keywords are matched exactly, including case and trailing spaces.
  const Case cases[] = {
      {"no text", nullptr, 1, -1},
      {"zero", "mask", 0, -1},
      {"negative", "crease", -1, -1},
      {"not a number", "mask", std::nan(""), -1},
      {"beyond the groups", "mask", 3, -1},
      {"far beyond", "crease", 1e12, -1},
      {"below one: position out of range", "mask", 0.5, -1},
      {"below one, crease", "crease", 0.5, -1},
      {"unknown keyword", "Mask", 1, -1},
      {"keyword with a space", "mask ", 1, -1},
      {"last group", "mask", 2.99, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh mesh per case, so that bytes written by a case that succeeds cannot affect the
    // comparison of another.
    MeshFor mesh(*model_);
    const auto attribs = mesh.attribs.snapshot();
    const auto creases = mesh.creases.snapshot();
    EXPECT_EQ(Group(c.text, c.value, mesh.host.hostData()), c.result);
    EXPECT_EQ(Smooth(c.text, c.value, mesh.host.hostData()), c.result);
    if (c.result < 0) {
      EXPECT_EQ(mesh.attribs.snapshot(), attribs);
      EXPECT_EQ(mesh.creases.snapshot(), creases);
    }
  }
}

TEST_F(TransferCommands, VertexCountTestComesFirst) {
  // One vertex fewer than the model's 16. The result is -3 even for the value 0.5, which alone
  // would give -1, so the vertex count is tested before the group number.
  MeshFor mismatch(15, 10);
  const auto attribs = mismatch.attribs.snapshot();
  const auto creases = mismatch.creases.snapshot();
  for (const char* keyword : {"mask", "crease"}) {
    SCOPED_TRACE(keyword);
    EXPECT_EQ(Group(keyword, 1, mismatch.host.hostData()), -3);
    EXPECT_EQ(Group(keyword, 0.5, mismatch.host.hostData()), -3);
    EXPECT_EQ(Smooth(keyword, 2, mismatch.host.hostData()), -3);
  }
  EXPECT_EQ(mismatch.attribs.snapshot(), attribs);
  EXPECT_EQ(mismatch.creases.snapshot(), creases);

  // Without vertex attributes the mesh has 0 vertices.
  HostMeshBuilder bare;
  // The crease array has the right size for 10 faces, so the -3 for "crease" comes from the
  // missing vertex attributes alone.
  bare.addArray(host32::kFaceCreases, 10, 4);
  EXPECT_EQ(Group("mask", 1, bare.hostData()), -3);
  EXPECT_EQ(Group("crease", 1, bare.hostData()), -3);
}

TEST_F(TransferCommands, FaceCountMismatchIsARefusal) {
  // The vertex count matches, which gets the call past the -3 test. The eleventh face then makes
  // the crease transfer itself refuse with -1.
  MeshFor mesh(16, 11);
  const auto creases = mesh.creases.snapshot();
  EXPECT_EQ(Group("crease", 2, mesh.host.hostData()), -1);
  EXPECT_EQ(mesh.creases.snapshot(), creases);
}

TEST_F(TransferCommands, NeedAMeshAndAModel) {
  MeshFor mesh(*model_);
  // Host data without a current mesh is tried first, then no host data at all; both give -1.
  mesh.host.clearCurrentMesh();
  for (const char* keyword : {"mask", "crease"}) {
    SCOPED_TRACE(keyword);
    EXPECT_EQ(Group(keyword, 1, mesh.host.hostData()), -1);
    EXPECT_EQ(Smooth(keyword, 1, mesh.host.hostData()), -1);
    EXPECT_EQ(Group(keyword, 1, nullptr), -1);
  }
  // A second, intact mesh leaves the missing model as the sole reason for the refusal.
  MeshFor other(*model_);
  gOBJModel = nullptr;
  EXPECT_EQ(Group("mask", 1, other.host.hostData()), -1);
  EXPECT_EQ(Smooth("crease", 1, other.host.hostData()), -1);
}

}  // namespace
