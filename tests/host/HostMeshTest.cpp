// The stand-in host's mesh: its records read back at the host's own
// offsets, its report and its picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "HostRecordBuilder.h"
#include "TempDir.h"
#include "host/HostData.h"
#include "host/HostMesh.h"
#include "host/HostScriptMesh.h"

namespace {

using qobj::test::HostOffset;
using qobj::test::Peek;
namespace host32 = qobj::test::host32;

// The numbers expected below come from this model: 8 vertices, 5 faces, and the groups "lid" then
// "walls". Editing the example means editing them too.
const std::string kBox = std::string(QOBJ_SOURCE_DIR) + "/examples/two_groups.obj";

// Borrows the mesh's own bytes rather than copying them, so a write through `data` changes the
// mesh, and a view must not outlive the record it was taken from.
struct ArrayView {
  int32_t count, elementSize;
  unsigned char* data;
};
// Follows two pointers, from the record's field to a descriptor and from there to a memory block
// that holds the data pointer. Each 32-bit offset goes through HostOffset before it is read.
ArrayView ArrayAt(const char* record, size_t field32) {
  const void* descriptor = Peek<void*>(record, HostOffset(field32));
  EXPECT_NE(descriptor, nullptr);
  // The EXPECT above only records the failure, and an ASSERT cannot be used in a function that
  // returns a value, so this return keeps a null descriptor from being read.
  if (descriptor == nullptr) return {0, 0, nullptr};
  const void* mem = Peek<void*>(descriptor, HostOffset(host32::kArrayMem));
  EXPECT_EQ(Peek<uint8_t>(mem, HostOffset(host32::kMemFlags)), 0);
  EXPECT_EQ(Peek<int16_t>(mem, HostOffset(host32::kMemState)), 0);
  return {Peek<int32_t>(descriptor, HostOffset(host32::kArrayCount)),
          Peek<int32_t>(descriptor, HostOffset(host32::kArrayElementSize)),
          Peek<unsigned char*>(mem, HostOffset(host32::kMemData))};
}

// The order of steps matters: the record is checked as loaded, then marked by hand, and the
// report, the picture and ClearMarks are checked against those marks.
TEST(HostMesh, RecordsAtTheHostOffsets) {
  kelvra::HostMesh mesh;
  std::string error;
  ASSERT_TRUE(mesh.Load(kBox, error)) << error;
  const char* record = mesh.record();
  const ArrayView attribs = ArrayAt(record, host32::kVertexAttribs);
  EXPECT_EQ(attribs.count, 8);
  EXPECT_EQ(attribs.elementSize, 8);
  const ArrayView creases = ArrayAt(record, host32::kFaceCreases);
  EXPECT_EQ(creases.count, 5);
  EXPECT_EQ(creases.elementSize, 4);
  const ArrayView names = ArrayAt(record, host32::kMeshGroupNames);
  // Has to be an ASSERT, since the second name is read one `elementSize` past the first and would
  // lie outside a shorter array.
  ASSERT_EQ(names.count, 2);
  EXPECT_STREQ(reinterpret_cast<const char*>(names.data), "lid");
  EXPECT_STREQ(reinterpret_cast<const char*>(names.data + names.elementSize), "walls");
  const ArrayView points = ArrayAt(record, host32::kPointData);
  EXPECT_EQ(points.count, 8);
  EXPECT_EQ(Peek<float>(points.data, 7 * size_t(points.elementSize) + 8), 1.0f);  // z of vertex 7
  // These fields must hold null itself, not a descriptor of an empty array.
  for (size_t field : {host32::kSubdivData, host32::kPointData2, host32::kAttribData2})
    EXPECT_EQ(Peek<void*>(record, HostOffset(field)), nullptr);
  EXPECT_EQ(Peek<float>(record, HostOffset(host32::kImportScaleY)), 1.0f);
  EXPECT_EQ(Peek<float>(record, HostOffset(host32::kImportOffsetX)), 0.0f);

  // What a transfer would leave: the report and the picture show it.
  attribs.data[5 * 8 + 2] = 7;
  // Byte 3 * 4 + 2 = 14 is byte 2 of face 3's four-byte entry, which the mesh names "3.2": face 3,
  // edge 2.
  creases.data[3 * 4 + 2] = 0x30;
  EXPECT_EQ(mesh.VerticesWithMask(7), "5");
  EXPECT_EQ(mesh.CreasedEdges(), "3.2");
  const std::string report = mesh.Report();
  EXPECT_NE(report.find("mask 7: 1 vertices: 5"), std::string::npos) << report;
  EXPECT_NE(report.find("creased: 1 face edges: 3.2"), std::string::npos) << report;
  qobj::test::TempDir dir;
  ASSERT_TRUE(mesh.WriteSvg(dir.file("box.svg"), kelvra::MeshView::kIso, error)) << error;
  const std::string svg = qobj::test::ReadFile(dir.file("box.svg"));
  // Searching for the title and the start of its shape as one string also checks that the title
  // belongs to a line, and below to a circle.
  EXPECT_NE(svg.find("<title>face 3 edge 2</title><line"), std::string::npos);
  EXPECT_NE(svg.find("<title>vertex 5 mask 7</title><circle"), std::string::npos);
  mesh.ClearMarks();
  EXPECT_EQ(mesh.CreasedEdges(), "");
  // Vertex 5 is back in the list, so clearing resets vertex masks as well as creases.
  EXPECT_EQ(mesh.VerticesWithMask(0), "0 1 2 3 4 5 6 7");
}

// The corners of each face as the picture draws them, in face order.
std::vector<size_t> CornersDrawn(const std::string& svg, std::vector<std::string>& groups) {
  std::vector<size_t> corners;
  for (size_t at = svg.find("<title>face "); at != std::string::npos; at = svg.find("<title>face ", at + 1)) {
    const size_t open = svg.find(" (", at), close = svg.find(")</title><polygon points=\"", at);
    if (open == std::string::npos || close == std::string::npos || open > close) continue;
    // The 12 skips "<title>face ", leaving the digits before " (".
    const size_t face = std::stoul(svg.substr(at + 12, open - at - 12));
    const size_t first = close + 27, last = svg.find('"', first);
    // Results are filed by the face number in the title, not by drawing order. A face that is
    // never drawn keeps 0 corners and an empty group, which fails the comparison.
    if (corners.size() <= face) corners.resize(face + 1), groups.resize(face + 1);
    // Each point is written "x,y", so the commas in the attribute count the corners.
    corners[face] = size_t(std::count(svg.begin() + long(first), svg.begin() + long(last), ','));
    groups[face] = svg.substr(open + 2, close - open - 2);
  }
  return corners;
}

// Groups are named in the order faces first use them, a group line's
// first name is the face's group, and a vertex named again in a face is
// dropped, in short faces and long ones alike.
TEST(HostMesh, GroupsAndCornersAsTheFileNamesThem) {
  std::string text;
  for (int v = 0; v < 20; ++v) text += "v " + std::to_string(v) + " " + std::to_string(v % 3) + " 0\n";
  std::string cycling, distinct, longBad;
  // Twenty corners that name only vertices 1 to 5, so 5 remain once repeats are dropped.
  for (int i = 0; i < 20; ++i) cycling += " " + std::to_string(i % 5 + 1);
  for (int i = 1; i <= 17; ++i) distinct += " " + std::to_string(i);
  // With 20 vertices, -20 is vertex 1, so the last face here repeats 1, 17 and 1 and keeps 17
  // corners. The bare "g" puts it in "default".
  text += "g a b\nf 1 2 3\ng c a\nf 1 2 3 2 1\nf" + cycling + "\ng\nf" + distinct + " 1 17 -20\n";
  // The face ending in "x" is dropped whole and takes no number, so "f 4 5 6" becomes face 4 and
  // seven faces are expected from eight lines.
  text += "g b\nf" + distinct + " x\nf 4 5 6\ng d d e\nf" + distinct + "\nf 1 2 -1\n";
  qobj::test::TempDir dir;
  kelvra::HostMesh mesh;
  std::string error;
  ASSERT_TRUE(mesh.Load(dir.write("groups.obj", text), error)) << error;
  // "b" comes second although it is only the second name on its line: every name of a group line
  // is listed, while a face is drawn under the first.
  EXPECT_EQ(mesh.groupNames(), (std::vector<std::string>{"a", "b", "c", "default", "d", "e"}));
  ASSERT_TRUE(mesh.WriteSvg(dir.file("groups.svg"), kelvra::MeshView::kXY, error)) << error;
  std::vector<std::string> groups;
  EXPECT_EQ(CornersDrawn(qobj::test::ReadFile(dir.file("groups.svg")), groups),
            (std::vector<size_t>{3, 3, 5, 17, 3, 17, 3}));
  EXPECT_EQ(groups, (std::vector<std::string>{"a", "c", "c", "default", "b", "d", "d"}));
}

TEST(HostMesh, DirectivesPutTheMeshInTheCurrentSlot) {
  kelvra::HostMesh mesh;
  kelvra::HostData host;
  std::string message;
  // Reporting with no mesh loaded is not an error.
  EXPECT_EQ(kelvra::RunMeshDirective(mesh, host, {"@mesh", "report"}, message), kelvra::DirectiveResult::kOk);
  EXPECT_EQ(kelvra::RunMeshDirective(mesh, host, {"@mesh", "load", "/no/such.obj"}, message),
            kelvra::DirectiveResult::kBadLine);
  // A failed load must leave the slot null.
  EXPECT_EQ(host.slots[kelvra::kCurrentMeshSlot], nullptr);
  EXPECT_EQ(kelvra::RunMeshDirective(mesh, host, {"@mesh", "load", kBox}, message), kelvra::DirectiveResult::kOk);
  // Reads the slot from the raw block at the host's offset, which checks the layout as well as the
  // value.
  EXPECT_EQ(Peek<char*>(host.block(), HostOffset(host32::kCurrentMeshSlot)), mesh.record());
  EXPECT_EQ(kelvra::RunMeshDirective(mesh, host, {"@mesh", "expect", "creased", ""}, message),
            kelvra::DirectiveResult::kOk);
  // A well-formed expectation that does not hold gives kFailed; kBadLine is kept for lines that
  // cannot be carried out.
  EXPECT_EQ(kelvra::RunMeshDirective(mesh, host, {"@mesh", "expect", "mask", "0", "1 2"}, message),
            kelvra::DirectiveResult::kFailed);
  // In turn: no subcommand, an unknown view, a mask one past the 255 a byte can hold, and an
  // unknown thing to expect.
  for (const std::vector<std::string>& bad :
       {std::vector<std::string>{"@mesh"}, {"@mesh", "svg", "x.svg", "--view", "top"},
        {"@mesh", "expect", "mask", "256", ""}, {"@mesh", "expect", "nothing"}}) {
    SCOPED_TRACE(bad.size());
    EXPECT_EQ(kelvra::RunMeshDirective(mesh, host, bad, message), kelvra::DirectiveResult::kBadLine);
  }
  EXPECT_EQ(kelvra::RunMeshDirective(mesh, host, {"@mesh", "unload"}, message), kelvra::DirectiveResult::kOk);
  // Unloading must also clear the slot, or the host would keep a pointer to a mesh that is gone.
  EXPECT_EQ(host.slots[kelvra::kCurrentMeshSlot], nullptr);
}

}  // namespace
