// The stand-in host's mesh: its records read back at the host's own
// offsets, its report and its picture.
#include <gtest/gtest.h>

#include <string>

#include "HostRecordBuilder.h"
#include "TempDir.h"
#include "host/HostData.h"
#include "host/HostMesh.h"

namespace {

using qobj::test::HostOffset;
using qobj::test::Peek;
namespace host32 = qobj::test::host32;

const std::string kBox = std::string(QOBJ_SOURCE_DIR) + "/examples/two_groups.obj";

struct ArrayView {
  int32_t count, elementSize;
  unsigned char* data;
};
ArrayView ArrayAt(const char* record, size_t field32) {
  const void* descriptor = Peek<void*>(record, HostOffset(field32));
  EXPECT_NE(descriptor, nullptr);
  if (descriptor == nullptr) return {0, 0, nullptr};
  const void* mem = Peek<void*>(descriptor, HostOffset(host32::kArrayMem));
  EXPECT_EQ(Peek<uint8_t>(mem, HostOffset(host32::kMemFlags)), 0);
  EXPECT_EQ(Peek<int16_t>(mem, HostOffset(host32::kMemState)), 0);
  return {Peek<int32_t>(descriptor, HostOffset(host32::kArrayCount)),
          Peek<int32_t>(descriptor, HostOffset(host32::kArrayElementSize)),
          Peek<unsigned char*>(mem, HostOffset(host32::kMemData))};
}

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
  ASSERT_EQ(names.count, 2);
  EXPECT_STREQ(reinterpret_cast<const char*>(names.data), "lid");
  EXPECT_STREQ(reinterpret_cast<const char*>(names.data + names.elementSize), "walls");
  const ArrayView points = ArrayAt(record, host32::kPointData);
  EXPECT_EQ(points.count, 8);
  EXPECT_EQ(Peek<float>(points.data, 7 * size_t(points.elementSize) + 8), 1.0f);  // z of vertex 7
  for (size_t field : {host32::kSubdivData, host32::kPointData2, host32::kAttribData2})
    EXPECT_EQ(Peek<void*>(record, HostOffset(field)), nullptr);
  EXPECT_EQ(Peek<float>(record, HostOffset(host32::kImportScaleY)), 1.0f);
  EXPECT_EQ(Peek<float>(record, HostOffset(host32::kImportOffsetX)), 0.0f);

  // What a transfer would leave: the report and the picture show it.
  attribs.data[5 * 8 + 2] = 7;
  creases.data[3 * 4 + 2] = 0x30;
  EXPECT_EQ(mesh.VerticesWithMask(7), "5");
  EXPECT_EQ(mesh.CreasedEdges(), "3.2");
  const std::string report = mesh.Report();
  EXPECT_NE(report.find("mask 7: 1 vertices: 5"), std::string::npos) << report;
  EXPECT_NE(report.find("creased: 1 face edges: 3.2"), std::string::npos) << report;
  qobj::test::TempDir dir;
  ASSERT_TRUE(mesh.WriteSvg(dir.file("box.svg"), kelvra::MeshView::kIso, error)) << error;
  const std::string svg = qobj::test::ReadFile(dir.file("box.svg"));
  EXPECT_NE(svg.find("<title>face 3 edge 2</title><line"), std::string::npos);
  EXPECT_NE(svg.find("<title>vertex 5 mask 7</title><circle"), std::string::npos);
  mesh.ClearMarks();
  EXPECT_EQ(mesh.CreasedEdges(), "");
  EXPECT_EQ(mesh.VerticesWithMask(0), "0 1 2 3 4 5 6 7");
}

TEST(HostMesh, DirectivesPutTheMeshInTheCurrentSlot) {
  kelvra::HostMesh mesh;
  kelvra::HostData host;
  std::string message;
  EXPECT_EQ(kelvra::RunMeshDirective(mesh, host, {"@mesh", "report"}, message), kelvra::DirectiveResult::kOk);
  EXPECT_EQ(kelvra::RunMeshDirective(mesh, host, {"@mesh", "load", "/no/such.obj"}, message),
            kelvra::DirectiveResult::kBadLine);
  EXPECT_EQ(host.slots[kelvra::kCurrentMeshSlot], nullptr);
  EXPECT_EQ(kelvra::RunMeshDirective(mesh, host, {"@mesh", "load", kBox}, message), kelvra::DirectiveResult::kOk);
  EXPECT_EQ(Peek<char*>(host.block(), HostOffset(host32::kCurrentMeshSlot)), mesh.record());
  EXPECT_EQ(kelvra::RunMeshDirective(mesh, host, {"@mesh", "expect", "creased", ""}, message),
            kelvra::DirectiveResult::kOk);
  EXPECT_EQ(kelvra::RunMeshDirective(mesh, host, {"@mesh", "expect", "mask", "0", "1 2"}, message),
            kelvra::DirectiveResult::kFailed);
  for (const std::vector<std::string>& bad :
       {std::vector<std::string>{"@mesh"}, {"@mesh", "svg", "x.svg", "--view", "top"},
        {"@mesh", "expect", "mask", "256", ""}, {"@mesh", "expect", "nothing"}}) {
    SCOPED_TRACE(bad.size());
    EXPECT_EQ(kelvra::RunMeshDirective(mesh, host, bad, message), kelvra::DirectiveResult::kBadLine);
  }
  EXPECT_EQ(kelvra::RunMeshDirective(mesh, host, {"@mesh", "unload"}, message), kelvra::DirectiveResult::kOk);
  EXPECT_EQ(host.slots[kelvra::kCurrentMeshSlot], nullptr);
}

}  // namespace
